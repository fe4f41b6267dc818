#pragma once
// Texture maps: what a material hands its effect for one kind of texture (the current
// texture, its texture-coordinate channel, the address modes and a texture transform), and
// the loading of those textures from the scene's embedded images or the main storage.
//
// Ownership: a map never owns the textures it shows. A scene's CTextureCache holds one
// reference per (texture name, map kind) and releases them when the scene goes; a frame added
// by hand (AddFrame) stays its adder's. Maps make their textures in the managed pool, so a
// device reset drops nothing here. The program-wide settings (size modifier, filter, mip-level
// counts) are set on the main thread before a scene loads. Environment and projection maps
// are in EnvironmentMap.h.
//
// Contents:
//   ---- Kinds and records ----        EMapKind, TextureRequest, UVAnimation, NoiseAnimation,
//                                      TextureImageMap
//   ---- Texture cache ----            CTextureCache
//   ---- Map ----                      the base class and its program-wide settings
//   ---- Colour and alpha maps ----    DiffuseMap, DiffuseAlphaMap, LightMap, AlphaMap

#include "Engine/Utils/ComHolder.h"
#include "Engine/Utils/Timer.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ScenePack {
class TextureMap;
class TextureImage;
} // namespace ScenePack

// ---- Kinds and records ----

// The kinds of map a material has, one slot each; textures are shared per (name, kind).
enum EMapKind : int32_t {
    kMapKindDiffuse = 0,
    kMapKindDiffuse2 = 1,
    kMapKindDiffuse3 = 2,
    kMapKindBump = 3,
    kMapKindEnvironment = 4,
    kMapKindAlpha = 5,
    kMapKindLight = 6,
    kMapKindDiffuseAlpha = 7,
    kMapKindEnvAlpha = 8,
    kMapKindProjection = 9,
    kMapKindSpecular = 10,
    kMapKindNone = 11,
};

// What a texture loader is told about one texture of a map.
struct TextureRequest {
    unsigned width = 0;  // 0: the file's own width (and height)
    unsigned height = 0;
    std::string name;    // as the scene names it, without a prefix
    int count = 1;       // texture names in the map
    int index = 0;       // position of this name
    unsigned sizeLevel = 0; // top mip levels to cut out of a DXT file
};

// Texture coordinates scaled, rotated about a centre, then scrolled; speeds are per second.
struct UVAnimation {
    float rotationSpeed = 0.0f; // radians per second
    float rotationCentreU = 0.0f;
    float rotationCentreV = 0.0f;
    float scrollSpeedU = 0.0f; // texture units per second
    float scrollSpeedV = 0.0f;
    float scaleU = 1.0f;
    float scaleV = 1.0f;

    // The same animation running factor times as fast: speeds scale, the rest stays.
    UVAnimation operator*(float factor) const
    {
        UVAnimation result = *this;
        result.rotationSpeed *= factor;
        result.scrollSpeedU *= factor;
        result.scrollSpeedV *= factor;
        return result;
    }
};

// A noise parameter block: four parameters, two triples of phases and a last parameter. A
// map keeps the block it is given and never reads it.
struct NoiseAnimation {
    // Parameters 0, phases random in [0, 1000] from the C library generator (rand).
    NoiseAnimation();

    float parameters[4];
    float phases[2][3];
    float lastParameter;
};

// The scene file's embedded images by name (the messages stay the scene's).
using TextureImageMap = std::map<std::string, const ScenePack::TextureImage*>;

// ---- Texture cache ----

// The textures of one scene's materials, one per (texture name, map kind), on the scene's
// device. The cache holds one reference per texture and releases them all when it is cleared
// or destroyed; the environment maps' shared cubes are forgotten at the same time, so nothing
// the scene loaded outlives it.
class CTextureCache {
public:
    explicit CTextureCache(IDirect3DDevice9* device) : m_Device(device) {}
    ~CTextureCache() { Clear(); }
    CTextureCache(const CTextureCache&) = delete;
    CTextureCache& operator=(const CTextureCache&) = delete;

    // The device the maps create textures on (not owned).
    IDirect3DDevice9* GetDevice() const { return m_Device; }

    IDirect3DBaseTexture9* Find(const std::string& name, int32_t kind) const;
    // Takes a reference of its own; a texture stored under a taken key replaces (and
    // releases) the earlier one.
    void Store(const std::string& name, int32_t kind, IDirect3DBaseTexture9* texture);
    size_t GetCount() const { return m_Textures.size(); }
    void Clear();

private:
    IDirect3DDevice9* m_Device;
    std::map<std::pair<std::string, int32_t>, CComHolder<IDirect3DBaseTexture9>> m_Textures;
};

// ---- Map ----

class Map {
public:
    // Asked for the size of every texture a map loads (the application halves sizes unless
    // the user chose high-quality textures). Installed with SetTextureSizeModifier.
    class CTextureSizeModifier {
    public:
        virtual ~CTextureSizeModifier() = default;
        virtual void ModifyTextureSize(const std::string& name, unsigned& width, unsigned& height) = 0;
    };

    // Which mip-level count a map's textures are made with.
    enum EMipGroup { kMipGroupDiffuse, kMipGroupDiffuseAlpha, kMipGroupLight, kMipGroupAlpha, kMipGroupCount };

    Map();
    Map(const Map&) = default;
    Map& operator=(const Map&) = default;
    virtual ~Map() = default;

    // Recomputes the texture transform from the UV animation (maps with frames only).
    virtual void UpdateTransform();
    // Creates one texture from file bytes, as this kind of map makes them; null when it cannot
    // be made. D3DX trusts a DDS header and blows a picture up to any size asked, so every
    // kind's loader gets whole files only (a refusal is logged in one line), at a size bounded
    // by the picture's own and the device's largest.
    CComHolder<IDirect3DBaseTexture9> LoadTexture(IDirect3DDevice9* device, const void* data, uint32_t size,
                                                  const TextureRequest& request);
    virtual int32_t GetKind() const = 0;
    // The value for D3DTSS_TEXCOORDINDEX.
    virtual DWORD GetTexCoordIndex() const { return m_TexCoordIndex; }
    // D3DTTFF_COUNT2 while a UV animation runs over frames, else D3DTTFF_DISABLE.
    virtual DWORD GetTransformFlags() const;
    // The frame to show now, or null.
    virtual IDirect3DBaseTexture9* GetCurrentTexture();

    // Fills the map from a scene's texture map: its address modes, channel and textures,
    // each found in the cache under (prefix + name, kind) or loaded from the embedded images
    // or the main storage and then cached. Textures already listed stay.
    void Load(const ScenePack::TextureMap& textureMap, const TextureImageMap& images, CTextureCache& cache,
              const std::string& prefix = std::string());

    // ---- Frames ----
    // The frame shown: the fixed frame when one is set, else frame rate × clock + offset
    // modulo the frame count, else 0.
    int GetFrameIndex();
    // Restarts the frame clock at 0 with the new rate.
    void SetFrameRate(float rate);
    // Changes the rate without a jump in the frame position.
    void ChangeFrameRate(float rate);
    // The frame clock stands at minus the given seconds.
    void SetFrameTime(float seconds);
    void SetFixedFrame(int index) { m_FixedFrame = index; }
    void AddFrame(IDirect3DBaseTexture9* texture);
    void ClearFrames();
    size_t GetFrameCount() const { return m_Frames.size(); }
    IDirect3DBaseTexture9* GetFrame(size_t index) const { return index < m_Frames.size() ? m_Frames[index] : nullptr; }
    IDirect3DBaseTexture9* GetFirstTexture() const { return GetFrame(0); }

    // ---- UV animation ----
    // Starts the animation with its clock at startTime; the transform restarts from identity.
    void SetUVAnimation(const UVAnimation& animation, float startTime);
    UVAnimation GetUVAnimation() const { return m_UVAnimation; }
    // Added to the animated offset and multiplied into the animated scale at the next update.
    void SetTextureOffset(float u, float v) { m_TextureOffset = D3DXVECTOR2(u, v); }
    void SetTextureScale(float u, float v) { m_TextureScale = D3DXVECTOR2(u, v); }
    const D3DXMATRIX& GetTransform() const { return m_Transform; }

    // ---- Noise parameters ----
    void SetNoiseAnimation(const NoiseAnimation& noise);
    // Whether a block was given; until then the map holds the random one it was built with.
    bool IsNoiseSet() const { return m_NoiseSet; }
    const NoiseAnimation& GetNoiseAnimation() const { return m_NoiseAnimation; }

    // ---- Values the material reads ----
    const std::string& GetName() const { return m_Name; }
    uint16_t GetAddressModeBits() const { return m_AddressModeBits; }
    DWORD GetAddressU() const { return m_AddressU; }
    DWORD GetAddressV() const { return m_AddressV; }
    void SetAddressModes(DWORD u, DWORD v);
    void ResetTexCoordIndex();
    // Whether the last texture Load handled was made rather than found in the cache.
    bool IsFreshlyLoaded() const { return m_FreshlyLoaded; }
    // Whether the material must write this map's values again: always for a frame-animated
    // map with frames; otherwise once after each change.
    bool TakeChanged();

    // ---- Program-wide settings ----
    static void SetTextureSizeModifier(CTextureSizeModifier* modifier) { s_SizeModifier = modifier; }
    // The D3DX filter used when a texture is scaled on loading; returns the previous one.
    static DWORD SetTextureFilter(DWORD filter);
    static DWORD GetTextureFilter() { return s_TextureFilter; }
    static void SetMipLevelCount(EMipGroup group, UINT count) { s_MipLevels[group] = count; }
    static UINT GetMipLevelCount(EMipGroup group) { return s_MipLevels[group]; }

protected:
    // What LoadTexture makes of file bytes that passed its checks, at the bounded size.
    virtual CComHolder<IDirect3DBaseTexture9> LoadCheckedTexture(IDirect3DDevice9* device, const void* data,
                                                                 uint32_t size, const TextureRequest& request) = 0;
    // How a colour or alpha map makes its textures: file format kept or chosen by a rule,
    // mip-level group, alpha taken from colour or not.
    struct CColourRule;
    CComHolder<IDirect3DBaseTexture9> CreateColourTexture(IDirect3DDevice9* device, const void* data, uint32_t size,
                                                          const TextureRequest& request, const CColourRule& rule);
    // Creates a managed texture from file bytes at the requested size, cutting DXT mip levels
    // first and retrying a refused texture of 2048 or more at half size; null on failure.
    CComHolder<IDirect3DTexture9> CreateTexture(IDirect3DDevice9* device, const void* data, uint32_t size,
                                                const TextureRequest& request, UINT mipLevels, D3DFORMAT format);
    // Whether UpdateTransform animates the transform (a UV animation over frames).
    bool HasUVTransform() const { return m_UVAnimated && !m_Frames.empty(); }
    // Called after the first texture of Load; true ends the load (an environment map that
    // found its shared cube).
    virtual bool TakeSharedTexture(const std::string& key) { return false; }

    std::string m_Name;
    uint16_t m_TexCoordIndex = 0;
    std::vector<IDirect3DBaseTexture9*> m_Frames;
    D3DXMATRIX m_Transform;
    bool m_Changed = false;

private:
    IDirect3DBaseTexture9* LoadNamedTexture(const std::string& name, const std::string& key,
                                            const TextureRequest& request, const TextureImageMap& images,
                                            CTextureCache& cache);
    TextureRequest MakeRequest(const ScenePack::TextureMap& textureMap, const std::string& name) const;

    CLocalTimer m_FrameClock;
    float m_FrameRate = 0.0f;
    uint16_t m_AddressModeBits = 0;
    DWORD m_AddressU = D3DTADDRESS_WRAP;
    DWORD m_AddressV = D3DTADDRESS_WRAP;
    CLocalTimer m_UVClock;
    bool m_UVAnimated = false;
    UVAnimation m_UVAnimation;
    bool m_NoiseSet = false;
    NoiseAnimation m_NoiseAnimation;
    D3DXVECTOR2 m_TextureOffset = {0.0f, 0.0f};
    D3DXVECTOR2 m_TextureScale = {1.0f, 1.0f};
    bool m_FreshlyLoaded = false;
    float m_FrameOffset = 0.0f;
    int m_FixedFrame = -1;

    static CTextureSizeModifier* s_SizeModifier;
    static DWORD s_TextureFilter;
    static UINT s_MipLevels[kMipGroupCount];
};

// ---- Colour and alpha maps ----

// Colour textures (also the material's second and third diffuse and its bump slot). The tag
// is the material's texture factor alpha; the map itself never reads it.
class DiffuseMap : public Map {
public:
    int32_t GetKind() const override { return kMapKindDiffuse; }
    void SetTag(uint8_t tag) { m_Tag = tag; }
    uint8_t GetTag() const { return m_Tag; }

protected:
    CComHolder<IDirect3DBaseTexture9> LoadCheckedTexture(IDirect3DDevice9* device, const void* data, uint32_t size,
                                                         const TextureRequest& request) override;

private:
    uint8_t m_Tag = 255;
};

// Colour with alpha: either an image with its own alpha, or an alpha image (alpha from its
// colour unless it carries alpha) that takes a diffuse map's colours.
class DiffuseAlphaMap : public DiffuseMap {
public:
    int32_t GetKind() const override { return kMapKindDiffuseAlpha; }

    // With a diffuse map: loads the alpha texture map under the diffuse map's name as prefix
    // and gives freshly made textures the diffuse colours. Without: a plain load.
    void LoadFromDiffuse(const ScenePack::TextureMap& alphaTextureMap, const TextureImageMap& images,
                         CTextureCache& cache, const DiffuseMap* diffuseMap);
    // Copies the diffuse map's colours into this map's frames, frame by frame, keeping their
    // alpha; only when both have the same, non-zero number of frames.
    void CombineWithDiffuse(const DiffuseMap& diffuseMap);

protected:
    CComHolder<IDirect3DBaseTexture9> LoadCheckedTexture(IDirect3DDevice9* device, const void* data, uint32_t size,
                                                         const TextureRequest& request) override;
};

class LightMap : public Map {
public:
    int32_t GetKind() const override { return kMapKindLight; }

protected:
    CComHolder<IDirect3DBaseTexture9> LoadCheckedTexture(IDirect3DDevice9* device, const void* data, uint32_t size,
                                                         const TextureRequest& request) override;
};

// Alpha textures; images without alpha of their own take it from their colour. The material's
// Alpha and EnvironmentAlpha slots both share their textures under the Alpha kind.
class AlphaMap : public Map {
public:
    int32_t GetKind() const override { return kMapKindAlpha; }

protected:
    CComHolder<IDirect3DBaseTexture9> LoadCheckedTexture(IDirect3DDevice9* device, const void* data, uint32_t size,
                                                         const TextureRequest& request) override;
};
