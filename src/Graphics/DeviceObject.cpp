#include "Engine/Graphics/DeviceObject.h"

#include "Engine/Graphics/DeviceStateManager.h"

CDeviceObject::CDeviceObject()
{
    DeviceStateManager::GetInstance()->AddDeviceObject(this);
}

// At process exit the manager may already be gone (it is destroyed before the buffer pools):
// then there is no list left to leave.
CDeviceObject::~CDeviceObject()
{
    if (DeviceStateManager* manager = DeviceStateManager::GetExistingInstance())
        manager->RemoveDeviceObject(this);
}
