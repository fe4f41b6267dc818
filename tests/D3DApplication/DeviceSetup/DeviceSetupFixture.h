#pragma once
// The screensaver application started in this process under names of its own, on a
// forwarding Direct3D object whose devices are real but seen through a wrapper: the wrapper
// keeps the last frame presented (read from the back buffer before Present) and every gamma
// ramp set. The product loads a fixture scene pack from the scene tests' folder, or counts a
// given number of items through the loading screen without a scene.

#include "ApplicationFixture.h"
#include "DeviceSetupProduct.h"
#include "ForwardingDevice.h"
#include "TextChecks.h"

#include "Engine/Screensaver/ScreenMessages.h"
#include "Engine/Utils/CrashCallback.h"
#include "Engine/Utils/Registry.h"

#include <d3dx9.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr const char* kDeviceSetupKey = "Software\\Quillbyte\\DeviceSetupTest 3D Screensaver";
constexpr const char* kSwitchesKey = "Software\\Quillbyte";

// A value under HKEY_LOCAL_MACHINE: written when given, removed otherwise.
inline void SetMachineValue(const char* key, const char* name, const char* value)
{
    if (value) {
        RegWriteString(HKEY_LOCAL_MACHINE, key, name, value, true);
        return;
    }
    HKEY handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &handle) == ERROR_SUCCESS) {
        RegDeleteValueA(handle, name);
        RegCloseKey(handle);
    }
}

inline void DeleteMachineKey(const char* key)
{
    HKEY handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &handle) == ERROR_SUCCESS) {
        RegDeleteTreeA(handle, nullptr);
        RegCloseKey(handle);
    }
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, 0);
}

// A frame read back as X8R8G8B8 pixels.
struct CFrame {
    UINT width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(UINT x, UINT y) const { return pixels.at(size_t(y) * width + x) & 0x00FFFFFF; }
};

// The pixels of a render-target surface.
inline CFrame ReadSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface)
{
    CFrame frame;
    D3DSURFACE_DESC description;
    if (FAILED(surface->GetDesc(&description)))
        return frame;
    CComHolder<IDirect3DSurface9> copy;
    if (FAILED(device->CreateOffscreenPlainSurface(description.Width, description.Height, description.Format,
                                                   D3DPOOL_SYSTEMMEM, copy.Receive(), nullptr)) ||
        FAILED(device->GetRenderTargetData(surface, copy.Get())))
        return frame;
    D3DLOCKED_RECT locked;
    if (FAILED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return frame;
    frame.width = description.Width;
    frame.height = description.Height;
    frame.pixels.resize(size_t(frame.width) * frame.height);
    for (UINT y = 0; y < frame.height; ++y)
        std::memcpy(&frame.pixels[size_t(y) * frame.width], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch,
                    frame.width * 4);
    copy->UnlockRect();
    return frame;
}

// The frame as a JPEG file: the loading screen's pictures, kept for looking at, and logos.
inline HRESULT SaveFrame(IDirect3DDevice9* device, const CFrame& frame, const std::string& file)
{
    CComHolder<IDirect3DSurface9> surface;
    HRESULT result = device->CreateOffscreenPlainSurface(frame.width, frame.height, D3DFMT_X8R8G8B8,
                                                         D3DPOOL_SYSTEMMEM, surface.Receive(), nullptr);
    D3DLOCKED_RECT locked;
    if (FAILED(result) || FAILED(result = surface->LockRect(&locked, nullptr, 0)))
        return result;
    for (UINT y = 0; y < frame.height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &frame.pixels[size_t(y) * frame.width],
                    frame.width * 4);
    surface->UnlockRect();
    return D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_JPG, surface.Get(), nullptr, nullptr);
}

// The real device seen through a wrapper that keeps what the tests read.
class CCapturingDevice : public CForwardingDevice {
public:
    explicit CCapturingDevice(IDirect3DDevice9* real) : CForwardingDevice(real) {}
    ~CCapturingDevice() override { Real()->Release(); }

    // A test's own answers in place of the real device's (a device lost and back, a reset
    // refused: Wine's device never refuses one).
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override
    {
        return m_CooperativeLevel ? m_CooperativeLevel() : CForwardingDevice::TestCooperativeLevel();
    }
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* parameters) override
    {
        return m_Reset ? m_Reset(parameters) : CForwardingDevice::Reset(parameters);
    }

    HRESULT STDMETHODCALLTYPE Present(const RECT* source, const RECT* target, HWND window,
                                      const RGNDATA* dirty) override
    {
        CComHolder<IDirect3DSurface9> backBuffer;
        if (SUCCEEDED(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.Receive())))
            m_LastPresented = ReadSurface(Real(), backBuffer.Get());
        ++m_Presents;
        return CForwardingDevice::Present(source, target, window, dirty);
    }
    void STDMETHODCALLTYPE SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override
    {
        m_GammaRamps.push_back(*ramp);
        CForwardingDevice::SetGammaRamp(swapChain, flags, ramp);
    }

    std::function<HRESULT()> m_CooperativeLevel;
    std::function<HRESULT(D3DPRESENT_PARAMETERS*)> m_Reset;
    CFrame m_LastPresented;
    unsigned m_Presents = 0;
    std::vector<D3DGAMMARAMP> m_GammaRamps;
};

class CCapturingDirect3D : public CForwardingDirect3D {
public:
    using CForwardingDirect3D::CForwardingDirect3D;

    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                                           D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override
    {
        IDirect3DDevice9* real = nullptr;
        const HRESULT result = CForwardingDirect3D::CreateDevice(adapter, type, focus, flags, parameters, &real);
        *device = nullptr;
        if (FAILED(result))
            return result;
        m_Devices.push_back(std::make_unique<CCapturingDevice>(real));
        *device = m_Devices.back().get();
        return result;
    }
    CCapturingDevice* LastDevice() const { return m_Devices.empty() ? nullptr : m_Devices.back().get(); }

private:
    std::vector<std::unique_ptr<CCapturingDevice>> m_Devices;
};

// Nearly black: the loading screen's background, whatever the rounding.
inline bool IsDark(uint32_t colour)
{
    return ((colour >> 16) & 0xFF) < 24 && ((colour >> 8) & 0xFF) < 24 && (colour & 0xFF) < 24;
}

// The box of the pixels that are not dark within the rows [top, bottom); right -1 when none.
inline RECT LitBox(const CFrame& frame, UINT top, UINT bottom)
{
    RECT box = {LONG(frame.width), LONG(frame.height), -1, -1};
    for (UINT y = top; y < bottom; ++y)
        for (UINT x = 0; x < frame.width; ++x)
            if (!IsDark(frame.At(x, y))) {
                box.left = std::min(box.left, LONG(x));
                box.right = std::max(box.right, LONG(x) + 1);
                box.top = std::min(box.top, LONG(y));
                box.bottom = std::max(box.bottom, LONG(y) + 1);
            }
    return box;
}

class DeviceSetupFixture : public testing::Test {
protected:
    DeviceSetupFixture() : m_Direct3D(new CCapturingDirect3D(Direct3DCreate9(D3D_SDK_VERSION)))
    {
        DeleteMachineKey(kDeviceSetupKey);
        g_CrashReportHooks = {};
    }
    ~DeviceSetupFixture() override
    {
        m_Application.reset();
        // The messages' clock runs on the frame clock of the application that just went.
        ScreenMessages::DestroyInstance();
        DeleteMachineKey(kDeviceSetupKey);
        g_pfnCrashCallback = nullptr;
    }

    void SetUp() override { m_LogMark = g_Log.GetText().size(); }
    std::string LogSince() const { return WithoutLogPrefixes(g_Log.GetText().substr(m_LogMark)); }

    // Full-screen devices are refused (the test display has one mode); windowed ones are made.
    CDeviceSetupTestApp& MakeApplication(const std::string& commandLine = "")
    {
        m_Application.reset();
        m_Direct3D->m_CreateDevice = [](const auto& call) {
            return call.parameters.Windowed ? D3D_OK : D3DERR_NOTAVAILABLE;
        };
        m_Application = std::make_unique<CDeviceSetupTestApp>(commandLine, m_Direct3D.Get());
        return *m_Application;
    }
    CDeviceSetupTestApp& Start(CDeviceSetupTestApp& application)
    {
        EXPECT_EQ(application.Create(GetModuleHandleA(nullptr)), S_OK) << LogSince();
        return application;
    }
    CDeviceSetupTestApp& StartApplication(const std::string& commandLine = "")
    {
        return Start(MakeApplication(commandLine));
    }
    CCapturingDevice& Device() { return *m_Direct3D->LastDevice(); }

    // One frame of the application, drawn and presented; the frame as presented.
    const CFrame& DrawFrame()
    {
        EXPECT_EQ(m_Application->RenderFrame(), S_OK);
        m_Application->PresentFrame();
        return Device().m_LastPresented;
    }
    // A key sent to the application's handler; true when it asked its window to close.
    bool KeyCloses(WPARAM key)
    {
        m_Application->m_bActive = true;
        m_Application->HandleMessage(m_Application->m_hWnd, WM_KEYDOWN, key, 0);
        MSG message;
        bool closes = false;
        while (PeekMessageA(&message, m_Application->m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE))
            closes = true;
        return closes;
    }

    CSavedScreensaverRunningFlag m_SavedRunningFlag; // first made, last gone
    CComHolder<CCapturingDirect3D> m_Direct3D;
    std::unique_ptr<CDeviceSetupTestApp> m_Application;
    size_t m_LogMark = 0;
};

// Suites of their own, so each stays short on a loaded machine.
class LoadingScreen : public DeviceSetupFixture {};
class RendererTextsOfTheApplication : public DeviceSetupFixture {};
