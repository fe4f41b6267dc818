#pragma once
// The product's scene pack and maps as the build makes them, read from this program's
// resources by the names the renderer opens them with.

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/SceneMath.h"
#include "Engine/ScenePack/SceneFile.h"
#include "Engine/Storage/Storage.h"

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// The bytes of one of this program's RCDATA resources; empty when it has none of that name.
inline std::string ResourceBytes(const char* name)
{
    HRSRC found = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    return data ? std::string(data, SizeofResource(nullptr, found)) : std::string();
}

// The scene pack parsed through a main storage over the program's resources, once.
inline const ScenePack::Scene& ProductScene()
{
    static const std::unique_ptr<ScenePack::Scene> scene = [] {
        Storage::CMainStorage::SetInstance(std::make_unique<Storage::CMainStorage>());
        bool complete = false;
        std::unique_ptr<ScenePack::Scene> parsed = ScenePack::ParseSceneFile("lirabelle.qpk", &complete);
        Storage::CMainStorage::SetInstance(nullptr);
        return complete ? std::move(parsed) : std::make_unique<ScenePack::Scene>();
    }();
    return *scene;
}

inline const ScenePack::GeomObject* FindGeometry(const std::string& name)
{
    for (const ScenePack::GeomObject& object : ProductScene().geomobject())
        if (object.object().name() == name)
            return &object;
    return nullptr;
}

inline const ScenePack::Camera* FindSceneCamera(const std::string& name)
{
    for (const ScenePack::Camera& camera : ProductScene().camera())
        if (camera.object().name() == name)
            return &camera;
    return nullptr;
}

inline const ScenePack::Material* FindMaterial(const std::string& name)
{
    for (const ScenePack::Material& material : ProductScene().material())
        if (material.name() == name)
            return &material;
    return nullptr;
}

// World matrix of a geometry object: its first key frame under its parents' (row vectors).
inline D3DXMATRIX WorldMatrix(const std::string& name)
{
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    for (const ScenePack::GeomObject* object = FindGeometry(name); object;
         object = FindGeometry(object->object().parentname())) {
        D3DXMATRIX local;
        MatrixFromMessage(object->object().matrixframe(0).matrix(), local);
        world = world * local;
    }
    return world;
}

// Camera01 as the engine builds it from the pack, with its view of the first frame.
inline std::unique_ptr<Camera> SceneCamera(const std::string& name)
{
    const ScenePack::Camera* message = FindSceneCamera(name);
    if (!message)
        return nullptr;
    auto camera = std::make_unique<Camera>(*message);
    D3DXMATRIX root;
    D3DXMatrixIdentity(&root);
    camera->Update(root);
    camera->UpdateView();
    return camera;
}

// One vertex of the meshes the product ships: position, normal, texture coordinates.
struct CSceneVertex {
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
    float u, v;
};
constexpr DWORD kSceneVertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

inline const CSceneVertex* Vertices(const ScenePack::Mesh& mesh)
{
    return reinterpret_cast<const CSceneVertex*>(mesh.vertices().data());
}

inline const uint16_t* Indices(const ScenePack::Mesh& mesh)
{
    return reinterpret_cast<const uint16_t*>(mesh.indices().data());
}

// The objects whose whole name matches a pattern, as the product finds its hearts and gold.
std::vector<std::string> GeometryMatching(const char* pattern);

// Every mesh of the object and of the objects below it, with the world matrix it is drawn with.
struct CPlacedMesh {
    const ScenePack::Mesh* mesh;
    D3DXMATRIX world;
    std::string object;
};
std::vector<CPlacedMesh> MeshesUnder(const std::string& name);
