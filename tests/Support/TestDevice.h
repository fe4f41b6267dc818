#pragma once
// A window and a Direct3D 9 HAL device on the test display, for tests that render.

#include <d3d9.h>

#include <cstdint>
#include <vector>

class CTestDevice {
public:
    CTestDevice(UINT width = 256, UINT height = 256);
    ~CTestDevice();
    CTestDevice(const CTestDevice&) = delete;
    CTestDevice& operator=(const CTestDevice&) = delete;

    bool IsValid() const { return m_Device != nullptr; }
    IDirect3DDevice9* Device() const { return m_Device; }
    IDirect3D9* Direct3D() const { return m_Direct3D; }
    HWND Window() const { return m_Window; }
    UINT Width() const { return m_Width; }
    UINT Height() const { return m_Height; }

    // The back buffer's pixels as X8R8G8B8 values, row by row.
    std::vector<uint32_t> ReadBackBuffer() const;

private:
    UINT m_Width, m_Height;
    HWND m_Window = nullptr;
    IDirect3D9* m_Direct3D = nullptr;
    IDirect3DDevice9* m_Device = nullptr;
};
