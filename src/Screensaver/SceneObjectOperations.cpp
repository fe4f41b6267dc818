// Operations the application hands to the scene's walks over its objects.
#include "Engine/Screensaver/ScreensaverApp.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"

namespace {

// Null for a null object or any type but geometry, so each operation below passes over those
// quietly.
GeomObject* AsGeometry(Object* object)
{
    return object && object->GetType() == kObjectTypeGeometry ? static_cast<GeomObject*>(object) : nullptr;
}

} // namespace

void ShowObjectTree(Object* object)
{
    if (GeomObject* geometry = AsGeometry(object))
        geometry->SetVisible(true, true);
}

void HideObjectTree(Object* object)
{
    if (GeomObject* geometry = AsGeometry(object))
        geometry->SetVisible(false, true);
}

void ClearObjectAmbient(Object* object)
{
    if (GeomObject* geometry = AsGeometry(object))
        geometry->ClearAmbient();
}

void SetCameraAspectCallback(Object* object, float* aspect)
{
    // Both pointers must be set; objects that are not cameras are left alone.
    if (object && aspect && object->GetType() == kObjectTypeCamera)
        static_cast<Camera*>(object)->SetAspectRatio(*aspect);
}
