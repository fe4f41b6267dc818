#pragma once
// Scenes on a real device: the fixture scene packs the build writes (in ../scenes, at the back
// of the main storage), the shipped effects from the program's resources (a test folder of
// effects in front of them), fresh buffer pools per test, and the testing clock.
#include "MeshTestSupport.h"
#include "SceneGraphTestSupport.h"

#include "Engine/Scene/Scene.h"
#include "Engine/Storage/DiskStorage.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// ---- Messages ----

// A geometry object of the scene file: one mesh frame of the given parts, placed by one key
// frame.
inline ScenePack::GeomObject GeomMessage(const std::string& name, const std::vector<ScenePack::Mesh>& parts,
                                         const D3DXMATRIX& placement = Identity(), const std::string& parent = "")
{
    ScenePack::GeomObject message;
    *message.mutable_object() = Properties(name, {{0, placement}});
    message.mutable_object()->set_parentname(parent);
    ScenePack::MeshFrame* frame = message.add_meshframe();
    frame->set_time(0);
    for (const ScenePack::Mesh& part : parts)
        *frame->add_mesh() = part;
    return message;
}

inline ScenePack::Camera CameraMessage(const std::string& name, const D3DXMATRIX& placement)
{
    ScenePack::Camera message;
    *message.mutable_object() = Properties(name, {{0, placement}});
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 3, 1, 1, 1000);
    SetMatrix(message.mutable_projectionmatrix(), projection);
    return message;
}

// ---- Deep chains ----

// Deep enough that a walk recursing once per level overflows the stack.
constexpr int kDeepChainLength = 100000;

// "Link" and six digits, so that name order is chain order.
inline std::string ChainLinkName(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "Link%06d", i);
    return name;
}

// Geometry objects without meshes, each the parent of the next and one unit along x from it;
// the first hangs under top (under the scene root when top is empty).
inline void AddChain(ScenePack::Scene& scene, int length, const std::string& top)
{
    for (int i = 0; i < length; ++i)
        *scene.add_geomobject() =
            GeomMessage(ChainLinkName(i), {}, Translation(1, 0, 0), i > 0 ? ChainLinkName(i - 1) : top);
}

// ---- Fixture ----

class SceneFixture : public MeshFixture {
protected:
    void SetUp() override
    {
        MeshFixture::SetUp();
        m_Packs.SetPath("../scenes");
        Storage::CMainStorage::GetInstance()->AddStorage(&m_Packs, false);
        m_Scene = std::make_unique<Scene>(&m_Device);
    }

    void TearDown() override
    {
        m_Scene.reset();
        Storage::CMainStorage::GetInstance()->RemoveStorage(&m_Packs);
        MeshFixture::TearDown();
    }

    // Writes the scene as a pack file in the effects folder, where the main storage finds it.
    void WritePack(const std::string& name, const ScenePack::Scene& scene) const
    {
        m_Folder.Write(name, scene.SerializeAsString());
    }

    // Clears to the background, draws one frame of the scene, answers the back buffer.
    std::vector<uint32_t> DrawFrame(uint32_t background)
    {
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000 | background, 1.0f, 0);
        Real()->BeginScene();
        m_Scene->Update();
        Real()->EndScene();
        return m_TestDevice.ReadBackBuffer();
    }

    // The back buffer as a JPEG in the test's folder, for looking at.
    void SaveFrame(const std::string& file) const
    {
        CComHolder<IDirect3DSurface9> back;
        if (SUCCEEDED(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Receive())))
            D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_JPG, back.Get(), nullptr, nullptr);
    }

    Storage::CDiskStorage m_Packs;
    std::unique_ptr<Scene> m_Scene;
};
