#pragma once
// The shipped effects on a real device, drawn through real materials: the program's effect
// manager reads the effect files from the program's own resources (with a test folder in
// front of them where a test needs effects of its own), materials choose their effects by
// their maps, and every mesh is drawn pass by pass as a mesh part draws itself.

#include "StorageTestSupport.h"
#include "TestDevice.h"

#include "Engine/Effects/Material.h"
#include "Engine/Graphics/MapCamera.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Utils/ComHolder.h"

#include "Engine/ScenePack/Scene.pb.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The product's vertex layout (position, normal, coordinates) with a second coordinate set.
struct CBenchVertex {
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
    float u0, v0, u1, v1;
};
constexpr DWORD kBenchVertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;

struct CBenchMesh {
    std::vector<CBenchVertex> vertices;
    std::vector<uint16_t> indices;
};

// A rectangle in the plane through centre spanned by the two half-axes, facing along their
// cross product (axisU x axisV): drawn with the materials' culling when that side faces the
// camera. Both coordinate sets run 0..1 along the axes. Per-vertex effects need the panel cut
// into a grid of cells to be seen as they are at every pixel.
CBenchMesh MakePanel(const D3DXVECTOR3& centre, const D3DXVECTOR3& axisU, const D3DXVECTOR3& axisV, int cells = 1);
CBenchMesh MakeSphere(const D3DXVECTOR3& centre, float radius, int rings = 48, int segments = 96);
// Every vertex gets these coordinates in its two sets.
void SetCoordinates(CBenchMesh& mesh, float u0, float v0, float u1, float v1);

// The camera the materials see: its view, its projection and where it stands.
class CBenchCamera : public IMapCamera {
public:
    CBenchCamera() = default;
    CBenchCamera(const D3DXMATRIX& view, const D3DXMATRIX& projection);

    void UpdateView() override {}
    const D3DXMATRIX& GetViewMatrix() const override { return m_View; }
    D3DXVECTOR3 GetWorldPosition() const override { return m_Eye; }
    const D3DXMATRIX& GetProjectionMatrix() const { return m_Projection; }

private:
    D3DXMATRIX m_View;
    D3DXMATRIX m_Projection;
    D3DXVECTOR3 m_Eye;
};

// A camera at eye looking at target, with a vertical field of view and the target's aspect.
CBenchCamera LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up, float fov,
                    float aspect);
// The same with a parallel projection of the given size: every view ray is the view axis.
CBenchCamera LookAtParallel(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up, float width,
                            float height);

struct CPixel {
    int r, g, b;
};
CPixel Unpack(uint32_t pixel);
std::string Describe(const CPixel& pixel);

// A scene map entry: its type, one texture name, its address-mode bits and coordinate set.
ScenePack::TextureMap MapEntry(const std::string& type, const std::string& texture, int addressModes = 0,
                               int channel = 0);

class CEffectBench : public testing::Test {
protected:
    explicit CEffectBench(UINT width = 320, UINT height = 240);
    ~CEffectBench() override;

    void SetUp() override;
    void TearDown() override;

    IDirect3DDevice9* Device() const { return m_Device.Device(); }
    EffectManager& Effects() const;

    // An effect file of the test's own, found before the shipped ones. Written before the
    // first material of the test exists, since the manager indexes the files once.
    void WriteEffect(const std::string& name, const std::string& text) const;

    // Embeds a picture of the given texels (row by row) in the scene under the name; the name's
    // extension chooses the file format (".bmp" or ".png", which keeps the alpha).
    void AddImage(const std::string& name, UINT width, UINT height, const std::vector<D3DCOLOR>& texels);
    // A scene material with the given colours and maps, its images taken from the scene.
    std::unique_ptr<Material> MakeMaterial(const ScenePack::Material& message);
    // Gives a map slot a texture at run time, as the product gives its reflection materials
    // their maps: environment maps take a cube as their cube, any other texture as a frame.
    static void GiveMap(Material& material, int slot, IDirect3DBaseTexture9* texture);
    // Writes a variable of the material's current technique, as the product writes its
    // refraction values.
    static void WriteVector(Material& material, const std::string& name, float x, float y, float z, float w);
    static void WriteMatrix(Material& material, const std::string& name, const D3DXMATRIX& matrix);

    // The scene around the draws: camera, ambient colour and one directional light
    // (direction null: no light).
    void SetCamera(const CBenchCamera& camera);
    void SetLighting(D3DCOLOR ambient, const D3DXVECTOR3* direction, const D3DCOLORVALUE& colour);

    void Clear(D3DCOLOR colour);
    // Draws the mesh with the material pass by pass, as a mesh part draws itself inside its
    // object's states (transparent parts blend); false when the material has nothing to draw.
    bool Draw(const CBenchMesh& mesh, Material& material, const D3DXMATRIX& world, bool transparent = false);

    UINT Width() const { return m_Device.Width(); }
    UINT Height() const { return m_Device.Height(); }
    std::vector<uint32_t> ReadBack() const { return m_Device.ReadBackBuffer(); }
    CPixel PixelAt(const std::vector<uint32_t>& pixels, UINT x, UINT y) const { return Unpack(pixels[y * Width() + x]); }
    CPixel Middle() const { return PixelAt(ReadBack(), Width() / 2, Height() / 2); }
    // Keeps the back buffer in the test's working folder, for looking at: a PNG where the name
    // ends in ".png", else a JPEG.
    void SaveFrame(const std::string& name) const;
    // Where a world point lands on the back buffer, with the current camera.
    D3DXVECTOR2 ToScreen(const D3DXVECTOR3& point) const;

    // Textures made for a test, released with the fixture.
    IDirect3DTexture9* SolidTexture(D3DCOLOR colour) { return MakeTexture(1, 1, {colour}); }
    // Texels row by row.
    IDirect3DTexture9* MakeTexture(UINT width, UINT height, const std::vector<D3DCOLOR>& texels);
    // red = u and green = v at each texel's centre, blue 0: a picture that shows where it was read.
    IDirect3DTexture9* CoordinateTexture(UINT size);
    // Faces in the device's order +X, -X, +Y, -Y, +Z, -Z.
    IDirect3DCubeTexture9* CubeTexture(const std::vector<D3DCOLOR>& faces);
    IDirect3DBaseTexture9* LoadTexture(const std::string& bytes, bool cube);

    CTestDevice m_Device;
    CBenchCamera m_Camera;
    TextureImageMap m_Images;
    CTextureCache m_Cache;

private:
    std::deque<ScenePack::TextureImage> m_ImageMessages;
    std::vector<CComHolder<IDirect3DBaseTexture9>> m_Textures;
    CTestFolder m_Folder{"ShippedEffects-" + std::to_string(GetCurrentProcessId())};
    Storage::CDiskStorage m_FolderStorage;
};
