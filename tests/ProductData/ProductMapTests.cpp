// The product's pictures and reflection maps on a real device: they load the way the product
// loads them, the cube maps point where the studio's lights are, the rose picture tiles and
// goes through the engine's texture maps with every mip level, and
// the scene drawn from Camera01 shows the hearts' outsides over a rose bed that fills the
// picture. The drawn frame is kept as ProductSceneFromCamera01.jpg for looking at.
#include "ProductDataSupport.h"
#include "TestDevice.h"

#include "Engine/Graphics/TexMap.h"
#include "Engine/Utils/ComHolder.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

constexpr UINT kWidth = 640, kHeight = 480;

// Directions in the cube maps' frame (Y up; a Z-up scene direction (x, y, z) is (x, z, y)).
const D3DXVECTOR3 kKeyLight(-0.45f, 0.70f, 0.55f);
const D3DXVECTOR3 kStraightUp(0, 1, 0);
const D3DXVECTOR3 kStraightDown(0, -1, 0);

struct CColour {
    int r, g, b;
};

CColour Unpack(uint32_t pixel) { return {int(pixel >> 16 & 255), int(pixel >> 8 & 255), int(pixel & 255)}; }

class ProductMaps : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_Device.IsValid()); }

    IDirect3DDevice9* Device() const { return m_Device.Device(); }

    CComHolder<IDirect3DCubeTexture9> LoadCube(const char* name)
    {
        const std::string bytes = ResourceBytes(name);
        CComHolder<IDirect3DCubeTexture9> cube;
        EXPECT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemory(Device(), bytes.data(), UINT(bytes.size()), cube.Receive()),
                  D3D_OK)
            << name;
        return cube;
    }

    // As the product loads its 2D pictures: the file's own size and format, one level.
    CComHolder<IDirect3DTexture9> LoadPicture(const std::string& bytes, D3DFORMAT format = D3DFMT_UNKNOWN)
    {
        CComHolder<IDirect3DTexture9> texture;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(Device(), bytes.data(), UINT(bytes.size()), D3DX_DEFAULT_NONPOW2,
                                                      D3DX_DEFAULT_NONPOW2, 1, 0, format, D3DPOOL_MANAGED,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                      texture.Receive()),
                  D3D_OK);
        return texture;
    }

    // The cube's colour in each direction, as the device samples it.
    std::vector<CColour> Sample(IDirect3DCubeTexture9* cube, const std::vector<D3DXVECTOR3>& directions)
    {
        struct CVertex {
            float x, y, z, rhw;
            D3DXVECTOR3 direction;
        };
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
        Device()->BeginScene();
        Device()->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
        Device()->SetTexture(0, cube);
        Device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        Device()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        Device()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        Device()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        Device()->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        for (size_t i = 0; i < directions.size(); ++i) {
            const float x = float(8 * i);
            D3DXVECTOR3 d;
            D3DXVec3Normalize(&d, &directions[i]);
            const CVertex quad[] = {{x, 0, 0, 1, d}, {x + 8, 0, 0, 1, d}, {x, 8, 0, 1, d}, {x + 8, 8, 0, 1, d}};
            Device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CVertex));
        }
        Device()->EndScene();
        Device()->SetTexture(0, nullptr);
        const std::vector<uint32_t> pixels = m_Device.ReadBackBuffer();
        std::vector<CColour> colours;
        for (size_t i = 0; i < directions.size(); ++i)
            colours.push_back(Unpack(pixels[4 * kWidth + 8 * i + 4]));
        return colours;
    }

    CTestDevice m_Device{kWidth, kHeight};
};

int Brightness(const CColour& c) { return (c.r + c.g + c.b) / 3; }

// The cube files are read from memory, as the product must: Wine aborts the process in
// D3DXCreateCubeTextureFromResourceA.
TEST_F(ProductMaps, CubeMapsLoadWithEveryLevel)
{
    struct CCase {
        const char* name;
        UINT size;
    };
    for (const CCase& c : {CCase{"Environment.dds", 256}, CCase{"Specular.dds", 128}}) {
        CComHolder<IDirect3DCubeTexture9> cube = LoadCube(c.name);
        ASSERT_TRUE(cube) << c.name;
        D3DSURFACE_DESC level = {};
        cube->GetLevelDesc(0, &level);
        EXPECT_EQ(level.Width, c.size) << c.name;
        EXPECT_EQ(level.Format, D3DFMT_A8R8G8B8) << c.name;
        EXPECT_EQ(cube->GetLevelCount(), UINT(std::log2(c.size)) + 1) << c.name;
    }
}

// Sampled by the device, the highlight map is brightest toward the key light and black
// elsewhere, and the studio is lit overhead with the red rose bed below: a wrong face order
// or a face turned the wrong way would put them elsewhere.
TEST_F(ProductMaps, CubeMapsShowTheStudioWhereItIs)
{
    CComHolder<IDirect3DCubeTexture9> specular = LoadCube("Specular.dds");
    CComHolder<IDirect3DCubeTexture9> environment = LoadCube("Environment.dds");
    ASSERT_TRUE(specular && environment);

    const std::vector<CColour> glints = Sample(specular.Get(), {kKeyLight, -kKeyLight, kStraightDown});
    EXPECT_GT(Brightness(glints[0]), 230);
    EXPECT_LT(Brightness(glints[1]), 8);
    EXPECT_LT(Brightness(glints[2]), 8);

    const std::vector<CColour> studio = Sample(environment.Get(), {kKeyLight, kStraightUp, kStraightDown});
    EXPECT_GT(Brightness(studio[0]), 230);
    EXPECT_GT(Brightness(studio[1]), 200);
    EXPECT_LT(Brightness(studio[2]), 120);
    EXPECT_GT(studio[2].r, studio[2].g) << "the floor is not the rose bed's red";
}

TEST_F(ProductMaps, SphereMapsAndWallpaperKeyPicture)
{
    for (const char* name : {"Sphere_env.jpg", "Sphere_spec.jpg"}) {
        CComHolder<IDirect3DTexture9> sphere = LoadPicture(ResourceBytes(name));
        ASSERT_TRUE(sphere) << name;
        D3DSURFACE_DESC level = {};
        sphere->GetLevelDesc(0, &level);
        EXPECT_EQ(level.Width, 512u) << name;
        EXPECT_EQ(level.Height, 512u) << name;
    }

    // The overlay shows only where the desktop has the key colour exactly.
    CComHolder<IDirect3DTexture9> key = LoadPicture(ResourceBytes("Background.bmp"), D3DFMT_A8R8G8B8);
    ASSERT_TRUE(key);
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(key->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    D3DSURFACE_DESC level = {};
    key->GetLevelDesc(0, &level);
    int other = 0;
    for (UINT y = 0; y < level.Height; ++y)
        for (UINT x = 0; x < level.Width; ++x)
            other += reinterpret_cast<const uint32_t*>(static_cast<const char*>(locked.pBits) + y * locked.Pitch)[x] !=
                     0xFF100010u;
    key->UnlockRect(0);
    EXPECT_EQ(other, 0);
}

// The rose bed and the refraction wrap the picture: its opposite edges must meet as smoothly
// as neighbouring columns and rows do inside it.
TEST_F(ProductMaps, RosePictureTilesSeamlessly)
{
    const ScenePack::Material* roses = FindMaterial("Rosescreen 01");
    ASSERT_TRUE(roses);
    std::string bytes;
    for (const ScenePack::TextureImage& image : ProductScene().textureimage())
        if (image.name() == roses->texturemap(0).texture(0))
            bytes = image.data();
    CComHolder<IDirect3DTexture9> picture = LoadPicture(bytes, D3DFMT_A8R8G8B8);
    ASSERT_TRUE(picture);
    D3DSURFACE_DESC level = {};
    picture->GetLevelDesc(0, &level);
    EXPECT_EQ(level.Width, 2048u);
    EXPECT_EQ(level.Height, 2048u);

    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(picture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto at = [&](UINT x, UINT y) {
        return Unpack(reinterpret_cast<const uint32_t*>(static_cast<const char*>(locked.pBits) + y * locked.Pitch)[x]);
    };
    auto step = [&](UINT x0, UINT y0, UINT x1, UINT y1) {
        const CColour a = at(x0, y0), b = at(x1, y1);
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    };
    const UINT n = level.Width, last = n - 1;
    double across = 0, inside = 0;
    for (UINT i = 0; i < n; ++i) {
        across += step(last, i, 0, i) + step(i, last, i, 0);
        inside += step(n / 2, i, n / 2 + 1, i) + step(i, n / 2, i, n / 2 + 1);
    }
    picture->UnlockRect(0);
    EXPECT_LT(across, inside * 1.5) << "the picture's edges do not meet";
    EXPECT_GT(inside / (2.0 * n), 4.0) << "the picture is flat";
}

// ---- The scene drawn from Camera01 ----

struct CDrawnMesh {
    CComHolder<IDirect3DVertexBuffer9> vertices;
    CComHolder<IDirect3DIndexBuffer9> indices;
    UINT vertexCount, triangleCount;
    D3DXMATRIX world;
    std::string object;
};

CDrawnMesh Upload(IDirect3DDevice9* device, const CPlacedMesh& placed)
{
    CDrawnMesh drawn;
    const ScenePack::Mesh& mesh = *placed.mesh;
    drawn.vertexCount = UINT(mesh.numvertices());
    drawn.triangleCount = UINT(mesh.numindices() / 3);
    drawn.world = placed.world;
    drawn.object = placed.object;
    void* data = nullptr;
    device->CreateVertexBuffer(UINT(mesh.vertices().size()), D3DUSAGE_WRITEONLY, kSceneVertexFormat, D3DPOOL_MANAGED,
                               drawn.vertices.Receive(), nullptr);
    device->CreateIndexBuffer(UINT(mesh.indices().size()), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                              drawn.indices.Receive(), nullptr);
    if (drawn.vertices && SUCCEEDED(drawn.vertices->Lock(0, 0, &data, 0))) {
        memcpy(data, mesh.vertices().data(), mesh.vertices().size());
        drawn.vertices->Unlock();
    }
    if (drawn.indices && SUCCEEDED(drawn.indices->Lock(0, 0, &data, 0))) {
        memcpy(data, mesh.indices().data(), mesh.indices().size());
        drawn.indices->Unlock();
    }
    return drawn;
}

void Draw(IDirect3DDevice9* device, const CDrawnMesh& mesh)
{
    device->SetTransform(D3DTS_WORLD, &mesh.world);
    device->SetStreamSource(0, mesh.vertices.Get(), 0, sizeof(CSceneVertex));
    device->SetIndices(mesh.indices.Get());
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, mesh.vertexCount, 0, mesh.triangleCount);
}

// Colours a surface by the way its normal faces: red toward the camera, green away.
const char* const kFacingShader =
    "vs_1_1\n"
    "dcl_position v0\n"
    "dcl_normal v1\n"
    "m4x4 oPos, v0, c0\n"
    "m3x3 r0.xyz, v1, c4\n"
    "mov r1, c8\n"
    "max r1.x, -r0.z, c8.x\n"
    "max r1.y, r0.z, c8.x\n"
    "mov oD0, r1\n";

// The mean colour of one level, decoded by D3DX.
CColour MeanColour(IDirect3DTexture9* texture, UINT level)
{
    CComHolder<IDirect3DSurface9> source;
    D3DSURFACE_DESC desc = {};
    texture->GetLevelDesc(level, &desc);
    texture->GetSurfaceLevel(level, source.Receive());
    CComHolder<IDirect3DDevice9> device;
    texture->GetDevice(device.Receive());
    CComHolder<IDirect3DSurface9> decoded;
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   decoded.Receive(), nullptr)) ||
        FAILED(D3DXLoadSurfaceFromSurface(decoded.Get(), nullptr, nullptr, source.Get(), nullptr, nullptr,
                                          D3DX_FILTER_NONE, 0)))
        return {-1, -1, -1};
    D3DLOCKED_RECT locked = {};
    decoded->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    double r = 0, g = 0, b = 0;
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x) {
            const CColour c =
                Unpack(reinterpret_cast<const uint32_t*>(static_cast<const char*>(locked.pBits) + y * locked.Pitch)[x]);
            r += c.r, g += c.g, b += c.b;
        }
    decoded->UnlockRect();
    const double count = double(desc.Width) * desc.Height;
    return {int(std::lround(r / count)), int(std::lround(g / count)), int(std::lround(b / count))};
}

// The rose bed ships as DXT1 with its whole mip chain and loads through the engine's texture
// maps as it is: every level in the file's format, and the lower texture quality cuts the top
// level off instead of scaling. Every level is a box filter of the picture, so all keep the
// colour of the 1 x 1 level: a level read from the wrong place in the file would not.
TEST_F(ProductMaps, RoseBedLoadsAsDxt1WithEveryLevel)
{
    struct CHalvings : Map::CTextureSizeModifier {
        unsigned halvings = 0;
        void ModifyTextureSize(const std::string&, unsigned& width, unsigned& height) override
        {
            width >>= halvings;
            height >>= halvings;
        }
    } modifier;
    struct CRestoreMapSettings {
        UINT levels = Map::GetMipLevelCount(Map::kMipGroupDiffuse);
        ~CRestoreMapSettings()
        {
            Map::SetTextureSizeModifier(nullptr);
            Map::SetMipLevelCount(Map::kMipGroupDiffuse, levels);
        }
    } restore;
    Map::SetTextureSizeModifier(&modifier);
    Map::SetMipLevelCount(Map::kMipGroupDiffuse, 0); // the file's whole chain
    const ScenePack::Material* roses = FindMaterial("Rosescreen 01");
    ASSERT_TRUE(roses);
    TextureImageMap images;
    for (const ScenePack::TextureImage& image : ProductScene().textureimage())
        images[image.name()] = &image;

    for (unsigned halvings : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << halvings << " halvings");
        modifier.halvings = halvings;
        CTextureCache cache(Device());
        DiffuseMap map;
        map.Load(roses->texturemap(0), images, cache);
        IDirect3DBaseTexture9* base = map.GetFirstTexture();
        ASSERT_TRUE(base && base->GetType() == D3DRTYPE_TEXTURE);
        IDirect3DTexture9* texture = static_cast<IDirect3DTexture9*>(base);
        D3DSURFACE_DESC top = {};
        texture->GetLevelDesc(0, &top);
        EXPECT_EQ(top.Format, D3DFMT_DXT1);
        EXPECT_EQ(top.Width, 2048u >> halvings);
        EXPECT_EQ(top.Height, 2048u >> halvings);
        ASSERT_EQ(texture->GetLevelCount(), 12u - halvings);
        const CColour whole = MeanColour(texture, texture->GetLevelCount() - 1);
        EXPECT_GT(whole.r, whole.g) << "the roses are red";
        for (UINT level = 0; level + 1 < texture->GetLevelCount(); ++level) {
            const CColour mean = MeanColour(texture, level);
            EXPECT_NEAR(mean.r, whole.r, 3) << "level " << level;
            EXPECT_NEAR(mean.g, whole.g, 3) << "level " << level;
            EXPECT_NEAR(mean.b, whole.b, 3) << "level " << level;
        }
    }
}

TEST_F(ProductMaps, SceneFromCamera01ShowsTheHeartsOverTheRoseBed)
{
    std::unique_ptr<Camera> camera = SceneCamera("Camera01");
    ASSERT_TRUE(camera);
    camera->SetAspectRatio(float(kWidth) / kHeight);
    const D3DXMATRIX view = camera->GetViewMatrix(), projection = camera->GetProjectionMatrix();

    std::vector<CDrawnMesh> hearts, bed;
    for (const char* heart : {"Heart_01", "Heart_02"})
        for (const CPlacedMesh& placed : MeshesUnder(heart))
            hearts.push_back(Upload(Device(), placed));
    for (const CPlacedMesh& placed : MeshesUnder("Rosescreen01"))
        bed.push_back(Upload(Device(), placed));
    ASSERT_EQ(hearts.size(), 6u);
    ASSERT_EQ(bed.size(), 1u);

    // With the materials' culling, every visible heart surface faces the camera.
    CComHolder<ID3DXBuffer> code;
    ASSERT_EQ(D3DXAssembleShader(kFacingShader, UINT(strlen(kFacingShader)), nullptr, nullptr, 0, code.Receive(),
                                 nullptr),
              D3D_OK);
    CComHolder<IDirect3DVertexShader9> facing;
    ASSERT_EQ(Device()->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), facing.Receive()),
              D3D_OK);
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
    Device()->BeginScene();
    Device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    Device()->SetRenderState(D3DRS_ZENABLE, TRUE);
    Device()->SetVertexShader(facing.Get());
    Device()->SetFVF(kSceneVertexFormat);
    const float zero[4] = {0, 0, 0, 1};
    Device()->SetVertexShaderConstantF(8, zero, 1);
    for (const CDrawnMesh& mesh : hearts) {
        D3DXMATRIX all = mesh.world * view * projection, normals = mesh.world * view;
        D3DXMatrixTranspose(&all, &all);
        D3DXMatrixTranspose(&normals, &normals);
        Device()->SetVertexShaderConstantF(0, all, 4);
        Device()->SetVertexShaderConstantF(4, normals, 3);
        Draw(Device(), mesh);
    }
    Device()->SetVertexShader(nullptr);
    Device()->EndScene();
    int toward = 0, away = 0;
    for (uint32_t pixel : m_Device.ReadBackBuffer()) {
        const CColour c = Unpack(pixel);
        toward += c.r > c.g;
        away += c.g > c.r;
    }
    EXPECT_GT(toward, int(kWidth * kHeight / 10)) << "the hearts are too small or missing";
    EXPECT_LT(away, toward / 200) << "back faces of the hearts show";

    // The look, roughly as the product's effects will give it: the rose bed, and the studio
    // reflected in the glass and the gold (camera-space reflections turned back into the
    // scene and into the cube's Y-up frame).
    CComHolder<IDirect3DCubeTexture9> environment = LoadCube("Environment.dds");
    CComHolder<IDirect3DCubeTexture9> specular = LoadCube("Specular.dds");
    std::string rosesBytes;
    for (const ScenePack::TextureImage& image : ProductScene().textureimage())
        if (image.name() == FindMaterial("Rosescreen 01")->texturemap(0).texture(0))
            rosesBytes = image.data();
    CComHolder<IDirect3DTexture9> roses = LoadPicture(rosesBytes);
    ASSERT_TRUE(environment && specular && roses);

    D3DXMATRIX toCube = view, swap;
    toCube._41 = toCube._42 = toCube._43 = 0;
    D3DXMatrixTranspose(&toCube, &toCube);  // the inverse of the view's rotation
    D3DXMatrixIdentity(&swap);
    swap._22 = swap._33 = 0;
    swap._23 = swap._32 = 1;
    toCube = toCube * swap;

    Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
    Device()->BeginScene();
    Device()->SetTransform(D3DTS_VIEW, &view);
    Device()->SetTransform(D3DTS_PROJECTION, &projection);
    Device()->SetRenderState(D3DRS_LIGHTING, FALSE);
    Device()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    Device()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    Device()->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    Device()->SetTexture(0, roses.Get());
    Device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Device()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Device()->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    Draw(Device(), bed[0]);

    for (DWORD stage : {0u, 1u}) {
        Device()->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
        Device()->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
        Device()->SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + stage), &toCube);
        Device()->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        Device()->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
    Device()->SetTexture(0, environment.Get());
    Device()->SetTexture(1, specular.Get());
    Device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    Device()->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    Device()->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    Device()->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Device()->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    for (const CDrawnMesh& mesh : hearts) {
        const bool glass = mesh.object.compare(0, 9, "Heart_red") == 0;
        Device()->SetRenderState(D3DRS_TEXTUREFACTOR, glass ? D3DCOLOR_XRGB(255, 60, 80) : D3DCOLOR_XRGB(255, 200, 110));
        Draw(Device(), mesh);
    }
    Device()->EndScene();
    for (DWORD stage : {0u, 1u}) {
        Device()->SetTexture(stage, nullptr);
        Device()->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        Device()->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }

    CComHolder<IDirect3DSurface9> backBuffer;
    if (SUCCEEDED(Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.Receive())))
        D3DXSaveSurfaceToFileA("ProductSceneFromCamera01.jpg", D3DXIFF_JPG, backBuffer.Get(), nullptr, nullptr);
    int uncovered = 0;
    for (uint32_t pixel : m_Device.ReadBackBuffer())
        uncovered += (pixel & 0xFFFFFF) == 0;
    EXPECT_LT(uncovered, int(kWidth * kHeight / 1000)) << "the rose bed leaves the picture black";
}

} // namespace
