/*
 * Collects scene objects of one kind whose whole name matches an ECMAScript pattern. The
 * constructor compiles the pattern once, and OfKind walks the object map with it.
 */
#include "Engine/Scene/SceneObjectRange.h"

#include "Engine/Utils/Log.h"

SceneObjectRange::SceneObjectRange(const Scene::ObjectMap& objects, const std::string& pattern) : m_Objects(objects)
{
    try {
        m_Pattern.assign(pattern, std::regex::ECMAScript);
        m_Valid = true;
    } catch (const std::regex_error&) {
        LogPrint("FindSceneObjects: \"%s\" is not a regular expression\n", pattern.c_str());
    }
}

std::vector<Object*> SceneObjectRange::OfKind(int kind) const
{
    std::vector<Object*> found;
    if (!m_Valid)
        return found;
    for (const auto& [name, object] : m_Objects)
        if (object && object->GetType() == kind && std::regex_match(name, m_Pattern))
            found.push_back(object);
    return found;
}

SceneObjectRange FindSceneObjects(const Scene& scene, const std::string& pattern)
{
    return SceneObjectRange(scene.GetObjects(), pattern);
}
