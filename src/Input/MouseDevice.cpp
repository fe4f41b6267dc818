/*
 * Creates DirectInput and a system mouse device on first request, and keeps one of each.
 * GetMouseDevice builds the DirectInput object first. When a creation fails, that object holds no
 * interface, and MouseDevice then answers calls without a device.
 */
#include "Engine/Input/MouseDevice.h"

#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/Log.h"

namespace {

HINSTANCE g_InputInstance = nullptr;

LIRABELLE_GLOBAL(kGlobalRowDirectInput) std::unique_ptr<CDirectInput> g_DirectInput;
LIRABELLE_GLOBAL(kGlobalRowMouseDevice) std::unique_ptr<MouseDevice> g_MouseDevice;

} // namespace

CDirectInput::CDirectInput(HINSTANCE instance)
{
    // On failure the holder is emptied, so callers see no interface.
    if (FAILED(DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                  reinterpret_cast<void**>(m_Interface.Receive()), nullptr))) {
        m_Interface.Reset();
        LogPrint("Failed to create DirectInput8\n");
    }
}

std::unique_ptr<MouseDevice> MouseDevice::Create(const CDirectInput& input, bool setDataFormat)
{
    auto mouse = std::make_unique<MouseDevice>();
    if (IDirectInput8A* directInput = input.Get())
        if (FAILED(directInput->CreateDevice(GUID_SysMouse, mouse->m_Device.Receive(), nullptr)))
            mouse->m_Device.Reset();
    if (setDataFormat)
        mouse->SetDataFormat();
    return mouse;
}

HRESULT MouseDevice::SetDataFormat()
{
    // Without a device this reports success.
    return m_Device ? m_Device->SetDataFormat(&c_dfDIMouse) : S_OK;
}

HRESULT MouseDevice::Acquire(HRESULT resultWithoutDevice)
{
    // The caller chooses what result a missing device reports.
    return m_Device ? m_Device->Acquire() : resultWithoutDevice;
}

void SetInputInstance(HINSTANCE instance) { g_InputInstance = instance; }

CDirectInput* GetDirectInput()
{
    if (!g_DirectInput)
        g_DirectInput = std::make_unique<CDirectInput>(g_InputInstance ? g_InputInstance : GetModuleHandleA(nullptr));
    return g_DirectInput.get();
}

MouseDevice* GetMouseDevice()
{
    if (!g_MouseDevice)
        g_MouseDevice = MouseDevice::Create(*GetDirectInput());
    return g_MouseDevice.get();
}
