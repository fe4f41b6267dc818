/*
 * Turns a scene's texture-map records into Direct3D textures and animates which frame and UV
 * transform they show. Load walks the listed names and looks each up in the shared CTextureCache
 * by prefixed name and map kind; otherwise it reads the bytes from the scene's packed images or
 * from main storage. LoadTexture checks the data and bounds the size, then the subclass's
 * LoadCheckedTexture picks format, mip group and alpha handling through a CColourRule and calls
 * CreateColourTexture. A frame clock picks the current frame and the UV clock drives the texture
 * matrix, while m_Changed stays set until TakeChanged reads it.
 */
#include "Engine/Graphics/TexMap.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Graphics/EnvironmentMap.h"
#include "Engine/Graphics/PixelAccess.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Utils/DxErr.h"
#include "Engine/Utils/Log.h"
#include "TextureLoading.h"

#include "Engine/ScenePack/Scene.pb.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

// ---- Records ----

NoiseAnimation::NoiseAnimation() : parameters{0.0f, 0.0f, 0.0f, 0.0f}, lastParameter(0.0f)
{
    // Each phase gets its own random start between 0 and 1000, so animations built together do not
    // move in step; the values depend on how rand was seeded.
    for (auto& triple : phases) {
        for (float& phase : triple)
            phase = float(std::rand()) / float(RAND_MAX) * 1000.0f;
    }
}

// ---- Texture cache ----

IDirect3DBaseTexture9* CTextureCache::Find(const std::string& name, int32_t kind) const
{
    // Entries are keyed by name and kind together, so one file loaded as two kinds of map is
    // cached twice.
    const auto found = m_Textures.find({name, kind});
    return found == m_Textures.end() ? nullptr : found->second.Get();
}

void CTextureCache::Store(const std::string& name, int32_t kind, IDirect3DBaseTexture9* texture)
{
    // Storing under an existing key replaces the earlier entry.
    m_Textures[{name, kind}] = CComHolder<IDirect3DBaseTexture9>::Share(texture);
}

void CTextureCache::Clear()
{
    m_Textures.clear();
    // Clearing the cache also drops the environment map's shared cube textures.
    EnvironmentMap::ClearSharedCubes();
}

// ---- Map ----

Map::CTextureSizeModifier* Map::s_SizeModifier = nullptr;
DWORD Map::s_TextureFilter = D3DX_FILTER_TRIANGLE;
// Filter and mip counts are shared by every Map. Each mip group starts at one level, so no mip
// chain is built until a caller raises it.
UINT Map::s_MipLevels[Map::kMipGroupCount] = {1, 1, 1, 1};

namespace {

// A texture that fails to load is retried at half size only when the request is at least this wide
// or tall.
constexpr unsigned kRetrySize = 2048;

// A size from the scene: a negative one counts as absent.
unsigned SceneSize(int32_t value) { return value > 0 ? unsigned(value) : 0; }

// How many halvings lead from the scene's size to the requested one: the binary logarithm of
// their whole quotient, 0 when the request is not smaller.
unsigned SizeLevel(unsigned sceneWidth, unsigned width)
{
    // Scene width 1024 with a request of 256 gives quotient 4 and level 2. A request of 300 gives
    // quotient 3 and level 1. A request of 0, or one not smaller, gives 0.
    unsigned quotient = width ? sceneWidth / width : 0;
    unsigned level = 0;
    while (quotient > 1) {
        quotient >>= 1;
        ++level;
    }
    return level;
}

// The text from the last "." on, or nothing when the name has no ".".
std::string Extension(const std::string& name)
{
    // Case is kept: "wall.PNG" yields ".PNG", which the lower-case comparisons here do not match.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool EndsWithDdsIgnoringCase(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string end = name.substr(name.size() - 4);
    for (char& c : end)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return end == ".dds";
}

// Images that carry an alpha channel of their own keep it.
bool CarriesOwnAlpha(const std::string& extension)
{
    return extension == ".png" || extension == ".tga" || extension == ".dds";
}

HRESULT CreateTextureFromFile(IDirect3DDevice9* device, const void* data, uint32_t size, unsigned width,
                              unsigned height, UINT mipLevels, D3DFORMAT format, CComHolder<IDirect3DTexture9>& texture)
{
    D3DXIMAGE_INFO info;
    // Creates the texture in the managed pool with the shared filter and colour key 0; a width or
    // height of 0 lets D3DX use the file's size.
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(device, data, size, width, height, mipLevels, 0, format,
                                                           D3DPOOL_MANAGED, Map::GetTextureFilter(), D3DX_DEFAULT, 0,
                                                           &info, nullptr, texture.Receive());
    // A call that succeeds yet leaves no texture is reported as E_FAIL.
    if (SUCCEEDED(hr) && !texture)
        return E_FAIL;
    return hr;
}

void CountLoadedTexture(IDirect3DTexture9* texture)
{
    // Each created texture is counted both in the device state manager, by its memory size, and in
    // the resource manager.
    DeviceStateManager::GetInstance()->AddLoadedTextureMemory(GetTextureMemorySize(texture));
    CResourceManager::GetInstance()->AddTextureMemory(texture);
}

IDirect3DTexture9* AsTexture(IDirect3DBaseTexture9* texture)
{
    // Cube and volume textures give null.
    return texture && texture->GetType() == D3DRTYPE_TEXTURE ? static_cast<IDirect3DTexture9*>(texture) : nullptr;
}

CComHolder<IDirect3DBaseTexture9> AsBase(CComHolder<IDirect3DTexture9> texture)
{
    return CComHolder<IDirect3DBaseTexture9>(texture.Detach());
}

} // namespace

// Per-map choices for CreateColourTexture. They say whether to keep the file's format or pick one
// by formatRule, which mip-level group sizes the chain, and whether alpha is kept, built from
// colour, or built from colour with the threshold bit.
struct Map::CColourRule {
    bool keepFileFormat;
    ETextureFormatRule formatRule;
    EMipGroup mipGroup;
    enum EAlphaStep { kAlphaKept, kAlphaFromColour, kAlphaFromColourThresholdBit } alphaStep;
};

// Both clocks run at rate 1 on the global timer and start at 0.
Map::Map() : m_FrameClock(1.0f, 0.0, GetGlobalTimer()), m_UVClock(1.0f, 0.0, GetGlobalTimer())
{
    D3DXMatrixIdentity(&m_Transform);
}

DWORD Map::SetTextureFilter(DWORD filter)
{
    // Returns the filter in force before the call, so a caller can restore it.
    const DWORD previous = s_TextureFilter;
    s_TextureFilter = filter;
    return previous;
}

TextureRequest Map::MakeRequest(const ScenePack::TextureMap& textureMap, const std::string& name) const
{
    const unsigned sceneWidth = SceneSize(textureMap.width());
    TextureRequest request;
    request.width = sceneWidth;
    request.height = SceneSize(textureMap.height());
    // The optional modifier may change width and height for this name before the checks below.
    if (s_SizeModifier)
        s_SizeModifier->ModifyTextureSize(name, request.width, request.height);
    // A size reduced to nothing (a 1 × 1 texture halved) or never given: the file's own.
    if (request.width == 0 || request.height == 0)
        request.width = request.height = 0;
    request.name = name;
    request.count = textureMap.texture_size();
    // Taken from the final width: a 512 × 512 scene size halved to 256 × 256 gives level 1, and a
    // zeroed size gives 0.
    request.sizeLevel = SizeLevel(sceneWidth, request.width);
    return request;
}

void Map::Load(const ScenePack::TextureMap& textureMap, const TextureImageMap& images, CTextureCache& cache,
               const std::string& prefix)
{
    m_Changed = true;
    const int count = textureMap.texture_size();
    // Named after the first texture plus prefix, or "Unloaded" when the scene lists none; the map
    // is marked changed even if nothing loads.
    m_Name = count ? prefix + textureMap.texture(0) : "Unloaded";
    const int32_t kind = GetKind();
    // The raw bits are kept because bit 0 selects the alpha threshold in CreateColourTexture. For
    // 0x15, U and V both become 2 and the threshold is on.
    m_AddressModeBits = uint16_t(textureMap.addressmodes());
    // Bits 2-3 and 4-5 hold the U and V address modes minus one.
    m_AddressU = ((m_AddressModeBits >> 2) & 3) + 1;
    m_AddressV = ((m_AddressModeBits >> 4) & 3) + 1;
    m_TexCoordIndex = uint16_t(textureMap.texcoordchannel());

    for (int i = 0; i < count; ++i) {
        const std::string& name = textureMap.texture(i);
        const std::string key = prefix + name;
        // The cache key carries the prefix, while the request and the image or storage lookup use
        // the bare name.
        TextureRequest request = MakeRequest(textureMap, name);
        request.index = i;
        IDirect3DBaseTexture9* texture = cache.Find(key, kind);
        // Overwritten on each pass, so after the loop it only tells whether the last name handled
        // was newly loaded.
        m_FreshlyLoaded = texture == nullptr;
        if (!texture)
            texture = LoadNamedTexture(name, key, request, images, cache);
        // Names that load nowhere are skipped, so the frame list can be shorter than the scene's
        // count.
        if (texture)
            m_Frames.push_back(texture);
        // When the first texture is taken as shared, the remaining names are not loaded.
        if (i == 0 && TakeSharedTexture(key))
            break;
    }
}

IDirect3DBaseTexture9* Map::LoadNamedTexture(const std::string& name, const std::string& key,
                                             const TextureRequest& request, const TextureImageMap& images,
                                             CTextureCache& cache)
{
    CComHolder<IDirect3DBaseTexture9> texture;
    const auto image = images.find(name);
    Storage::IStorage* storage = Storage::CMainStorage::GetInstance();
    // An image packed with the scene is used before storage; an entry holding null falls through
    // to storage.
    if (image != images.end() && image->second) {
        const std::string& data = image->second->data();
        texture = LoadTexture(cache.GetDevice(), data.data(), uint32_t(data.size()), request);
    } else if (Storage::IStorageFile* file = storage->Open(name.c_str())) {
        const uint32_t size = file->Size();
        texture = LoadTexture(cache.GetDevice(), file->GetData(size), size, request);
        file->ReleaseData();
        storage->Close(file);
    } else {
        LogPrint("FAILED to find and load texture: %s\n", name.c_str());
    }
    if (!texture)
        return nullptr;
    // Only a successful load is cached, so a failed name is tried again on the next Load.
    cache.Store(key, GetKind(), texture.Get());
    return texture.Get(); // the cache keeps it alive
}

CComHolder<IDirect3DBaseTexture9> Map::LoadTexture(IDirect3DDevice9* device, const void* data, uint32_t size,
                                                   const TextureRequest& request)
{
    if (!CheckTextureFile(request.name, data, size))
        return {};
    TextureRequest bounded = request;
    // The bounds apply to a copy, leaving the caller's request untouched.
    BoundRequestedSize(device, data, size, bounded.width, bounded.height);
    return LoadCheckedTexture(device, data, size, bounded);
}

CComHolder<IDirect3DTexture9> Map::CreateTexture(IDirect3DDevice9* device, const void* data, uint32_t size,
                                                 const TextureRequest& request, UINT mipLevels, D3DFORMAT format)
{
    std::vector<uint8_t> reduced;
    // The data may be replaced by a reduced copy; reduced stays in scope for both creation
    // attempts below.
    if (request.sizeLevel && DropDdsMipLevels(data, size, request.sizeLevel, reduced)) {
        data = reduced.data();
        size = uint32_t(reduced.size());
    }
    CComHolder<IDirect3DTexture9> texture;
    HRESULT hr = CreateTextureFromFile(device, data, size, request.width, request.height, mipLevels, format, texture);
    if (SUCCEEDED(hr)) {
        CountLoadedTexture(texture.Get());
        return texture;
    }
    LogPrint("Error loading texture %s: %s\n", request.name.c_str(), DXGetErrorString(hr));
    // Only large requests are retried: a failed 4096 × 1024 is tried again at 2048 × 512, while
    // 1024 × 1024 or 0 (the file's size) is not.
    if (request.width < kRetrySize && request.height < kRetrySize)
        return texture;
    hr = CreateTextureFromFile(device, data, size, request.width / 2, request.height / 2, mipLevels, format, texture);
    LogPrint("Trying to load half sized texture: %s\n", SUCCEEDED(hr) ? "SUCCEEDED" : "FAILED");
    if (SUCCEEDED(hr))
        CountLoadedTexture(texture.Get());
    else
        LogPrint("Error: %s\n", DXGetErrorString(hr));
    return texture;
}

CComHolder<IDirect3DBaseTexture9> Map::CreateColourTexture(IDirect3DDevice9* device, const void* data, uint32_t size,
                                                           const TextureRequest& request, const CColourRule& rule)
{
    // D3DFMT_UNKNOWN makes D3DX keep the file's format; otherwise ChooseTextureFormat picks one
    // for the rule.
    const D3DFORMAT format = rule.keepFileFormat ? D3DFMT_UNKNOWN : ChooseTextureFormat(device, rule.formatRule);
    CComHolder<IDirect3DTexture9> texture =
        CreateTexture(device, data, size, request, s_MipLevels[rule.mipGroup], format);
    // Alpha is built only for files without an alpha channel of their own, judged by the
    // case-sensitive extension. The threshold variant also needs bit 0 of the address-mode bits.
    if (rule.alphaStep != CColourRule::kAlphaKept && !CarriesOwnAlpha(Extension(request.name)))
        DeriveAlphaFromColour(texture.Get(),
                              rule.alphaStep == CColourRule::kAlphaFromColourThresholdBit && (m_AddressModeBits & 1));
    return AsBase(std::move(texture));
}

// ---- Frames ----

int Map::GetFrameIndex()
{
    // A fixed frame of 0 or more overrides the clock.
    if (m_FixedFrame > -1)
        return m_FixedFrame;
    // A rate that is not positive, NaN included, or an empty list shows frame 0.
    if (!(m_FrameRate > 0.0f) || m_Frames.empty())
        return 0;
    // Rate 10 with the clock at 2.35 s and offset 0 gives 23.5, which is frame 23, or index 3 with
    // 5 frames.
    const double position = double(m_FrameRate) * m_FrameClock.GetTime() + double(m_FrameOffset);
    // Truncated toward zero and taken as unsigned: a clock set before 0 counts down from the top.
    const uint32_t frame = uint32_t(int64_t(position));
    return int(frame % m_Frames.size());
}

void Map::SetFrameRate(float rate)
{
    // Restarts the animation from frame 0 at the new rate.
    m_FrameOffset = 0.0f;
    m_FrameClock.SetTime(0.0f);
    m_FrameRate = rate;
}

void Map::ChangeFrameRate(float rate)
{
    // Folds the frames shown so far into the offset so the current frame carries on: 1.5 s at rate
    // 10 adds 15 before the new rate starts from clock 0.
    m_FrameOffset += float(m_FrameRate * m_FrameClock.GetTime());
    m_FrameClock.SetTime(0.0f);
    m_FrameRate = rate;
}

// The clock is set to minus the given seconds, so the position stays below zero until that much
// time has passed.
void Map::SetFrameTime(float seconds) { m_FrameClock.SetTime(-seconds); }

void Map::AddFrame(IDirect3DBaseTexture9* texture)
{
    m_Frames.push_back(texture);
    m_Changed = true;
}

void Map::ClearFrames()
{
    m_Frames.clear();
    m_Changed = true;
}

IDirect3DBaseTexture9* Map::GetCurrentTexture()
{
    const int index = GetFrameIndex();
    // A fixed frame beyond the list gives null rather than reading past it.
    return index >= 0 && size_t(index) < m_Frames.size() ? m_Frames[index] : nullptr;
}

DWORD Map::GetTransformFlags() const
{
    // D3DTTFF_COUNT2 applies the transform to two texture coordinates.
    return HasUVTransform() ? D3DTTFF_COUNT2 : D3DTTFF_DISABLE;
}

bool Map::TakeChanged()
{
    // An animated map with frames reports a change on every call and leaves m_Changed as it is.
    if ((m_FrameRate > 0.0f || m_FixedFrame >= 0) && !m_Frames.empty())
        return true;
    const bool changed = m_Changed;
    m_Changed = false;
    return changed;
}

void Map::SetAddressModes(DWORD u, DWORD v)
{
    m_AddressU = u;
    m_AddressV = v;
    m_Changed = true;
}

void Map::ResetTexCoordIndex()
{
    m_TexCoordIndex = 0;
    m_Changed = true;
}

// ---- UV animation ----

void Map::SetUVAnimation(const UVAnimation& animation, float startTime)
{
    // Restarts the UV clock at startTime and resets the matrix to identity until the next update.
    m_UVAnimated = true;
    m_UVClock.SetTime(startTime);
    m_UVAnimation = animation;
    D3DXMatrixIdentity(&m_Transform);
    m_Changed = true;
}

void Map::SetNoiseAnimation(const NoiseAnimation& noise)
{
    // Unlike the other setters, this does not mark the map changed.
    m_NoiseSet = true;
    m_NoiseAnimation = noise;
}

void Map::UpdateTransform()
{
    if (!HasUVTransform())
        return;
    const UVAnimation& a = m_UVAnimation;
    const float t = float(m_UVClock.GetTime());
    // With rotationSpeed 0.5 at t = 2 the angle is 1 radian about z; the quaternion holds half of
    // it in z and w.
    const float angle = t * a.rotationSpeed;
    const D3DXVECTOR3 scaling(m_TextureScale.x * a.scaleU, m_TextureScale.y * a.scaleV, 0.0f);
    const D3DXVECTOR3 centre(a.rotationCentreU, a.rotationCentreV, 0.0f);
    const D3DXQUATERNION rotation(0.0f, 0.0f, std::sin(angle / 2), std::cos(angle / 2));
    const D3DXVECTOR3 translation(m_TextureOffset.x + t * a.scrollSpeedU, m_TextureOffset.y + t * a.scrollSpeedV,
                                  0.0f);
    // Scales about the origin, rotates about the rotation centre, then moves by the offset plus
    // the distance scrolled.
    D3DXMatrixTransformation(&m_Transform, nullptr, nullptr, &scaling, &centre, &rotation, &translation);
    // Two-component coordinates enter the texture transform as (u, v, 1): the move goes in the
    // third row.
    m_Transform._31 = m_Transform._41;
    m_Transform._32 = m_Transform._42;
    m_Changed = true;
}

// ---- Colour and alpha maps ----

CComHolder<IDirect3DBaseTexture9> DiffuseMap::LoadCheckedTexture(IDirect3DDevice9* device, const void* data,
                                                                 uint32_t size, const TextureRequest& request)
{
    const std::string extension = Extension(request.name);
    // Only lower-case .png and .tga count as carrying alpha here; any other file gets the opaque
    // format rule.
    const bool withAlpha = extension == ".png" || extension == ".tga";
    // Only a lower-case .dds keeps its file format, and diffuse maps always keep their alpha.
    const CColourRule rule = {extension == ".dds", withAlpha ? kFormatRuleAlpha : kFormatRuleOpaque,
                              kMipGroupDiffuse, CColourRule::kAlphaKept};
    return CreateColourTexture(device, data, size, request, rule);
}

CComHolder<IDirect3DBaseTexture9> DiffuseAlphaMap::LoadCheckedTexture(IDirect3DDevice9* device, const void* data,
                                                                      uint32_t size, const TextureRequest& request)
{
    // Here the DDS test ignores case, and alpha is built from colour with the optional threshold
    // bit.
    const CColourRule rule = {EndsWithDdsIgnoringCase(request.name), kFormatRuleDiffuseAlpha, kMipGroupDiffuseAlpha,
                              CColourRule::kAlphaFromColourThresholdBit};
    return CreateColourTexture(device, data, size, request, rule);
}

CComHolder<IDirect3DBaseTexture9> LightMap::LoadCheckedTexture(IDirect3DDevice9* device, const void* data,
                                                               uint32_t size, const TextureRequest& request)
{
    // Light maps keep their alpha and use their own format rule and mip group.
    const CColourRule rule = {Extension(request.name) == ".dds", kFormatRuleLight, kMipGroupLight,
                              CColourRule::kAlphaKept};
    return CreateColourTexture(device, data, size, request, rule);
}

CComHolder<IDirect3DBaseTexture9> AlphaMap::LoadCheckedTexture(IDirect3DDevice9* device, const void* data,
                                                               uint32_t size, const TextureRequest& request)
{
    // Alpha maps build alpha from colour without the threshold variant.
    const CColourRule rule = {EndsWithDdsIgnoringCase(request.name), kFormatRuleAlpha, kMipGroupAlpha,
                              CColourRule::kAlphaFromColour};
    return CreateColourTexture(device, data, size, request, rule);
}

void DiffuseAlphaMap::LoadFromDiffuse(const ScenePack::TextureMap& alphaTextureMap, const TextureImageMap& images,
                                      CTextureCache& cache, const DiffuseMap* diffuseMap)
{
    // Without a diffuse map, the alpha map loads under its plain names.
    if (!diffuseMap) {
        Load(alphaTextureMap, images, cache);
        return;
    }
    // The diffuse map's name becomes the prefix, so the combined texture is cached apart from the
    // plain alpha file.
    Load(alphaTextureMap, images, cache, diffuseMap->GetName());
    // A combined texture found in the cache has its colours already.
    if (IsFreshlyLoaded())
        CombineWithDiffuse(*diffuseMap);
}

void DiffuseAlphaMap::CombineWithDiffuse(const DiffuseMap& diffuseMap)
{
    const size_t count = GetFrameCount();
    // Nothing is combined, and nothing logged, unless both maps have the same non-zero number of
    // frames.
    if (count == 0 || count != diffuseMap.GetFrameCount())
        return;
    for (size_t i = 0; i < count; ++i) {
        IDirect3DTexture9* own = AsTexture(GetFrame(i));
        IDirect3DTexture9* diffuse = AsTexture(diffuseMap.GetFrame(i));
        DWORD ownLevels = 0, diffuseLevels = 0;
        // Zeroed values mean a frame that is not a 2D texture counts as matching in levels and
        // size, so only the names line is logged for it.
        D3DSURFACE_DESC ownDesc = {}, diffuseDesc = {};
        if (own && diffuse) {
            ownLevels = own->GetLevelCount();
            diffuseLevels = diffuse->GetLevelCount();
            own->GetLevelDesc(0, &ownDesc);
            diffuse->GetLevelDesc(0, &diffuseDesc);
        }
        const bool sameLevels = ownLevels == diffuseLevels;
        const bool sameSize = ownDesc.Width == diffuseDesc.Width && ownDesc.Height == diffuseDesc.Height;
        // Textures that do not match are left with their own colours rather than half copied.
        if (own && diffuse && sameLevels && sameSize && TextureChannelCopy(own, diffuse))
            continue;
        // Each failing frame logs both names and then whichever mismatches apply, all on one line.
        LogPrint("Can't combine two textures: '%s' and '%s'. ", GetName().c_str(), diffuseMap.GetName().c_str());
        if (!sameLevels)
            LogPrint("There are have different mipmap levels: %u and %u. ", unsigned(ownLevels),
                     unsigned(diffuseLevels));
        if (!sameSize)
            LogPrint("There are have different sizes: (%u, %u) and (%u, %u).", ownDesc.Width, ownDesc.Height,
                     diffuseDesc.Width, diffuseDesc.Height);
        LogPrint("\n");
    }
}
