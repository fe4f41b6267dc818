#pragma once
// The shipped effects on a real device, driven the way a material drives them: the effect is
// chosen by the program's effect manager from the program's own resources, its first
// technique is copied, the per-map variables and the automatic parameters that its passes
// use are written, and each pass is applied inside a state scope around the draw call.

#include "TestDevice.h"

#include "Engine/Effects/EffectManager.h"
#include "Engine/Effects/Technique.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Utils/ComHolder.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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
// Every vertex gets these coordinates in both sets.
void SetCoordinates(CBenchMesh& mesh, float u0, float v0, float u1, float v1);

// What one map slot hands its effect (a material's map binder writes the same names).
struct CBenchMap {
    IDirect3DBaseTexture9* texture = nullptr;
    int texCoordIndex = 0;
    D3DXMATRIX transform = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    int transformFlags = D3DTTFF_DISABLE;
    int addressU = D3DTADDRESS_WRAP;
    int addressV = D3DTADDRESS_WRAP;
};

struct CBenchCamera {
    D3DXMATRIX view;
    D3DXMATRIX projection;
    D3DXVECTOR3 eye;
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

class CEffectBench : public testing::Test {
protected:
    explicit CEffectBench(UINT width = 320, UINT height = 240) : m_Device(width, height) {}

    void SetUp() override;
    void TearDown() override;

    IDirect3DDevice9* Device() const { return m_Device.Device(); }

    // The first technique of the effect the manager chooses for the maps and the name
    // pattern, copied as a material copies it; false when the manager chooses none.
    bool Select(const std::vector<std::string>& maps, const char* pattern);
    Technique& Current() { return m_Technique; }

    // Writes the slot's six variables where the technique uses them; the Environment and
    // Specular slots also give their kind ("EnvironmentType", "SpecularType": 3 for a cube).
    void WriteMap(const std::string& slot, const CBenchMap& map);
    // Sets a vector variable the product writes (refraction values and the like).
    void WriteVector(const std::string& name, float x, float y, float z, float w);
    void WriteMatrix(const std::string& name, const D3DXMATRIX& matrix);

    // The scene around the draws: camera, ambient colour and one directional light
    // (direction null: no light).
    void SetCamera(const CBenchCamera& camera);
    void SetLighting(D3DCOLOR ambient, const D3DXVECTOR3* direction, const D3DCOLORVALUE& colour);

    void Clear(D3DCOLOR colour);
    // Draws the mesh with the current technique, pass by pass: the world transform and the
    // automatic parameters first, then as a geometry part does (transparent parts blend).
    // afterPass runs right after each pass is applied (as the ambient pass of a lit material
    // changes states there).
    void Draw(const CBenchMesh& mesh, const D3DMATERIAL9& material, const D3DXMATRIX& world, bool transparent = false,
              const std::function<void()>& afterPass = nullptr);

    std::vector<uint32_t> ReadBack() const { return m_Device.ReadBackBuffer(); }
    UINT Width() const { return m_Device.Width(); }
    UINT Height() const { return m_Device.Height(); }
    CPixel PixelAt(const std::vector<uint32_t>& pixels, UINT x, UINT y) const { return Unpack(pixels[y * Width() + x]); }
    // Keeps the back buffer as a JPEG in the test's working folder, for looking at.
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

    static D3DMATERIAL9 Material(const D3DCOLORVALUE& diffuse, const D3DCOLORVALUE& ambient);

    CTestDevice m_Device;
    Storage::CMainStorage m_Storage;
    EffectManager m_Effects{&m_Storage};
    Technique m_Technique;
    CBenchCamera m_Camera = {};
    std::vector<CComHolder<IDirect3DBaseTexture9>> m_Textures;
};
