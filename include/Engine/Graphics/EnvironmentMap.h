#pragma once
// Texture maps whose transform follows cameras: environment maps (a cube addressed by the
// camera-space reflection vector, or a sphere texture by the camera-space normal) and
// projection maps (a texture projected from a projector camera).
//
// Ownership: an environment map holds one reference to its cube. Cubes made from scene files
// are also shared by name between materials through a program-wide registry that holds a
// reference of its own and is emptied with the scene's texture cache (CTextureCache::Clear).
// Cubes are managed-pool textures: a device reset drops nothing. The cameras are published
// by the scene (not owned) with the setters below, next to g_pSceneCamera, and must stay
// valid while they are published.

#include "Engine/Graphics/MapCamera.h"
#include "Engine/Graphics/TexMap.h"

class EnvironmentMap : public Map {
public:
    EnvironmentMap() = default;
    // A copy shares the source's cube with a reference of its own, but loads again: it does
    // not take over the finished-cube state.
    EnvironmentMap(const EnvironmentMap& other);
    EnvironmentMap& operator=(const EnvironmentMap& other);

    // With a cube: camera-space reflection vectors turned into world directions with y and z
    // swapped for the cube's lookup. Without: the camera-space normal's x and y mapped to u
    // and v of the sphere texture.
    void UpdateTransform() override;
    int32_t GetKind() const override { return kMapKindEnvironment; }
    DWORD GetTexCoordIndex() const override;
    DWORD GetTransformFlags() const override;
    // The cube, else the first frame, else null.
    IDirect3DBaseTexture9* GetCurrentTexture() override;

    // A cube made elsewhere (the application renders its own); no more faces are loaded.
    void SetCubeTexture(IDirect3DCubeTexture9* cube);
    IDirect3DCubeTexture9* GetCubeTexture() const { return m_CubeTexture.Get(); }
    bool IsCubeComplete() const { return m_CubeComplete; }

    // The shared cube of that map name, or null.
    static IDirect3DCubeTexture9* FindSharedCube(const std::string& name);
    // Drops every shared cube's registry reference.
    static void ClearSharedCubes();
    // The scene's current camera, published every frame before materials are drawn.
    static void SetSceneCamera(IMapCamera* camera) { s_SceneCamera = camera; }

protected:
    // A DDS file becomes the cube (shared under the map's name) and no frame. Other images:
    // the first is frame 0 and, with up to six names, also face 0; the next names fill the
    // following faces. With more than six names the first is only the sphere texture.
    CComHolder<IDirect3DBaseTexture9> LoadCheckedTexture(IDirect3DDevice9* device, const void* data, uint32_t size,
                                                         const TextureRequest& request) override;
    bool TakeSharedTexture(const std::string& key) override;

private:
    CComHolder<IDirect3DBaseTexture9> LoadCubeFile(IDirect3DDevice9* device, const void* data, uint32_t size);
    CComHolder<IDirect3DBaseTexture9> LoadFaceImage(IDirect3DDevice9* device, const void* data, uint32_t size,
                                                    const TextureRequest& request);
    bool CreateCube(IDirect3DDevice9* device, const void* data, uint32_t size, unsigned edge, D3DFORMAT format);
    void LoadFace(unsigned face, const void* data, uint32_t size);

    CComHolder<IDirect3DCubeTexture9> m_CubeTexture;
    bool m_CubeComplete = false;

    static IMapCamera* s_SceneCamera;
};

// A diffuse texture projected from the projector camera onto what the scene's camera sees.
// Nothing chooses a projector yet, so the map shows its frame with the UV transform.
class ProjectionMap : public DiffuseMap {
public:
    void UpdateTransform() override;
    int32_t GetKind() const override { return kMapKindProjection; }
    void SetProjectionSize(float width, float height);

    static void SetSceneCamera(IMapCamera* camera) { s_SceneCamera = camera; }
    static void SetProjectorCamera(IMapCamera* camera) { s_ProjectorCamera = camera; }

private:
    float m_ProjectionWidth = 1024.0f;
    float m_ProjectionHeight = 768.0f;

    static IMapCamera* s_SceneCamera;
    static IMapCamera* s_ProjectorCamera;
};
