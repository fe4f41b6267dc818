#pragma once
// The program's one input device: the system mouse through DirectInput 8, read by the
// scene graph's free-fly camera and prepared by the framework once a Direct3D device exists.
// Two process-wide records, each made on first use and kept until the process ends: the
// DirectInput object and the mouse record. At exit the mouse record goes first (it releases its
// device), then the DirectInput object.
//
// Without DirectInput or without a mouse the records still exist and hold nothing; every
// operation then does nothing and the camera reads no motion.

#define DIRECTINPUT_VERSION 0x0800
#include <dinput.h>

#include "Engine/Utils/ComHolder.h"

#include <memory>

// The DirectInput 8 object; empty when DirectInput8Create failed ("Failed to create
// DirectInput8" in the log).
class CDirectInput {
public:
    explicit CDirectInput(HINSTANCE instance);
    IDirectInput8A* Get() const { return m_Interface.Get(); }

private:
    CComHolder<IDirectInput8A> m_Interface;
};

// The system mouse and the motion accumulated from it.
class MouseDevice {
public:
    // A record for the system mouse of the given DirectInput object, with or without its data
    // format set; its device is empty when the object is or when the mouse cannot be made.
    static std::unique_ptr<MouseDevice> Create(const CDirectInput& input, bool setDataFormat = true);

    IDirectInputDevice8A* GetDevice() const { return m_Device.Get(); }
    // c_dfDIMouse, when there is a device.
    HRESULT SetDataFormat();
    // Acquires the device; without one answers resultWithoutDevice.
    HRESULT Acquire(HRESULT resultWithoutDevice = S_OK);
    void ReleaseDevice() { m_Device.Reset(); }

    // Relative X, Y and Z summed by the free-fly camera, and the last button word it copied.
    LONG m_Accumulated[4] = {};

private:
    CComHolder<IDirectInputDevice8A> m_Device;
};

// The module instance handed to DirectInput8Create; the framework's start-up stores it.
void SetInputInstance(HINSTANCE instance);

// The process's DirectInput object and mouse record, made on first use.
CDirectInput* GetDirectInput();
MouseDevice* GetMouseDevice();
