#pragma once
// Base of every object that owns Direct3D resources a device reset invalidates. The object is
// registered with the device state manager for as long as it lives; before each reset, and
// when its device is cleared, the manager calls OnLostDevice, and the object creates its
// resources again on its next use.

class CDeviceObject {
public:
    CDeviceObject();
    virtual ~CDeviceObject();
    CDeviceObject(const CDeviceObject&) = delete;
    CDeviceObject& operator=(const CDeviceObject&) = delete;

    // Releases every resource a reset would invalidate; the object stays usable and tolerates
    // holding nothing.
    virtual void OnLostDevice() = 0;
};
