/*
 * Environment maps and projection maps build their textures and texture-coordinate matrices here.
 * An environment map is either a sphere texture or a cube. The cube is loaded whole from a DDS
 * file or built face by face from separate images, and it is marked complete when face 5 arrives.
 * Finished cubes go into a registry keyed by map name, where other maps can pick them up through
 * TakeSharedTexture. UpdateTransform works from static scene and projector cameras and leaves the
 * transform alone until they are set. Texture memory created here is reported to
 * DeviceStateManager and CResourceManager.
 */
#include "Engine/Graphics/EnvironmentMap.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Utils/DxErr.h"
#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/Log.h"
#include "TextureLoading.h"

#include <cctype>
#include <unordered_map>

namespace {

constexpr unsigned kCubeFaceCount = 6;

// Cubes shared by map name. Each entry holds a reference, so it never outlives its cube; the
// scene's texture cache empties the registry when it goes. Whatever is left at process exit
// is let go without a release: the device may be gone by then.
struct CSharedCubes {
    ~CSharedCubes()
    {
        for (auto& entry : cubes)
            entry.second.Detach();
    }
    std::unordered_map<std::string, CComHolder<IDirect3DCubeTexture9>> cubes;
};
LIRABELLE_GLOBAL(kGlobalRowTextureMapHash) CSharedCubes g_SharedCubes;

void ShareCube(const std::string& name, IDirect3DCubeTexture9* cube)
{
    // Replaces any cube already stored under the same name.
    g_SharedCubes.cubes[name] = CComHolder<IDirect3DCubeTexture9>::Share(cube);
}

std::string UpperExtension(const std::string& name)
{
    // A name without a dot yields the whole name. For example, "sky.dds" gives "DDS".
    const size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? name : name.substr(dot + 1);
    for (char& c : extension)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return extension;
}

// Looks up a cube with the camera-space reflection vector turned into a world direction:
// (x, y, z) becomes (x, z, y) for the cube's axes.
const D3DXMATRIX& CubeAxisSwap()
{
    // Built on the first call only. The rotation is applied first and the z flip second. For
    // example, (0, 1, 0) rotates to (0, 0, -1) and the flip makes it (0, 0, 1), so y lands on z.
    static const D3DXMATRIX swap = [] {
        D3DXMATRIX rotation, scaling, result;
        D3DXMatrixRotationX(&rotation, -D3DX_PI / 2);
        D3DXMatrixScaling(&scaling, 1.0f, 1.0f, -1.0f);
        return *D3DXMatrixMultiply(&result, &rotation, &scaling);
    }();
    return swap;
}

// A camera-space normal's x and y from [-1, 1] to u and v in [0, 1], v downwards.
const D3DXMATRIX kSphereMap(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.0f,
                            1.0f);

// add picks which DeviceStateManager counter grows, the loaded one or the created one. The
// resource manager is told about the cube as well.
void CountCube(IDirect3DCubeTexture9* cube, void (DeviceStateManager::*add)(uint32_t))
{
    (DeviceStateManager::GetInstance()->*add)(GetCubeTextureMemorySize(cube));
    CResourceManager::GetInstance()->AddTextureMemory(cube);
}

} // namespace

IMapCamera* EnvironmentMap::s_SceneCamera = nullptr;
IMapCamera* ProjectionMap::s_SceneCamera = nullptr;
IMapCamera* ProjectionMap::s_ProjectorCamera = nullptr;

// ---- Environment maps ----

EnvironmentMap::EnvironmentMap(const EnvironmentMap& other) : Map(other), m_CubeTexture(other.m_CubeTexture) {}

// Shares the other map's cube but clears m_CubeComplete, so face images loaded later into this map
// are not skipped.
EnvironmentMap& EnvironmentMap::operator=(const EnvironmentMap& other)
{
    Map::operator=(other);
    m_CubeTexture = other.m_CubeTexture;
    m_CubeComplete = false;
    return *this;
}

IDirect3DCubeTexture9* EnvironmentMap::FindSharedCube(const std::string& name)
{
    const auto found = g_SharedCubes.cubes.find(name);
    // Returns a borrowed pointer, and the registry keeps its own reference.
    return found == g_SharedCubes.cubes.end() ? nullptr : found->second.Get();
}

void EnvironmentMap::ClearSharedCubes() { g_SharedCubes.cubes.clear(); }

// Marking the cube complete makes LoadCheckedTexture skip any later face image that is not a DDS
// file.
void EnvironmentMap::SetCubeTexture(IDirect3DCubeTexture9* cube)
{
    m_CubeTexture = CComHolder<IDirect3DCubeTexture9>::Share(cube);
    m_CubeComplete = true;
}

bool EnvironmentMap::TakeSharedTexture(const std::string& key)
{
    IDirect3DCubeTexture9* shared = FindSharedCube(key);
    if (!shared)
        return false;
    SetCubeTexture(shared);
    return true;
}

DWORD EnvironmentMap::GetTexCoordIndex() const
{
    // A cube is looked up with the reflection vector, which has three coordinates (see
    // GetTransformFlags). A sphere map is looked up with the camera-space normal, which has two.
    return m_CubeTexture ? D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR : D3DTSS_TCI_CAMERASPACENORMAL;
}

DWORD EnvironmentMap::GetTransformFlags() const { return m_CubeTexture ? D3DTTFF_COUNT3 : D3DTTFF_COUNT2; }

IDirect3DBaseTexture9* EnvironmentMap::GetCurrentTexture()
{
    if (m_CubeTexture)
        return m_CubeTexture.Get();
    // Without a cube, the sphere texture held by Map is used.
    return GetFirstTexture();
}

CComHolder<IDirect3DBaseTexture9> EnvironmentMap::LoadCheckedTexture(IDirect3DDevice9* device, const void* data,
                                                                     uint32_t size, const TextureRequest& request)
{
    // A DDS file is taken as a complete cube and is loaded even when m_CubeComplete is set.
    if (UpperExtension(request.name) == "DDS")
        return LoadCubeFile(device, data, size);
    // Once the cube is complete, or its creation has failed, further face images are ignored and
    // no frame is returned.
    if (m_CubeComplete)
        return nullptr;
    return LoadFaceImage(device, data, size, request);
}

CComHolder<IDirect3DBaseTexture9> EnvironmentMap::LoadCubeFile(IDirect3DDevice9* device, const void* data,
                                                               uint32_t size)
{
    CComHolder<IDirect3DCubeTexture9> cube;
    // On failure the map keeps whatever cube it had, and nothing is logged.
    if (SUCCEEDED(D3DXCreateCubeTextureFromFileInMemory(device, data, size, cube.Receive())) && cube) {
        CountCube(cube.Get(), &DeviceStateManager::AddLoadedTextureMemory);
        ShareCube(m_Name, cube.Get());
        // Moved in last, so the registry and this map hold the same cube.
        m_CubeTexture = std::move(cube);
    }
    return nullptr; // a cube file never becomes a frame
}

CComHolder<IDirect3DBaseTexture9> EnvironmentMap::LoadFaceImage(IDirect3DDevice9* device, const void* data,
                                                                uint32_t size, const TextureRequest& request)
{
    // With more than six names the first is a sphere texture only and the faces follow it.
    const int faceOffset = request.count > int(kCubeFaceCount) ? 1 : 0;
    // With seven names, index 0 is only the sphere texture and indices 1 to 6 become faces 0 to 5.
    // With six names, index 0 is both the sphere texture and face 0.
    const D3DFORMAT format = ChooseTextureFormat(device, kFormatRuleOpaque);

    CComHolder<IDirect3DTexture9> texture;
    // Only the first image also becomes a 2D texture returned as a frame. Every other index
    // returns an empty holder.
    if (request.index == 0) {
        const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
            device, data, size, request.width, request.height, 1, 0, format, D3DPOOL_MANAGED,
            Map::GetTextureFilter(), D3DX_DEFAULT, 0, nullptr, nullptr, texture.Receive());
        if (FAILED(hr) || !texture) {
            LogTexMapPlace(kLineEnvironmentTexture);
            LogPrint("Error creating EnvironmentMap %s: %s\n", request.name.c_str(), DXGetErrorString(hr));
        } else {
            DeviceStateManager::GetInstance()->AddLoadedTextureMemory(GetTextureMemorySize(texture.Get()));
        }
        // A first image that is only a sphere texture never goes into a face.
        if (faceOffset)
            return CComHolder<IDirect3DBaseTexture9>(texture.Detach());
    }

    // Indices past the last face give a face number of 6 or more and are skipped.
    const unsigned face = unsigned(request.index - faceOffset);
    // The cube is created on the first face that needs it, with request.width as its edge.
    if (face < kCubeFaceCount && (m_CubeTexture || CreateCube(device, data, size, request.width, format))) {
        LoadFace(face, data, size);
        // Completion depends on face 5 arriving, so the faces are expected in order. The cube is
        // shared only at that point.
        if (face == kCubeFaceCount - 1) {
            m_CubeComplete = true;
            ShareCube(m_Name, m_CubeTexture.Get());
        }
    }
    return CComHolder<IDirect3DBaseTexture9>(texture.Detach());
}

bool EnvironmentMap::CreateCube(IDirect3DDevice9* device, const void* data, uint32_t size, unsigned edge,
                                D3DFORMAT format)
{
    // No size asked for: the face image's own.
    D3DXIMAGE_INFO info;
    // An edge of 0 takes the image's width. If the query fails, edge stays 0 and is passed on
    // unchanged.
    if (edge == 0 && SUCCEEDED(D3DXGetImageInfoFromFileInMemory(data, size, &info)))
        edge = info.Width;
    if (FAILED(D3DXCreateCubeTexture(device, edge, 1, 0, format, D3DPOOL_MANAGED, m_CubeTexture.Receive())) ||
        !m_CubeTexture) {
        LogPrint("Warning: Can't create cube environment map!\n");
        // Marking the cube complete stops each later face request from trying creation again.
        m_CubeComplete = true;
        return false;
    }
    CountCube(m_CubeTexture.Get(), &DeviceStateManager::AddCreatedTextureMemory);
    return true;
}

void EnvironmentMap::LoadFace(unsigned face, const void* data, uint32_t size)
{
    CComHolder<IDirect3DSurface9> surface;
    // Level 0 only: CreateCube makes a single mip level.
    HRESULT hr = m_CubeTexture->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, surface.Receive());
    if (SUCCEEDED(hr))
        hr = D3DXLoadSurfaceFromFileInMemory(surface.Get(), nullptr, nullptr, data, size, nullptr, D3DX_DEFAULT, 0,
                                             nullptr);
    if (FAILED(hr)) {
        LogTexMapPlace(kLineEnvironmentFace);
        LogPrint("Error: %s\n", DXGetErrorString(hr));
    }
}

void EnvironmentMap::UpdateTransform()
{
    Map::UpdateTransform();
    // A sphere map uses the fixed normal-to-UV matrix in place of whatever Map::UpdateTransform
    // produced. For example, normal x = 1 gives u = 0.5 + 0.5 = 1, and y = 1 gives v = -0.5 + 0.5
    // = 0.
    if (!m_CubeTexture) {
        m_Transform = kSphereMap;
        m_Changed = true;
        return;
    }
    // Without a scene camera, or with a view matrix that cannot be inverted, the transform from
    // Map::UpdateTransform is kept and m_Changed is not set.
    if (!s_SceneCamera)
        return;
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &s_SceneCamera->GetViewMatrix()))
        return;
    inverse._41 = inverse._42 = inverse._43 = 0.0f; // directions only
    // Turns the camera-space reflection vector into world space, then swaps the axes into the
    // cube's frame.
    D3DXMatrixMultiply(&m_Transform, &inverse, &CubeAxisSwap());
    m_Changed = true;
}

// ---- Projection maps ----

void ProjectionMap::SetProjectionSize(float width, float height)
{
    // Both values must be non-zero before UpdateTransform runs, because it divides by them.
    m_ProjectionWidth = width;
    m_ProjectionHeight = height;
}

void ProjectionMap::UpdateTransform()
{
    Map::UpdateTransform();
    if (!s_ProjectorCamera || !s_SceneCamera)
        return;
    // Both views are refreshed before they are read, so the matrix uses the cameras' current
    // positions.
    s_ProjectorCamera->UpdateView();
    s_SceneCamera->UpdateView();
    // Projector space to texture space, moved by the UV animation's offset. Without an
    // animation the transform still holds the last projection, which is no offset.
    const float offsetU = HasUVTransform() ? m_Transform._31 : 0.0f;
    const float offsetV = HasUVTransform() ? m_Transform._32 : 0.0f;
    // With width 2 and height 2, a projector-space point (1, 1) maps to u = 0.25 + 0.5 = 0.75 and
    // v = -0.25 + 0.5 = 0.25, before any offset is added.
    const D3DXMATRIX bias(0.5f / m_ProjectionWidth, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f / m_ProjectionHeight, 0.0f, 0.0f,
                          0.0f, 0.0f, 1.0f, 0.0f, 0.5f + offsetU, 0.5f + offsetV, 0.0f, 1.0f);
    D3DXMATRIX cameraToWorld;
    // The chain goes camera space to world, then to projector view space, then to texture space.
    // D3DX row vectors apply the matrices left to right, so the order of the multiplies matters.
    if (!D3DXMatrixInverse(&cameraToWorld, nullptr, &s_SceneCamera->GetViewMatrix()))
        return;
    D3DXMATRIX cameraToProjector;
    D3DXMatrixMultiply(&cameraToProjector, &cameraToWorld, &s_ProjectorCamera->GetViewMatrix());
    D3DXMatrixMultiply(&m_Transform, &cameraToProjector, &bias);
    m_Changed = true;
}
