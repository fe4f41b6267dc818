/*
 * Creates a window of a once-registered class and a windowed Direct3D 9 HAL device whose back
 * buffer matches the window's size, and copies that back buffer into memory for pixel checks. If
 * the window or Direct3D cannot be made, or device creation fails, m_Device stays null, which
 * IsValid reports. ReadBackBuffer needs a valid device. The destructor releases the device before
 * Direct3D, then destroys the window.
 */
#include "TestDevice.h"

namespace {

const char* kWindowClass = "LirabelleTestWindow";

void RegisterWindowClass()
{
    // The class is registered once per process, because registering the same name again would
    // fail.
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass);
    registered = true;
}

} // namespace

CTestDevice::CTestDevice(UINT width, UINT height) : m_Width(width), m_Height(height)
{
    RegisterWindowClass();
    m_Window = CreateWindowA(kWindowClass, "test", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    m_Direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_Window || !m_Direct3D)
        return;
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    parameters.hDeviceWindow = m_Window;
    // Present does not wait for the vertical retrace.
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    m_Direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_Window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                             &parameters, &m_Device);
}

CTestDevice::~CTestDevice()
{
    if (m_Device)
        m_Device->Release();
    if (m_Direct3D)
        m_Direct3D->Release();
    if (m_Window)
        DestroyWindow(m_Window);
}

std::vector<uint32_t> CTestDevice::ReadBackBuffer() const
{
    std::vector<uint32_t> pixels;
    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData copies only into a system-memory surface of the same size and format,
    // hence an offscreen copy with the device's width, height and format.
    if (SUCCEEDED(m_Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) &&
        SUCCEEDED(m_Device->CreateOffscreenPlainSurface(m_Width, m_Height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                        nullptr)) &&
        SUCCEEDED(m_Device->GetRenderTargetData(backBuffer, copy))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            pixels.resize(size_t(m_Width) * m_Height);
            for (UINT y = 0; y < m_Height; ++y) {
                const uint32_t* row =
                    reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
                for (UINT x = 0; x < m_Width; ++x)
                    pixels[y * m_Width + x] = row[x] & 0x00FFFFFF;
            }
            copy->UnlockRect();
        }
    }
    if (copy)
        copy->Release();
    if (backBuffer)
        backBuffer->Release();
    // Empty when any step failed.
    return pixels;
}
