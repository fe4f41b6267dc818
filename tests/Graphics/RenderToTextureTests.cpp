// Render targets on the real device: rendering into the texture, the device's own target put
// back, re-creation after a reset, the size rules reached through the capabilities the device
// reports, and the managed textures and texture byte total.
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "ForwardingDevice.h"
#include "TestDevice.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// AddRef followed by Release returns the count as it was, leaving it unchanged, so the count can
// be read at any point.
ULONG ReferenceCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

std::string LogSince(size_t start) { return g_Log.GetText().substr(start); }

// The device answers as the real one, except for the capabilities and texture creation a
// test changes.
class CAdjustableDevice : public CForwardingDevice {
public:
    using CForwardingDevice::CForwardingDevice;

    // OR'd into the real TextureCaps, so a test can add a requirement such as D3DPTEXTURECAPS_POW2
    // but never remove one.
    DWORD addTextureCaps = 0;
    DWORD maxTextureWidth = 0; // 0: the device's own
    // When set, CreateTexture fails with E_OUTOFMEMORY before reaching the real device, leaving
    // the out pointer as the caller gave it.
    bool failTextures = false;

    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override
    {
        // The real device's result is returned, so a failing query still fails after the fields
        // are changed.
        HRESULT hr = CForwardingDevice::GetDeviceCaps(caps);
        caps->TextureCaps |= addTextureCaps;
        if (maxTextureWidth)
            caps->MaxTextureWidth = maxTextureWidth;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override
    {
        if (failTextures)
            return E_OUTOFMEMORY;
        return CForwardingDevice::CreateTexture(width, height, levels, usage, format, pool, texture, shared);
    }
};

// Takes a reference to the device's render target 0 and depth surface and copies its viewport,
// giving the references back on destruction; a device with no depth surface leaves that pointer
// null.
struct DeviceTargets {
    IDirect3DSurface9* renderTarget = nullptr;
    IDirect3DSurface9* depthSurface = nullptr;
    D3DVIEWPORT9 viewport = {};

    explicit DeviceTargets(IDirect3DDevice9* device)
    {
        device->GetRenderTarget(0, &renderTarget);
        device->GetDepthStencilSurface(&depthSurface);
        device->GetViewport(&viewport);
    }
    ~DeviceTargets()
    {
        if (renderTarget)
            renderTarget->Release();
        if (depthSurface)
            depthSurface->Release();
    }
};

bool SameViewport(const D3DVIEWPORT9& a, const D3DVIEWPORT9& b)
{
    return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height && a.MinZ == b.MinZ &&
           a.MaxZ == b.MaxZ;
}

// Laid out as D3DFVF_XYZRHW | D3DFVF_DIFFUSE expects: a pre-transformed position with rhw, then a
// colour, so coordinates are in pixels.
struct CScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// A screen-space rectangle in one colour, drawn through the state manager's states.
void DrawRectangle(IDirect3DDevice9* device, float left, float top, float right, float bottom, D3DCOLOR colour)
{
    // States go through the manager so its cached values match the device; lighting, culling and
    // depth are off so the rectangle shows whatever its winding and depth, and stage 0 outputs the
    // vertex colour alone.
    DeviceStateManager* manager = DeviceStateManager::GetInstance();
    manager->SetRenderState(D3DRS_LIGHTING, FALSE);
    manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    manager->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    manager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    manager->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    const CScreenVertex quad[] = {
        {left, top, 0.5f, 1.0f, colour},
        {right, top, 0.5f, 1.0f, colour},
        {left, bottom, 0.5f, 1.0f, colour},
        {right, bottom, 0.5f, 1.0f, colour},
    };
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->BeginScene();
    // Four vertices in a strip make the two triangles covering the rectangle.
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CScreenVertex));
    device->EndScene();
}

// The level-0 pixels of a render-target texture as X8R8G8B8 values.
std::vector<uint32_t> ReadTexture(IDirect3DDevice9* device, IDirect3DTexture9* texture, UINT& width)
{
    // A render-target texture sits in the default pool and cannot be locked, so level 0 is copied
    // to a system-memory surface through GetRenderTargetData and read there. The top byte is
    // masked off because X8R8G8B8 leaves it unused; any failure returns an empty vector.
    std::vector<uint32_t> pixels;
    D3DSURFACE_DESC description;
    texture->GetLevelDesc(0, &description);
    width = description.Width;
    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* copy = nullptr;
    if (SUCCEEDED(texture->GetSurfaceLevel(0, &level)) &&
        SUCCEEDED(device->CreateOffscreenPlainSurface(description.Width, description.Height, description.Format,
                                                      D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(level, copy))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            // Rows start at locked.Pitch steps; the result is packed as y * width + x, with width
            // handed back for indexing.
            for (UINT y = 0; y < description.Height; ++y)
                for (UINT x = 0; x < description.Width; ++x)
                    pixels.push_back(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                       y * locked.Pitch)[x] &
                                     0x00FFFFFF);
            copy->UnlockRect();
        }
    }
    if (copy)
        copy->Release();
    if (level)
        level->Release();
    return pixels;
}

// Registers the fixture's device with the state manager and records its reference count; TearDown
// empties the depth surface cache and then requires the count to be back where SetUp found it.
class RenderTargets : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Device.IsValid());
        DeviceStateManager::GetInstance()->SetDevice(m_Device.Device());
        m_DeviceReferences = ReferenceCount(m_Device.Device());
    }
    void TearDown() override
    {
        CRenderToTexture::ClearDepthSurfaceCache();
        EXPECT_EQ(ReferenceCount(m_Device.Device()), m_DeviceReferences) << "every reference given back";
    }

    // Present parameters of swap chain 0, as ResetDevice needs them; all zero if the swap chain
    // cannot be had.
    D3DPRESENT_PARAMETERS PresentParameters()
    {
        D3DPRESENT_PARAMETERS parameters = {};
        IDirect3DSwapChain9* swapChain = nullptr;
        if (SUCCEEDED(m_Device.Device()->GetSwapChain(0, &swapChain))) {
            swapChain->GetPresentParameters(&parameters);
            swapChain->Release();
        }
        return parameters;
    }

    CTestDevice m_Device{320, 200};
    ULONG m_DeviceReferences = 0;
};

} // namespace

TEST_F(RenderTargets, RendersIntoTheTextureAndPutsTheDeviceBack)
{
    IDirect3DDevice9* device = m_Device.Device();
    {
        CRenderToTexture target;
        // Init without a size takes the 320 x 200 back buffer's size, as the checks below show.
        ASSERT_EQ(target.Init(device), S_OK);
        EXPECT_TRUE(target.IsReady());
        EXPECT_EQ(target.GetWidth(), 320u);
        EXPECT_EQ(target.GetHeight(), 200u);
        EXPECT_EQ(target.GetFormat(), D3DFMT_X8R8G8B8);

        DeviceTargets before(device);
        // Counted before BeginRender so the check after EndRender shows that the saved back buffer
        // reference was given back.
        const ULONG targetReferences = ReferenceCount(before.renderTarget);
        target.SetClearColor(0.5f, 0.25f, 1.0f, 1.0f);
        ASSERT_EQ(target.BeginRender(), S_OK);
        {
            DeviceTargets inside(device);
            EXPECT_NE(inside.renderTarget, before.renderTarget);
            // With no depth surface of its own the target leaves the device without one while it
            // renders.
            EXPECT_EQ(inside.depthSurface, nullptr) << "no depth surface without an own one";
            EXPECT_EQ(inside.viewport.Width, 320u);
        }
        DrawRectangle(device, 10, 20, 50, 60, D3DCOLOR_XRGB(0, 255, 0));
        ASSERT_EQ(target.EndRender(), S_OK);

        EXPECT_EQ(ReferenceCount(before.renderTarget), targetReferences) << "saved surfaces released";
        DeviceTargets after(device);
        EXPECT_EQ(after.renderTarget, before.renderTarget);
        EXPECT_EQ(after.depthSurface, before.depthSurface);
        EXPECT_TRUE(SameViewport(after.viewport, before.viewport));

        UINT width = 0;
        const std::vector<uint32_t> pixels = ReadTexture(device, target.GetTexture(), width);
        ASSERT_EQ(pixels.size(), 320u * 200u);
        // The clear colour 0.5, 0.25, 1.0 reads back as 0x80, 0x40, 0xFF.
        EXPECT_EQ(pixels[0], 0x8040FFu) << "clear colour, 0.5 as 128";
        // (30, 30) lies inside the rectangle from (10, 20) to (50, 60).
        EXPECT_EQ(pixels[30 * width + 30], 0x00FF00u) << "drawn rectangle";
        EXPECT_EQ(pixels[199 * width + 319], 0x8040FFu);
        // The back buffer still reads 0, so everything went into the texture.
        EXPECT_EQ(m_Device.ReadBackBuffer()[0], 0u) << "the back buffer was not drawn into";
    }
}

TEST_F(RenderTargets, CreatedAgainAfterAResetWithReferencesGivenBack)
{
    IDirect3DDevice9* device = m_Device.Device();
    DeviceStateManager* manager = DeviceStateManager::GetInstance();
    CRenderToTexture target;
    ASSERT_EQ(target.Init(device), S_OK);
    ASSERT_EQ(target.BeginRender(), S_OK);
    ASSERT_EQ(target.EndRender(), S_OK);

    D3DPRESENT_PARAMETERS parameters = PresentParameters();
    const uint32_t createdBefore = manager->GetCreatedTextureMemory();
    // The reset goes through the manager; the log below shows the target making its texture again
    // at the next BeginRender.
    ASSERT_TRUE(manager->ResetDevice(&parameters));
    EXPECT_TRUE(target.IsReady()) << "a device loss keeps the target ready";

    const size_t logStart = g_Log.GetText().size();
    target.SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_EQ(target.BeginRender(), S_OK);
    DrawRectangle(device, 0, 0, 4, 4, D3DCOLOR_XRGB(255, 255, 255));
    ASSERT_EQ(target.EndRender(), S_OK);
    EXPECT_NE(LogSince(logStart).find(" RenderToTexture: Creating render target 320 x 200 x D3DFMT_X8R8G8B8... real "
                                      "params 320 x 200\n"),
              std::string::npos)
        << LogSince(logStart);
    // The new texture adds 320 x 200 x 4 = 256000 bytes to the manager's created-texture total.
    EXPECT_EQ(manager->GetCreatedTextureMemory(), createdBefore + 320u * 200u * 4u);
    UINT width = 0;
    const std::vector<uint32_t> pixels = ReadTexture(device, target.GetTexture(), width);
    ASSERT_FALSE(pixels.empty());
    // Pixel 0 lies in the white 4 x 4 rectangle; (10, 10) keeps the black clear colour.
    EXPECT_EQ(pixels[0], 0xFFFFFFu);
    EXPECT_EQ(pixels[10 * width + 10], 0u);
}

TEST_F(RenderTargets, FailedRecreationIsReportedInsteadOfUsed)
{
    // The target talks to the wrapper, so texture creation can be made to fail while AddRef and
    // Release calls are counted.
    CAdjustableDevice adjustable(m_Device.Device());
    {
        CRenderToTexture target;
        ASSERT_EQ(target.Init(&adjustable), S_OK);
        // After the loss the next BeginRender must make its texture again, which failTextures
        // makes fail.
        DeviceStateManager::GetInstance()->NotifyLostDevice();
        adjustable.failTextures = true;
        DeviceTargets before(m_Device.Device());
        const size_t logStart = g_Log.GetText().size();
        // The creation error comes back from BeginRender and is logged, the target stops being
        // ready, and the device keeps its own render target.
        EXPECT_EQ(target.BeginRender(), E_OUTOFMEMORY);
        EXPECT_NE(LogSince(logStart).find("Error in src\\Graphics\\RenderToTexture, line 559\n"), std::string::npos);
        EXPECT_FALSE(target.IsReady());
        DeviceTargets after(m_Device.Device());
        EXPECT_EQ(after.renderTarget, before.renderTarget);
        // Once not ready, EndRender, BeginRender and Clear all give E_FAIL until Init runs again.
        EXPECT_EQ(target.EndRender(), E_FAIL);
        EXPECT_EQ(target.BeginRender(), E_FAIL) << "not ready until Init runs again";
        EXPECT_EQ(target.Clear(), E_FAIL);
    }
    // Every AddRef the target made through the wrapper was matched by a Release.
    EXPECT_EQ(adjustable.Calls(CForwardingDevice::kAddRef), adjustable.Calls(CForwardingDevice::kRelease));

    // A target whose Init fails gives its device reference back too.
    {
        CRenderToTexture target;
        // failTextures is still set, so Init itself fails.
        EXPECT_EQ(target.Init(&adjustable), E_OUTOFMEMORY);
        EXPECT_FALSE(target.IsReady());
        EXPECT_EQ(target.BeginRender(), E_FAIL);
    }
    EXPECT_EQ(adjustable.Calls(CForwardingDevice::kAddRef), adjustable.Calls(CForwardingDevice::kRelease));
}

TEST_F(RenderTargets, SizesFollowTheCapabilitiesTheDeviceReports)
{
    CTestDevice wide(1280, 720);
    ASSERT_TRUE(wide.IsValid());
    CAdjustableDevice adjustable(wide.Device());
    struct CCase {
        const char* name;
        DWORD textureCaps;
        UINT width, height;
    };
    // Without the power-of-two cap 1280 x 720 is kept; with it each side comes down to a power of
    // two, 1280 to 1024 and 720 to 512.
    for (const CCase& c : {CCase{"no power-of-two need", 0, 1280, 720},
                          CCase{"powers of two", D3DPTEXTURECAPS_POW2, 1024, 512}}) {
        SCOPED_TRACE(c.name);
        adjustable.addTextureCaps = c.textureCaps;
        CRenderToTexture target;
        // Sizes of 0 take the back buffer's 1280 x 720.
        ASSERT_EQ(target.Init(&adjustable, 0, 0), S_OK);
        EXPECT_EQ(target.GetWidth(), c.width);
        EXPECT_EQ(target.GetHeight(), c.height);
        EXPECT_EQ(target.GetViewport().Width, c.width);
        EXPECT_EQ(target.GetViewport().Height, c.height);
        D3DSURFACE_DESC level;
        target.GetTexture()->GetLevelDesc(0, &level);
        EXPECT_EQ(level.Width, c.width);
        EXPECT_EQ(level.Height, c.height);
    }
}

TEST_F(RenderTargets, SizeTheTextureCreationCannotMakeIsAdjusted)
{
    // D3DX clamps to the largest width the device reports; 400 rounds to 512, which it cannot
    // make either, so the target settles at 256.
    CAdjustableDevice adjustable(m_Device.Device());
    // The wrapper reports 256 as the widest texture the device can make.
    adjustable.maxTextureWidth = 256;
    CRenderToTexture target;
    const size_t logStart = g_Log.GetText().size();
    ASSERT_EQ(target.Init(&adjustable, 400, 64), S_OK);
    const std::string log = LogSince(logStart);
    EXPECT_NE(log.find(" RenderToTexture:  adjusting params to 512 x 64 x D3DFMT_X8R8G8B8... real params 512 x 64\n"),
              std::string::npos)
        << log;
    // The width settles at the reported 256 while the height of 64 stays.
    EXPECT_EQ(target.GetWidth(), 256u);
    EXPECT_EQ(target.GetHeight(), 64u);
}

TEST_F(RenderTargets, ConditionalTargetsLimitTheirSampler)
{
    CRenderTargetOptions options;
    // With conditional textures allowed, 300 x 100, neither side a power of two, is made as a
    // NONPOW2CONDITIONAL texture, as the log confirms.
    options.allowConditional = true;
    CRenderToTexture target;
    const size_t logStart = g_Log.GetText().size();
    ASSERT_EQ(target.Init(m_Device.Device(), 300, 100, options), S_OK);
    EXPECT_TRUE(target.IsConditional());
    EXPECT_NE(LogSince(logStart).find(" RenderToTexture: Creating render target (NONPOW2CONDITIONAL) 300 x 100 x "
                                      "D3DFMT_X8R8G8B8... real params 300 x 100\n"),
              std::string::npos);
    DeviceStateManager* manager = DeviceStateManager::GetInstance();
    // Wrapping on stage 2 is set first so the test can see ApplySamplerLimits turn it off.
    manager->SetRenderState(D3DRS_WRAP2, D3DWRAP_U);
    // The limits clamp U, V and W, set the min filter to none and clear the stage's wrap state.
    target.ApplySamplerLimits(2);
    EXPECT_EQ(manager->GetSamplerState(2, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_CLAMP));
    EXPECT_EQ(manager->GetSamplerState(2, D3DSAMP_ADDRESSW), DWORD(D3DTADDRESS_CLAMP));
    EXPECT_EQ(manager->GetSamplerState(2, D3DSAMP_MINFILTER), DWORD(D3DTEXF_NONE));
    EXPECT_EQ(manager->GetRenderState(D3DRS_WRAP2), 0u);
    DWORD onDevice = 1;
    // Read from the device itself, showing the manager passed the clamp through and did not only
    // cache it.
    m_Device.Device()->GetSamplerState(2, D3DSAMP_ADDRESSV, &onDevice);
    EXPECT_EQ(onDevice, DWORD(D3DTADDRESS_CLAMP));

    // Clear wipes what was drawn to transparent black.
    target.SetClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    ASSERT_EQ(target.BeginRender(), S_OK);
    DrawRectangle(m_Device.Device(), 0, 0, 300, 100, D3DCOLOR_XRGB(255, 0, 0));
    // The white colour set above is not what Clear uses: both corners read 0 afterwards.
    EXPECT_EQ(target.Clear(), D3D_OK);
    ASSERT_EQ(target.EndRender(), S_OK);
    UINT width = 0;
    const std::vector<uint32_t> pixels = ReadTexture(m_Device.Device(), target.GetTexture(), width);
    ASSERT_EQ(pixels.size(), 300u * 100u);
    EXPECT_EQ(pixels[0], 0u);
    EXPECT_EQ(pixels[99 * width + 299], 0u);

    // Power-of-two sizes need no conditional texture.
    CRenderToTexture square;
    ASSERT_EQ(square.Init(m_Device.Device(), 128, 64, options), S_OK);
    EXPECT_FALSE(square.IsConditional());
}

TEST_F(RenderTargets, OwnDepthSurfacesAreSharedAndDepthTested)
{
    IDirect3DDevice9* device = m_Device.Device();
    CRenderTargetOptions options;
    options.ownDepthSurface = true;
    CRenderToTexture first, second;
    // Two targets asking for the same 128 x 128 own depth surface share one; the second finds it
    // in the cache.
    ASSERT_EQ(first.Init(device, 128, 128, options), S_OK);
    const size_t logStart = g_Log.GetText().size();
    ASSERT_EQ(second.Init(device, 128, 128, options), S_OK);
    EXPECT_NE(LogSince(logStart).find("creating depth buffer 128 x 128 x D3DFMT_D24S8... found in cache\n"),
              std::string::npos)
        << LogSince(logStart);
    EXPECT_EQ(first.GetDepthSurface(), second.GetDepthSurface());

    DeviceTargets before(device);
    ASSERT_EQ(first.BeginRender(), S_OK);
    {
        DeviceTargets inside(device);
        // BeginRender puts the target's own depth surface on the device.
        EXPECT_EQ(inside.depthSurface, first.GetDepthSurface());
    }
    // A far rectangle behind a near one stays hidden where they overlap.
    DeviceStateManager* manager = DeviceStateManager::GetInstance();
    // The red rectangle is drawn with depth testing off, so only the two quads below are depth
    // tested.
    DrawRectangle(device, 0, 0, 64, 64, D3DCOLOR_XRGB(255, 0, 0));
    manager->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    manager->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    // The near quad at z 0.2 is drawn first; the far quad at 0.8 fails D3DCMP_LESS where they
    // overlap, from 32 to 64.
    CScreenVertex nearQuad[] = {{0, 0, 0.2f, 1, 0xFF0000FF}, {64, 0, 0.2f, 1, 0xFF0000FF},
                               {0, 64, 0.2f, 1, 0xFF0000FF}, {64, 64, 0.2f, 1, 0xFF0000FF}};
    CScreenVertex farQuad[] = {{32, 32, 0.8f, 1, 0xFFFFFF00}, {96, 32, 0.8f, 1, 0xFFFFFF00},
                              {32, 96, 0.8f, 1, 0xFFFFFF00}, {96, 96, 0.8f, 1, 0xFFFFFF00}};
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, nearQuad, sizeof(CScreenVertex));
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, farQuad, sizeof(CScreenVertex));
    device->EndScene();
    // Depth testing is turned off again in the manager, whose state outlives this test.
    manager->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    ASSERT_EQ(first.EndRender(), S_OK);
    DeviceTargets after(device);
    EXPECT_EQ(after.depthSurface, before.depthSurface);

    UINT width = 0;
    const std::vector<uint32_t> pixels = ReadTexture(device, first.GetTexture(), width);
    ASSERT_FALSE(pixels.empty());
    // (40, 40) is in the overlap and shows blue; (80, 80) is covered by the far quad alone and
    // shows yellow.
    EXPECT_EQ(pixels[40 * width + 40], 0x0000FFu) << "near rectangle in front";
    EXPECT_EQ(pixels[80 * width + 80], 0xFFFF00u) << "far rectangle where nothing is nearer";

    // A device loss empties the shared cache; each target acquires its surface again.
    DeviceStateManager::GetInstance()->NotifyLostDevice();
    ASSERT_EQ(first.BeginRender(), S_OK);
    ASSERT_EQ(first.EndRender(), S_OK);
    EXPECT_NE(first.GetDepthSurface(), nullptr);
}

TEST_F(RenderTargets, ManagedTexturesComeBackAfterADeviceLoss)
{
    // Built by new and owned through its reference count; the matching Release is the one below.
    CManagedTexture* managed = new CManagedTexture(64, 32);
    managed->AddRef();
    IDirect3DTexture9* texture = managed->GetTexture();
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC level;
    texture->GetLevelDesc(0, &level);
    EXPECT_EQ(level.Width, 64u);
    EXPECT_EQ(level.Height, 32u);
    // Made as a one-level X8R8G8B8 render target in the default pool, and a second GetTexture
    // returns the same object.
    EXPECT_EQ(level.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(level.Usage, DWORD(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(level.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    EXPECT_EQ(managed->GetTexture(), texture);

    D3DPRESENT_PARAMETERS parameters = PresentParameters();
    // After the reset GetTexture still yields a texture.
    ASSERT_TRUE(DeviceStateManager::GetInstance()->ResetDevice(&parameters));
    EXPECT_NE(managed->GetTexture(), nullptr);
    managed->Release(); // the last reference destroys it and leaves the device-object list
    DeviceStateManager::GetInstance()->NotifyLostDevice();
}

TEST_F(RenderTargets, TextureByteTotalCountsTexturesAndCubes)
{
    CResourceManager* resources = CResourceManager::GetInstance();
    IDirect3DDevice9* device = m_Device.Device();
    IDirect3DTexture9* texture = nullptr;
    IDirect3DCubeTexture9* cube = nullptr;
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateCubeTexture(16, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateVolumeTexture(8, 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    const uint32_t before = resources->GetTextureMemory();
    resources->AddTextureMemory(texture);
    // A 64 x 64 A8R8G8B8 texture adds 64 x 64 x 4 = 16384 bytes.
    EXPECT_EQ(resources->GetTextureMemory(), before + 64 * 64 * 4);
    resources->AddTextureMemory(cube);
    // The cube counts its six faces: 6 x 16 x 16 x 2 = 3072 bytes for R5G6B5.
    EXPECT_EQ(resources->GetTextureMemory(), before + 64 * 64 * 4 + 6 * 16 * 16 * 2);
    const size_t logStart = g_Log.GetText().size();
    resources->AddTextureMemory(volume);
    // A volume texture is not counted; the total stays and the type is logged as unknown.
    EXPECT_EQ(resources->GetTextureMemory(), before + 64 * 64 * 4 + 6 * 16 * 16 * 2);
    EXPECT_NE(LogSince(logStart).find("CResourceManager: unknown texture type: 4\n"), std::string::npos);
    // The test created all three textures itself and releases them here.
    volume->Release();
    cube->Release();
    texture->Release();
}
