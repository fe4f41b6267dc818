#pragma once
// Process-wide objects are built before the entry point in one fixed order and destroyed at
// exit in the reverse order. Each object names its row here; LIRABELLE_GLOBAL places its
// definition in that order whatever translation unit holds it.
//
// Joining the table: define the object (most are only a holder, empty until an accessor fills
// it on first use) with LIRABELLE_GLOBAL(its row). A holder's exit action does nothing when it
// was never filled. Local statics built on first use end before every row.
//
// Everything in a lower row ends after everything in a higher one. An object that leaves a
// manager of a higher row when it ends (a device object and the device state manager, say)
// may outlive that manager: it asks whether the manager still exists
// (singleton<T>::GetExistingInstance) and never touches it otherwise. The main log outlives
// its own exit action, which only closes its file, so texts printed later are harmless.

enum EGlobalRow {
    kGlobalRowStringCatalogue = 1,        // loaded from the program's catalogue resource
    kGlobalRowProductName = 2,            // product name used in registry paths; set at start-up
    kGlobalRowAutoStartValueName = 3,     // "QuillbyteAnimatedWallpaper"
    kGlobalRowScreenMessages = 4,         // holder of the timed on-screen texts
    kGlobalRowVertexBufferPool = 5,       // holder of the vertex-buffer pool
    kGlobalRowIndexBufferPool = 6,        // holder of the index-buffer pool
    kGlobalRowDebugInfo = 7,              // holder of the debug overlay
    kGlobalRowDirectInput = 8,            // holder of the DirectInput 8 object
    kGlobalRowMouseDevice = 9,            // holder of the mouse record (the program's one input device)
    kGlobalRowDepthSurfaceCache = 10,     // depth surfaces of the render targets (not released)
    kGlobalRowResourceManager = 11,       // holder of CResourceManager
    kGlobalRowMainLog = 12,               // g_Log; its exit action closes the file
    kGlobalRowTuningFileError = 13,       // message text of the parameter-file reader
    kGlobalRowSceneObjectMap = 14,        // a map of the scene-object code
    kGlobalRowSceneVector = 15,           // holder of a vector of the scene graph
    kGlobalRowEffectManager = 16,         // holder of the EffectManager
    kGlobalRowSoundObjects = 17,          // list of registered sound objects (not deleted)
    kGlobalRowMaterialMap = 18,           // a map of the material code
    kGlobalRowFreeFlyCamera = 19,         // holder of the orbiting free-fly camera
    kGlobalRowObjectInformationPanel = 20, // holder of the object-information panel and its font
    kGlobalRowTextureMapHash = 21,        // hash map of the texture-map code
    kGlobalRowDeviceStateManager = 22,    // holder of the DeviceStateManager
    kGlobalRowExternLog = 23,             // CExternLog, forwarding to g_Log
    kGlobalRowFastSqrtTables = 24,        // square-root tables; no exit action
    kGlobalRowMainStorage = 25,           // holder of Storage::CMainStorage
    kGlobalRowSceneMessageTypes = 26,     // registration of the scene-file messages; no exit action
    kGlobalRowLuaBindingFirstMap = 27,    // rows 27 to 31: the effect code's Lua binding
    kGlobalRowLuaBindingSecondMap = 28,
    kGlobalRowLuaBindingVector = 29,
    kGlobalRowLuaBindingFirstString = 30,
    kGlobalRowLuaBindingSecondString = 31,
    kGlobalRowControlledCamera = 32,      // holder of the free-fly camera (the orbiting one is row 19's)
    kGlobalRowCount = 32,
};

#define LIRABELLE_GLOBAL(row) __attribute__((init_priority(1000 + (row))))
