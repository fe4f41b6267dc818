/*
 * Finds product-scene geometry by a whole-name pattern, and collects the first-frame meshes of an
 * object and its descendants, each with its world matrix; both scan ProductScene's geometry in
 * stored order.
 */
#include "ProductDataSupport.h"

#include <regex>

std::vector<std::string> GeometryMatching(const char* pattern)
{
    const std::regex expression(pattern);
    std::vector<std::string> names;
    for (const ScenePack::GeomObject& object : ProductScene().geomobject())
        if (std::regex_match(object.object().name(), expression))
            names.push_back(object.object().name());
    return names;
}

std::vector<CPlacedMesh> MeshesUnder(const std::string& name)
{
    std::vector<CPlacedMesh> placed;
    for (const ScenePack::GeomObject& object : ProductScene().geomobject()) {
        bool below = false;
        // Climbs the parent chain: the object itself counts, and the climb stops when a parent
        // name finds no geometry.
        for (const ScenePack::GeomObject* o = &object; o && !below; o = FindGeometry(o->object().parentname()))
            below = o->object().name() == name;
        // Objects with no mesh frame add nothing; only frame 0 is placed.
        if (!below || object.meshframe_size() == 0)
            continue;
        for (const ScenePack::Mesh& mesh : object.meshframe(0).mesh())
            placed.push_back({&mesh, WorldMatrix(object.object().name()), object.object().name()});
    }
    return placed;
}
