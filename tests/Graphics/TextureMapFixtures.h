#pragma once
// Image files made in the test (BMP, PNG and JPG through D3DX; DDS written byte by byte), a
// storage folder of them, a device that refuses large textures, the application's texture size rule, a camera with a
// fixed view, and scene texture maps.
#include "ForwardingDevice.h"
#include "StorageTestSupport.h"
#include "TestDevice.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Graphics/EnvironmentMap.h"
#include "Engine/Graphics/TexMap.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Utils/ComHolder.h"
#include "Engine/Utils/Timer.h"

#include "Engine/ScenePack/Scene.pb.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// ---- Image files ----

using PixelFunction = std::function<uint32_t(unsigned x, unsigned y)>;

// An A8R8G8B8 picture saved as a BMP, PNG or JPG file by D3DX.
inline std::string MakeImageFile(IDirect3DDevice9* device, D3DXIMAGE_FILEFORMAT format, unsigned width,
                                 unsigned height, const PixelFunction& pixel)
{
    CComHolder<IDirect3DSurface9> surface;
    if (FAILED(device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   surface.Receive(), nullptr)))
        return {};
    D3DLOCKED_RECT locked;
    surface->LockRect(&locked, nullptr, 0);
    for (unsigned y = 0; y < height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
        for (unsigned x = 0; x < width; ++x)
            row[x] = pixel(x, y);
    }
    surface->UnlockRect();
    CComHolder<ID3DXBuffer> buffer;
    if (FAILED(D3DXSaveSurfaceToFileInMemory(buffer.Receive(), format, surface.Get(), nullptr, nullptr)))
        return {};
    return std::string(static_cast<const char*>(buffer->GetBufferPointer()), buffer->GetBufferSize());
}

inline std::string MakeImageFile(IDirect3DDevice9* device, D3DXIMAGE_FILEFORMAT format, unsigned width,
                                 unsigned height, uint32_t colour)
{
    return MakeImageFile(device, format, width, height, [colour](unsigned, unsigned) { return colour; });
}

// ---- DDS files ----

// The 16-bit 5:6:5 form of an X8R8G8B8 colour, as DXT blocks store their end points.
inline uint16_t To565(uint32_t colour)
{
    return uint16_t(((colour >> 19) & 0x1F) << 11 | ((colour >> 10) & 0x3F) << 5 | ((colour >> 3) & 0x1F));
}

class CDdsWriter {
public:
    static constexpr uint32_t kHeaderSize = 128;

    // A header for a texture of the given size and level count; fourCC "DXT1", "DXT5" or
    // empty for A8R8G8B8; cube adds all six faces.
    CDdsWriter(unsigned width, unsigned height, unsigned levels, const char* fourCC, bool cube = false)
    {
        m_Bytes.assign(kHeaderSize, '\0');
        std::memcpy(&m_Bytes[0], "DDS ", 4);
        Put(4, 124);
        Put(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000); // caps, height, width, pixel format, mip count
        Put(12, height);
        Put(16, width);
        Put(28, levels);
        Put(76, 32);
        if (*fourCC) {
            Put(80, 0x4);
            std::memcpy(&m_Bytes[84], fourCC, 4);
        } else {
            Put(80, 0x41); // RGB with alpha
            Put(88, 32);
            Put(92, 0x00FF0000);
            Put(96, 0x0000FF00);
            Put(100, 0x000000FF);
            Put(104, 0xFF000000);
        }
        Put(108, 0x1000 | (levels > 1 ? 0x400008 : 0) | (cube ? 0x8 : 0));
        if (cube)
            Put(112, 0x200 | 0xFC00);
    }

    // One level of solid colour: DXT blocks with both end points the colour, or plain pixels.
    void AddSolidLevel(unsigned width, unsigned height, uint32_t colour)
    {
        const bool dxt = m_Bytes[84] == 'D';
        if (!dxt) {
            for (unsigned i = 0; i < width * height; ++i)
                Append32(colour);
            return;
        }
        const bool dxt1 = m_Bytes[87] == '1';
        const unsigned blocks = ((width + 3) / 4) * ((height + 3) / 4);
        for (unsigned i = 0; i < blocks; ++i) {
            if (!dxt1) {
                m_Bytes += char(0xFF);
                m_Bytes += char(0xFF);
                m_Bytes.append(6, '\0');
            }
            const uint16_t c = To565(colour);
            Append16(c);
            Append16(c);
            Append32(0);
        }
    }

    // Every level from the top size down, level i of colour colours[i].
    void AddSolidChain(unsigned width, unsigned height, const std::vector<uint32_t>& colours)
    {
        for (uint32_t colour : colours) {
            AddSolidLevel(width, height, colour);
            width = width > 1 ? width / 2 : 1;
            height = height > 1 ? height / 2 : 1;
        }
    }

    const std::string& Bytes() const { return m_Bytes; }

private:
    void Put(size_t offset, uint32_t value) { std::memcpy(&m_Bytes[offset], &value, 4); }
    void Append16(uint16_t value) { m_Bytes.append(reinterpret_cast<const char*>(&value), 2); }
    void Append32(uint32_t value) { m_Bytes.append(reinterpret_cast<const char*>(&value), 4); }

    std::string m_Bytes;
};

inline uint32_t ReadDdsField(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Colours of a level chain that tell the levels apart.
inline std::vector<uint32_t> LevelColours(unsigned levels)
{
    std::vector<uint32_t> colours;
    for (unsigned i = 0; i < levels; ++i)
        colours.push_back(0xFF000000 | (i * 24) << 16 | (255 - i * 24) << 8 | 0x40);
    return colours;
}

// ---- Reading textures back ----

// The first pixel of locked bits as a 32-bit value: 16-bit pixels as they are, DXT blocks
// by their first end point.
inline uint32_t DecodeFirstPixel(const void* bits, D3DFORMAT format)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(bits);
    uint32_t pixel = 0;
    if (format == D3DFMT_DXT1 || format == D3DFMT_DXT5) {
        uint16_t c;
        std::memcpy(&c, bytes + (format == D3DFMT_DXT5 ? 8 : 0), 2);
        pixel = 0xFF000000 | ((c >> 11) & 0x1F) << 19 | ((c >> 5) & 0x3F) << 10 | (c & 0x1F) << 3;
    } else if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
        std::memcpy(&pixel, bytes, 4);
    } else if (format == D3DFMT_A4R4G4B4 || format == D3DFMT_R5G6B5) {
        std::memcpy(&pixel, bytes, 2);
    }
    return pixel;
}

inline uint32_t FirstPixel(IDirect3DTexture9* texture, UINT level = 0)
{
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    if (!texture || FAILED(texture->GetLevelDesc(level, &desc)) ||
        FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)))
        return 0xDEADBEEF;
    const uint32_t pixel = DecodeFirstPixel(locked.pBits, desc.Format);
    texture->UnlockRect(level);
    return pixel;
}

inline uint32_t FirstFacePixel(IDirect3DCubeTexture9* cube, unsigned face)
{
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    if (!cube || FAILED(cube->GetLevelDesc(0, &desc)) ||
        FAILED(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, D3DLOCK_READONLY)))
        return 0xDEADBEEF;
    const uint32_t pixel = DecodeFirstPixel(locked.pBits, desc.Format);
    cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    return pixel;
}

inline IDirect3DTexture9* AsTexture(IDirect3DBaseTexture9* texture)
{
    return texture && texture->GetType() == D3DRTYPE_TEXTURE ? static_cast<IDirect3DTexture9*>(texture) : nullptr;
}

inline D3DSURFACE_DESC TopLevel(IDirect3DBaseTexture9* texture)
{
    D3DSURFACE_DESC desc = {};
    if (IDirect3DTexture9* plain = AsTexture(texture))
        plain->GetLevelDesc(0, &desc);
    return desc;
}

// Whether two X8R8G8B8 colours agree channel by channel within a tolerance (JPG, 5:6:5).
inline bool NearColour(uint32_t a, uint32_t b, int tolerance = 12)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

inline bool IsIdentity(D3DXMATRIX matrix) { return D3DXMatrixIsIdentity(&matrix); }

// An object's reference count, unchanged by asking.
inline ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// ---- Stand-ins ----

// The application's size rule: halves both sizes unless the user chose high-quality textures.
class CApplicationSizeModifier : public Map::CTextureSizeModifier {
public:
    bool highQuality = false;
    std::vector<std::string> askedNames;

    void ModifyTextureSize(const std::string& name, unsigned& width, unsigned& height) override
    {
        askedNames.push_back(name);
        if (!highQuality) {
            width /= 2;
            height /= 2;
        }
    }
};

// A camera whose view is set by the test; counts its view updates.
class CFixedViewCamera : public IMapCamera {
public:
    explicit CFixedViewCamera(const D3DXMATRIX& view) : m_View(view) {}
    void UpdateView() override { ++updates; }
    const D3DXMATRIX& GetViewMatrix() const override { return m_View; }
    D3DXVECTOR3 GetWorldPosition() const override { return D3DXVECTOR3(0, 0, 0); }
    int updates = 0;

private:
    D3DXMATRIX m_View;
};

// The device refuses textures from a size on, as a device short of memory would; and counts
// the cube textures made.
class CLimitedDevice : public CForwardingDevice {
public:
    using CForwardingDevice::CForwardingDevice;
    UINT refuseFromWidth = 0; // 0: refuse nothing
    UINT refuseFromHeight = 0;
    bool refuseCubes = false;

    HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override
    {
        if ((refuseFromWidth && width >= refuseFromWidth) || (refuseFromHeight && height >= refuseFromHeight))
            return E_OUTOFMEMORY;
        return CForwardingDevice::CreateTexture(width, height, levels, usage, format, pool, texture, shared);
    }
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DCubeTexture9** texture, HANDLE* shared) override
    {
        if (refuseCubes)
            return E_OUTOFMEMORY;
        return CForwardingDevice::CreateCubeTexture(edge, levels, usage, format, pool, texture, shared);
    }
};

// A folder of texture files at the front of the main storage while it lives.
class CMountedFolder {
public:
    explicit CMountedFolder(const std::string& name) : m_Folder(name)
    {
        m_Storage.SetPath(m_Folder.Path());
        Storage::CMainStorage::GetInstance()->AddStorage(&m_Storage, true);
    }
    ~CMountedFolder() { Storage::CMainStorage::GetInstance()->RemoveStorage(&m_Storage); }
    void Write(const std::string& name, const std::string& bytes) const { m_Folder.Write(name, bytes); }
    std::string PathOf(const std::string& name) const { return m_Folder.Path() + "\\" + name; }

private:
    CTestFolder m_Folder;
    Storage::CDiskStorage m_Storage;
};

// ---- Scene texture maps ----

inline ScenePack::TextureMap MakeTextureMap(const std::vector<std::string>& names, int width, int height,
                                            int addressModes = 0, int channel = 0)
{
    ScenePack::TextureMap map;
    map.set_typename_("Diffuse");
    map.set_addressmodes(addressModes);
    map.set_texcoordchannel(channel);
    map.set_width(width);
    map.set_height(height);
    for (const std::string& name : names)
        map.add_texture(name);
    return map;
}

// A real device through a device that can refuse textures, handed to the device state
// manager; the embedded images of a scene; the frame clock in testing mode.
class TextureMapFixture : public testing::Test {
protected:
    // The testing clock is on before any map of a test exists: maps take their clocks' base
    // when they are built.
    TextureMapFixture()
    {
        g_TestingClock = 1;
        GetGlobalTimer()->SetTime(0.0f);
    }
    ~TextureMapFixture() override { g_TestingClock = 0; }

    void SetUp() override
    {
        ASSERT_TRUE(m_TestDevice.IsValid());
        DeviceStateManager::GetInstance()->SetDevice(&m_Device);
    }

    void TearDown() override
    {
        Map::SetTextureSizeModifier(nullptr);
        for (int group = 0; group < Map::kMipGroupCount; ++group)
            Map::SetMipLevelCount(Map::EMipGroup(group), 1);
        DeviceStateManager::GetInstance()->SetDevice(nullptr);
    }

    // Embeds an image in the scene under the name.
    void AddImage(const std::string& name, const std::string& bytes)
    {
        ScenePack::TextureImage& image = m_ImageMessages.emplace_back();
        image.set_name(name);
        image.set_data(bytes);
        m_Images.clear();
        for (const ScenePack::TextureImage& message : m_ImageMessages)
            m_Images[message.name()] = &message;
    }

    std::string Solid(D3DXIMAGE_FILEFORMAT format, unsigned width, unsigned height, uint32_t colour)
    {
        return MakeImageFile(m_TestDevice.Device(), format, width, height, colour);
    }

    void AdvanceClock(float seconds) { GetGlobalTimer()->SetTime(float(GetGlobalTimer()->GetTime()) + seconds); }

    CTestDevice m_TestDevice;
    CLimitedDevice m_Device{m_TestDevice.Device()};
    std::deque<ScenePack::TextureImage> m_ImageMessages;
    TextureImageMap m_Images;
};
