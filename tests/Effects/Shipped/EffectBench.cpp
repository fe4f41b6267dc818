/*
 * Gives the shipped-effect tests their meshes, cameras, pictures and a fixture that draws on a
 * real device. The constructor sets the testing clock. SetUp then reads the product scene, drops
 * any effect manager and puts the test folder's storage into the main storage, so the next
 * Effects() call builds its manager over both. A test fills scene images with AddImage, builds
 * materials from them with MakeMaterial and gives them run-time maps. It sets camera and lighting,
 * calls Draw for each mesh and reads the back buffer back. TearDown unbinds what the draws left on
 * the device before the manager, storage and device go away.
 */
#include "EffectBench.h"

#include "ProductDataSupport.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Graphics/NormalizationCubeMap.h"

#include <cmath>

// Vertices form a (cells+1) x (cells+1) grid with u, v in 0..1, placed at centre + axisU(2u-1) +
// axisV(2v-1). So u = 0 lies at centre - axisU and u = 1 at centre + axisU. The indices are
// 16-bit, so the grid can hold at most 65536 vertices (cells up to 255).
CBenchMesh MakePanel(const D3DXVECTOR3& centre, const D3DXVECTOR3& axisU, const D3DXVECTOR3& axisV, int cells)
{
    D3DXVECTOR3 normal;
    D3DXVec3Cross(&normal, &axisU, &axisV);
    D3DXVec3Normalize(&normal, &normal);
    CBenchMesh mesh;
    for (int row = 0; row <= cells; ++row)
        for (int column = 0; column <= cells; ++column) {
            const float u = float(column) / cells, v = float(row) / cells;
            mesh.vertices.push_back({centre + axisU * (2 * u - 1) + axisV * (2 * v - 1), normal, u, v, u, v});
        }
    // Clockwise as the camera sees the front: the materials cull counter-clockwise faces.
    for (int row = 0; row < cells; ++row)
        for (int column = 0; column < cells; ++column) {
            // a is the cell's corner in this row and b the same corner one row on. For example,
            // with cells = 2, row 1 and column 0 give a = 3 and b = 6; with cells = 1 the two
            // triangles are 0,1,2 and 1,3,2.
            const uint16_t a = uint16_t(row * (cells + 1) + column), b = uint16_t(a + cells + 1);
            for (uint16_t index : {a, uint16_t(a + 1), b, uint16_t(a + 1), uint16_t(b + 1), b})
                mesh.indices.push_back(index);
        }
    return mesh;
}

// Rings run along theta from the +Z pole (ring 0) to the -Z pole, and each ring repeats its first
// vertex at phi = 2pi so u can reach 1 at the seam. The defaults give 49 x 97 = 4753 vertices,
// within 16-bit indices.
CBenchMesh MakeSphere(const D3DXVECTOR3& centre, float radius, int rings, int segments)
{
    CBenchMesh mesh;
    for (int ring = 0; ring <= rings; ++ring) {
        const float theta = D3DX_PI * ring / rings;
        for (int segment = 0; segment <= segments; ++segment) {
            const float phi = 2 * D3DX_PI * segment / segments;
            const D3DXVECTOR3 normal(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
            const float u = float(segment) / segments, v = float(ring) / rings;
            // The unit normal also gives the position's direction from centre, so normals point
            // outward. At the poles all segments meet in one point and their triangles have zero
            // area.
            mesh.vertices.push_back({centre + normal * radius, normal, u, v, u, v});
        }
    }
    for (int ring = 0; ring < rings; ++ring)
        for (int segment = 0; segment < segments; ++segment) {
            const uint16_t a = uint16_t(ring * (segments + 1) + segment), b = uint16_t(a + segments + 1);
            for (uint16_t index : {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)})
                mesh.indices.push_back(index);
        }
    return mesh;
}

// Overwrites both coordinate sets on every vertex, so every pixel reads the same texel; the mesh's
// own 0..1 coordinates are lost.
void SetCoordinates(CBenchMesh& mesh, float u0, float v0, float u1, float v1)
{
    for (CBenchVertex& vertex : mesh.vertices) {
        vertex.u0 = u0;
        vertex.v0 = v0;
        vertex.u1 = u1;
        vertex.v1 = v1;
    }
}

CBenchCamera::CBenchCamera(const D3DXMATRIX& view, const D3DXMATRIX& projection) : m_View(view), m_Projection(projection)
{
    D3DXMATRIX toWorld;
    // D3DX matrices take row vectors, so the inverse view's fourth row (_41.._43) is the camera's
    // position in the world.
    D3DXMatrixInverse(&toWorld, nullptr, &view);
    m_Eye = D3DXVECTOR3(toWorld._41, toWorld._42, toWorld._43);
}

CBenchCamera LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up, float fov,
                    float aspect)
{
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &eye, &target, &up);
    // Near plane 10 and far plane 5000.
    D3DXMatrixPerspectiveFovLH(&projection, fov, aspect, 10.0f, 5000.0f);
    return CBenchCamera(view, projection);
}

CBenchCamera LookAtParallel(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up, float width,
                            float height)
{
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &eye, &target, &up);
    // Near plane 1 and far plane 1000: the gallery's depth checks compute the expected red from
    // these same planes.
    D3DXMatrixOrthoLH(&projection, width, height, 1.0f, 1000.0f);
    return CBenchCamera(view, projection);
}

CPixel Unpack(uint32_t pixel)
{
    // Reads an X8R8G8B8 word and ignores the top byte; for example, 0x00C8A050 becomes (200, 160,
    // 80).
    return {int(pixel >> 16 & 255), int(pixel >> 8 & 255), int(pixel & 255)};
}

std::string Describe(const CPixel& pixel)
{
    return "(" + std::to_string(pixel.r) + ", " + std::to_string(pixel.g) + ", " + std::to_string(pixel.b) + ")";
}

ScenePack::TextureMap MapEntry(const std::string& type, const std::string& texture, int addressModes, int channel)
{
    ScenePack::TextureMap entry;
    entry.set_typename_(type);
    entry.set_addressmodes(addressModes);
    entry.set_texcoordchannel(channel);
    // The entry's size is always 64 x 64, whatever the named image holds.
    entry.set_width(64);
    entry.set_height(64);
    entry.add_texture(texture);
    return entry;
}

namespace {

// Pictures are kept as PNG where their names say so.
bool IsPng(const std::string& name)
{
    // The check is case-sensitive and needs at least one character before the extension, so ".png"
    // alone or "A.PNG" is not taken as PNG.
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
}

} // namespace

// The testing clock runs before any material exists: their clocks take its time as their base.
CEffectBench::CEffectBench(UINT width, UINT height) : m_Device(width, height), m_Cache(m_Device.Device())
{
    g_TestingClock = 1;
    GetGlobalTimer()->SetTime(0.0f);
}

CEffectBench::~CEffectBench()
{
    // The destructor body runs before the members are destroyed, so the clock flag is cleared
    // while device and cache still exist.
    g_TestingClock = 0;
}

void CEffectBench::SetUp()
{
    // A fatal failure here returns from SetUp, and gtest then skips the test body.
    ASSERT_TRUE(m_Device.IsValid());
    // The scene pack is read once through a main storage of its own, which replaces the
    // program's: before any effect manager stands on the program's.
    ProductScene();
    // Drops the manager before the folder storage is added, so no manager keeps an index built
    // without the test's files.
    EffectManager::DeleteInstance();
    m_FolderStorage.SetPath(m_Folder.Path());
    Storage::CMainStorage::GetInstance()->AddStorage(&m_FolderStorage, true);

    DeviceStateManager* states = DeviceStateManager::GetInstance();
    states->SetDevice(Device());
    // The application's filtering (effects leave it to the application).
    for (DWORD sampler = 0; sampler < 8; ++sampler) {
        states->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        states->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
}

void CEffectBench::TearDown()
{
    // Textures and shaders are unbound and the effect manager deleted first; the state manager
    // loses its device only at the end, after the calls that go through it.
    DeviceStateManager* states = DeviceStateManager::GetInstance();
    states->LightEnable(0, FALSE);
    states->SetCurrentCamera(nullptr);
    for (DWORD stage = 0; stage < 8; ++stage)
        Device()->SetTexture(stage, nullptr);
    Device()->SetVertexShader(nullptr);
    Device()->SetPixelShader(nullptr);
    EffectManager::DeleteInstance();
    Storage::CMainStorage::GetInstance()->RemoveStorage(&m_FolderStorage);
    ReleaseNormalizationCubeMap();
    states->SetDevice(nullptr);
}

EffectManager& CEffectBench::Effects() const
{
    return *EffectManager::GetInstance(Storage::CMainStorage::GetInstance());
}

void CEffectBench::WriteEffect(const std::string& name, const std::string& text) const
{
    m_Folder.Write(name, text);
}

// texels must hold width x height colours row by row. Rows are copied one at a time because the
// locked pitch can be wider than width x 4 bytes. A failed ASSERT returns before anything is
// stored.
void CEffectBench::AddImage(const std::string& name, UINT width, UINT height, const std::vector<D3DCOLOR>& texels)
{
    CComHolder<IDirect3DSurface9> surface;
    ASSERT_EQ(Device()->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                    surface.Receive(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < height; ++y)
        std::copy_n(texels.begin() + y * width, width,
                    reinterpret_cast<D3DCOLOR*>(static_cast<char*>(locked.pBits) + y * locked.Pitch));
    surface->UnlockRect();
    CComHolder<ID3DXBuffer> file;
    ASSERT_EQ(D3DXSaveSurfaceToFileInMemory(file.Receive(), IsPng(name) ? D3DXIFF_PNG : D3DXIFF_BMP, surface.Get(),
                                            nullptr, nullptr),
              D3D_OK);
    // A deque keeps earlier elements in place as it grows, so the pointers kept in m_Images stay
    // valid. Adding a name twice points the map at the newer message.
    ScenePack::TextureImage& image = m_ImageMessages.emplace_back();
    image.set_name(name);
    image.set_data(static_cast<const char*>(file->GetBufferPointer()), file->GetBufferSize());
    m_Images[name] = &image;
}

std::unique_ptr<Material> CEffectBench::MakeMaterial(const ScenePack::Material& message)
{
    return std::make_unique<Material>(message, m_Images, m_Cache);
}

void CEffectBench::GiveMap(Material& material, int slot, IDirect3DBaseTexture9* texture)
{
    // A cube texture becomes the map's cube. Any other texture, including null, is added as a
    // frame. In both cases the slot is marked present.
    Map& map = material.GetMap(slot);
    if (texture && texture->GetType() == D3DRTYPE_CUBETEXTURE)
        static_cast<EnvironmentMap&>(map).SetCubeTexture(static_cast<IDirect3DCubeTexture9*>(texture));
    else
        map.AddFrame(texture);
    material.SetMapPresent(slot, true);
}

void CEffectBench::WriteVector(Material& material, const std::string& name, float x, float y, float z, float w)
{
    Technique* technique = material.GetTechnique();
    // Without a technique, the ASSERT returns and nothing is written.
    ASSERT_TRUE(technique);
    technique->GetVariable(name)->SetVector(x, y, z, w);
}

void CEffectBench::WriteMatrix(Material& material, const std::string& name, const D3DXMATRIX& matrix)
{
    Technique* technique = material.GetTechnique();
    ASSERT_TRUE(technique);
    technique->GetVariable(name)->SetMatrix(matrix);
}

void CEffectBench::SetCamera(const CBenchCamera& camera)
{
    // The camera is copied into the fixture, so the pointer handed to the state manager outlives
    // the argument; ToScreen reads the same copy.
    m_Camera = camera;
    DeviceStateManager* states = DeviceStateManager::GetInstance();
    states->SetTransform(D3DTS_VIEW, &camera.GetViewMatrix());
    states->SetTransform(D3DTS_PROJECTION, &camera.GetProjectionMatrix());
    states->SetCurrentCamera(&m_Camera);
}

void CEffectBench::SetLighting(D3DCOLOR ambient, const D3DXVECTOR3* direction, const D3DCOLORVALUE& colour)
{
    DeviceStateManager* states = DeviceStateManager::GetInstance();
    states->SetRenderState(D3DRS_AMBIENT, ambient);
    // With no direction, light 0 keeps whatever it held before and is only disabled.
    if (direction) {
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = colour;
        light.Direction = *direction;
        states->SetLight(0, light);
    }
    states->LightEnable(0, direction != nullptr);
}

void CEffectBench::Clear(D3DCOLOR colour)
{
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0);
}

bool CEffectBench::Draw(const CBenchMesh& mesh, Material& material, const D3DXMATRIX& world, bool transparent)
{
    DeviceStateManager* states = DeviceStateManager::GetInstance();
    // The world transform is set outside the pushed states, so it stays after Draw returns.
    states->SetTransform(D3DTS_WORLD, &world);
    Device()->BeginScene();
    // The outer push holds the object's depth and blend states. The inner push per pass undoes
    // whatever ApplyPass changed, so each pass starts from the object's states. FVF and a null
    // vertex shader are set before ApplyPass so a pass can replace them.
    states->PushStates();
    states->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    states->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, transparent);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, transparent);
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const int passes = material.GetPassCount();
    for (int pass = 0; pass < passes; ++pass) {
        states->PushStates();
        Device()->SetFVF(kBenchVertexFormat);
        Device()->SetVertexShader(nullptr);
        material.ApplyPass(Device(), pass);
        Device()->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(mesh.vertices.size()),
                                         UINT(mesh.indices.size() / 3), mesh.indices.data(), D3DFMT_INDEX16,
                                         mesh.vertices.data(), sizeof(CBenchVertex));
        states->PopStates();
    }
    states->PopStates();
    Device()->EndScene();
    // A material with zero passes draws nothing and gives false.
    return passes > 0;
}

void CEffectBench::SaveFrame(const std::string& name) const
{
    CComHolder<IDirect3DSurface9> backBuffer;
    // A failure to get the back buffer, or to save it, is ignored.
    if (SUCCEEDED(Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.Receive())))
        D3DXSaveSurfaceToFileA(name.c_str(), IsPng(name) ? D3DXIFF_PNG : D3DXIFF_JPG, backBuffer.Get(), nullptr,
                               nullptr);
}

D3DXVECTOR2 CEffectBench::ToScreen(const D3DXVECTOR3& point) const
{
    D3DXVECTOR3 projected;
    // TransformCoord divides by w, which gives device coordinates in -1..1. x is scaled to
    // 0..Width and y is flipped, so (0, 0) lands at (160, 120) on a 320 x 240 target.
    const D3DXMATRIX viewProjection = m_Camera.GetViewMatrix() * m_Camera.GetProjectionMatrix();
    D3DXVec3TransformCoord(&projected, &point, &viewProjection);
    return {(projected.x * 0.5f + 0.5f) * Width(), (0.5f - projected.y * 0.5f) * Height()};
}

IDirect3DTexture9* CEffectBench::MakeTexture(UINT width, UINT height, const std::vector<D3DCOLOR>& texels)
{
    CComHolder<IDirect3DTexture9> texture;
    // An EXPECT failure lets the code go on, so a failed creation returns null and stores an empty
    // holder. The returned pointer is borrowed; m_Textures holds the texture until the fixture is
    // destroyed.
    EXPECT_EQ(Device()->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Receive(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked = {};
    if (texture && SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
        for (UINT y = 0; y < height; ++y)
            std::copy_n(texels.begin() + y * width, width,
                        reinterpret_cast<D3DCOLOR*>(static_cast<char*>(locked.pBits) + y * locked.Pitch));
        texture->UnlockRect(0);
    }
    IDirect3DTexture9* made = texture.Get();
    m_Textures.emplace_back(texture.Detach());
    return made;
}

IDirect3DTexture9* CEffectBench::CoordinateTexture(UINT size)
{
    CComHolder<IDirect3DTexture9> texture;
    EXPECT_EQ(Device()->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Receive(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked = {};
    if (texture && SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
        for (UINT y = 0; y < size; ++y) {
            auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<char*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < size; ++x)
                row[x] = D3DCOLOR_XRGB((x * 255 + (size - 1) / 2) / (size - 1), (y * 255 + (size - 1) / 2) / (size - 1), 0);
        }
        texture->UnlockRect(0);
    }
    IDirect3DTexture9* made = texture.Get();
    m_Textures.emplace_back(texture.Detach());
    return made;
}

IDirect3DCubeTexture9* CEffectBench::CubeTexture(const std::vector<D3DCOLOR>& faces)
{
    CComHolder<IDirect3DCubeTexture9> cube;
    // Each face is 4 x 4 texels with one level. Colours repeat as face % faces.size(), so a single
    // colour fills all six faces, and a face that fails to lock is left as created.
    EXPECT_EQ(Device()->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, cube.Receive(), nullptr), D3D_OK);
    for (UINT face = 0; cube && face < 6; ++face) {
        D3DLOCKED_RECT locked = {};
        if (FAILED(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, 0)))
            continue;
        for (UINT y = 0; y < 4; ++y)
            std::fill_n(reinterpret_cast<D3DCOLOR*>(static_cast<char*>(locked.pBits) + y * locked.Pitch), 4,
                        faces[face % faces.size()]);
        cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    IDirect3DCubeTexture9* made = cube.Get();
    m_Textures.emplace_back(cube.Detach());
    return made;
}

IDirect3DBaseTexture9* CEffectBench::LoadTexture(const std::string& bytes, bool cube)
{
    CComHolder<IDirect3DBaseTexture9> texture;
    if (cube) {
        CComHolder<IDirect3DCubeTexture9> loaded;
        EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemory(Device(), bytes.data(), UINT(bytes.size()), loaded.Receive()),
                  D3D_OK);
        texture.Reset(loaded.Detach());
    } else {
        CComHolder<IDirect3DTexture9> loaded;
        // Keeps the picture's own size (no rounding to a power of two), with one level in the
        // managed pool.
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(Device(), bytes.data(), UINT(bytes.size()), D3DX_DEFAULT_NONPOW2,
                                                      D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                      loaded.Receive()),
                  D3D_OK);
        texture.Reset(loaded.Detach());
    }
    // Stored so the fixture keeps the texture until it is destroyed; the caller gets a borrowed
    // pointer.
    m_Textures.push_back(texture);
    return texture.Get();
}
