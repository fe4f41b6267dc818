#pragma once
// The product object on a real device with a small scene pack of the product's shape: two
// hearts, each a glass body and gold (one wire of two meshes) below it, the glass sharing one
// material and the gold another; the rose bed; two cameras above. The product loads it as it
// loads its own pack, through the main storage with the test's folder in front; its textures
// come from this program's resources unless a test gives a source of its own.
#include "ProductDataSupport.h"
#include "SceneTestSupport.h"

#include "LirabelleApp.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

inline const D3DXMATRIX kHeart01Placement = Translation(-30, 0, 0);
inline const D3DXMATRIX kHeart02Placement = RotationZ(0.3f) * Translation(30, 0, 0);

// A folder holding the named files of this program's resources, read as the product reads
// its textures' resources.
class CTextureSource : public Storage::CDiskStorage {
public:
    explicit CTextureSource(const std::vector<std::string>& files)
    {
        for (const std::string& file : files)
            m_Folder.Write(file, ResourceBytes(file.c_str()));
        SetPath(m_Folder.Path());
    }

private:
    CTestFolder m_Folder{"ProductTextures-" + std::to_string(GetCurrentProcessId())};
};

// A white, lit material with a diffuse picture, as the pack's materials are.
inline ScenePack::Material WhiteMaterial(const std::string& name, const std::string& image)
{
    ScenePack::Material message = SceneMaterial(name, {MapEntry("Diffuse", {image})});
    for (ScenePack::Color* colour : {message.mutable_diffuse(), message.mutable_ambient(), message.mutable_specular(),
                                     message.mutable_emissive()}) {
        const float level = colour == message.mutable_diffuse() || colour == message.mutable_ambient() ? 1.0f : 0.0f;
        colour->set_r(level);
        colour->set_g(level);
        colour->set_b(level);
        colour->set_a(1);
    }
    message.set_power(0);
    message.set_twosided(true);
    return message;
}

class ProductSetUp : public SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        RestartProduct();
    }

    void TearDown() override
    {
        if (m_App)
            m_App->DeleteResources();
        m_App.reset();
        SceneFixture::TearDown();
    }

    // A fresh product object on the test's device with the shipped tuning parameters.
    void RestartProduct()
    {
        if (m_App)
            m_App->DeleteResources();
        m_App.reset();
        m_App = std::make_unique<CLirabelleApp>("");
        m_App->m_pd3dDevice = CComHolder<IDirect3DDevice9>::Share(&m_Device);
        ASSERT_TRUE(m_App->m_Tuning.LoadControlResource());
    }

    // The pack without the named items (objects, cameras or materials).
    ScenePack::Scene ProductPack(const std::set<std::string>& leftOut = {})
    {
        ScenePack::Scene scene;
        const auto kept = [&](const std::string& name) { return leftOut.count(name) == 0; };
        for (const auto& [image, colour] : {std::pair("roses.bmp", 0xFFC02040u), std::pair("red.bmp", 0xFFFF2020u),
                                            std::pair("gold.bmp", 0xFFD0A030u)}) {
            ScenePack::TextureImage& message = *scene.add_textureimage();
            message.set_name(image);
            message.set_data(Solid(D3DXIFF_BMP, 4, 4, colour));
        }
        for (const auto& [material, image] : {std::pair("Rosescreen 01", "roses.bmp"), std::pair("Red glass", "red.bmp"),
                                              std::pair("Gold", "gold.bmp")})
            if (kept(material))
                *scene.add_material() = WhiteMaterial(material, image);

        const auto part = [](const char* material, float size) {
            return MeshMessage(material, Quad(-size, -size, size, size, 0), kQuadIndices);
        };
        const std::pair<const char*, D3DXMATRIX> hearts[] = {{"Heart_01", kHeart01Placement},
                                                             {"Heart_02", kHeart02Placement}};
        for (const auto& [heart, placement] : hearts) {
            const std::string number = std::string(heart).substr(6);
            const std::vector<std::pair<std::string, std::vector<ScenePack::Mesh>>> parts = {
                {"Heart_red" + number, {part("Red glass", 10)}},
                {"Heart_gold" + number, {part("Gold", 11)}},
                {"Goldwire" + number, {part("Gold", 2), part("Gold", 3)}},
            };
            if (kept(heart))
                *scene.add_geomobject() = GeomMessage(heart, {}, placement);
            for (const auto& [name, meshes] : parts)
                if (kept(name))
                    *scene.add_geomobject() = GeomMessage(name, meshes, Identity(), heart);
        }
        *scene.add_geomobject() = GeomMessage("Rosescreen01", {part("Rosescreen 01", 100)}, Translation(0, 0, -50));
        for (const auto& [camera, height] : {std::pair("Camera01", 200.0f), std::pair("Camera02", 300.0f)})
            if (kept(camera))
                *scene.add_camera() = CameraMessage(camera, Translation(0, 0, height));
        return scene;
    }

    // The product loads the pack as its own.
    void Load(const ScenePack::Scene& pack)
    {
        WritePack("lirabelle.qpk", pack);
        m_App->LoadScene();
    }

    ::Material* FindMaterial(const std::string& name) const { return m_App->m_pMainScene->FindMaterial(name); }

    // One frame as the program draws it: clear, the product's scene step, one testing step on.
    void DrawProductFrame()
    {
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, m_App->m_ClearColour, 1.0f, 0);
        Real()->BeginScene();
        m_App->AnimateScene();
        Real()->EndScene();
        GetGlobalTimer()->Update();
    }

    std::unique_ptr<CLirabelleApp> m_App;
};
