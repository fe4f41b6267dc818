#pragma once
// The objects of a scene whose whole name matches a regular expression (ECMAScript,
// case-sensitive), taken by kind in the order of the scene's name map. The range points at the
// scene's map and owns only its compiled pattern: it must not outlive the scene, and the
// objects stay the scene's.

#include "Engine/Scene/Scene.h"

#include <regex>
#include <string>
#include <vector>

class SceneObjectRange {
public:
    // A pattern that does not compile is logged and matches nothing.
    SceneObjectRange(const Scene::ObjectMap& objects, const std::string& pattern);

    // Every object of the kind (Object::GetType) whose whole name matches, in name order.
    std::vector<Object*> OfKind(int kind) const;
    std::vector<GeomObject*> Geometry() const { return Cast<GeomObject>(OfKind(kObjectTypeGeometry)); }
    std::vector<Camera*> Cameras() const { return Cast<Camera>(OfKind(kObjectTypeCamera)); }

private:
    template <class T>
    static std::vector<T*> Cast(const std::vector<Object*>& objects)
    {
        std::vector<T*> result;
        result.reserve(objects.size());
        for (Object* object : objects)
            result.push_back(static_cast<T*>(object));
        return result;
    }

    const Scene::ObjectMap& m_Objects;
    std::regex m_Pattern;
    bool m_Valid = false;
};

SceneObjectRange FindSceneObjects(const Scene& scene, const std::string& pattern);
