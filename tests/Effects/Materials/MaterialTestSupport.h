#pragma once
// Materials over real effect files in a folder at the front of the main storage, read by a
// fresh program effect manager per test, on a real device with the testing clock; scene
// materials and lights built in code.
#include "LogWatch.h"
#include "StorageTestSupport.h"
#include "TextureMapFixtures.h"

#include "Engine/Effects/Material.h"
#include "Engine/Graphics/NormalizationCubeMap.h"
#include "Engine/Scene/SceneGraph.h"
#include "Engine/Storage/DiskStorage.h"

#include "Engine/ScenePack/Scene.pb.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// ---- Effect file text ----

inline std::string Condition(std::initializer_list<const char*> maps)
{
    std::string condition = "<Condition>";
    for (const char* map : maps)
        condition += std::string("<Texture>") + map + "</Texture>";
    return condition + "</Condition>";
}

// A technique of the given passes (each the body of one <Pass>).
inline std::string TechniqueText(const std::string& name, const std::vector<std::string>& passes)
{
    std::string text = "<Technique><Name>" + name + "</Name>";
    for (const std::string& pass : passes)
        text += "<Pass>" + pass + "</Pass>";
    return text + "</Technique>";
}

inline std::string EffectText(const std::string& name, const std::string& condition, const std::string& techniques)
{
    return "<Effect><Name>" + name + "</Name>" + condition + techniques + "</Effect>";
}

// A pass body that reads the variable as a vertex shader constant of the given type
// ("Float4", "Matrix", or "Float4Array" with an array size).
inline std::string Reads(const std::string& name, const std::string& type = "Float4", int arraySize = 0)
{
    return "<VertexShaderConstant Type=\"" + type + "\" Value=\"Variable:" + name + "\"" +
           (arraySize ? " ArraySize=\"" + std::to_string(arraySize) + "\"" : std::string()) + "/>";
}

// ---- Scene messages ----

inline ScenePack::TextureMap MapEntry(const std::string& type, const std::vector<std::string>& textures,
                                      int addressModes = 0, int channel = 0)
{
    ScenePack::TextureMap entry = MakeTextureMap(textures, 0, 0, addressModes, channel);
    entry.set_typename_(type);
    return entry;
}

inline ScenePack::Material SceneMaterial(const std::string& name, const std::vector<ScenePack::TextureMap>& maps)
{
    ScenePack::Material message;
    message.set_name(name);
    for (const ScenePack::TextureMap& map : maps)
        *message.add_texturemap() = map;
    return message;
}

inline ScenePack::Light PointLight(const std::string& name, float r, float g, float b)
{
    ScenePack::Light message;
    message.mutable_object()->set_name(name);
    message.set_type(ScenePack::Light::POINT);
    for (ScenePack::Color* colour : {message.mutable_diffuse(), message.mutable_specular(), message.mutable_ambient()}) {
        colour->set_r(r);
        colour->set_g(g);
        colour->set_b(b);
        colour->set_a(1);
    }
    message.set_range(1000);
    message.set_attenconst(1);
    return message;
}

// ---- Fixture ----

class MaterialFixture : public TextureMapFixture {
protected:
    void SetUp() override
    {
        TextureMapFixture::SetUp();
        // Materials create the program's manager over the main storage, which now has the
        // test's effects first.
        EffectManager::DeleteInstance();
        m_Effects.SetPath(m_Folder.Path());
        Storage::CMainStorage::GetInstance()->AddStorage(&m_Effects, true);
    }

    void TearDown() override
    {
        DeviceStateManager* states = DeviceStateManager::GetInstance();
        for (DWORD slot = 0; slot < DeviceStateManager::kLightCount; ++slot)
            states->LightEnable(slot, FALSE);
        states->SetSceneLightList(nullptr);
        states->SetCurrentCamera(nullptr);
        while (states->GetScopeDepth() > 0)
            states->PopStates();
        SetCurrentDrawnObject(nullptr);
        EffectManager::DeleteInstance();
        Storage::CMainStorage::GetInstance()->RemoveStorage(&m_Effects);
        ReleaseNormalizationCubeMap();
        TextureMapFixture::TearDown();
    }

    void WriteEffect(const std::string& file, const std::string& text) const { m_Folder.Write(file, text); }

    std::unique_ptr<Material> MakeMaterial(const std::string& name, const std::vector<ScenePack::TextureMap>& maps)
    {
        return std::make_unique<Material>(SceneMaterial(name, maps), m_Images, m_Cache);
    }

    // A solid 4 × 4 BMP embedded under the name.
    void AddSolidImage(const std::string& name, uint32_t colour = 0xFF808080)
    {
        AddImage(name, Solid(D3DXIFF_BMP, 4, 4, colour));
    }

    CTestFolder m_Folder{"MaterialEffects-" + std::to_string(GetCurrentProcessId())};
    Storage::CDiskStorage m_Effects;
    CTextureCache m_Cache{m_TestDevice.Device()};
};
