#pragma once
// Process-wide objects are built before the entry point in one fixed order and destroyed
// at exit in the reverse order. Each object names its row here; LIRABELLE_GLOBAL places its
// definition in that order whatever translation unit holds it.

enum EGlobalRow {
    kGlobalRowStringCatalogue = 1,
    kGlobalRowVertexBufferPool = 5,
    kGlobalRowIndexBufferPool = 6,
    kGlobalRowMainLog = 12,
    kGlobalRowDeviceStateManager = 22,
    kGlobalRowExternLog = 23,
    kGlobalRowFastSqrtTables = 24,
    kGlobalRowMainStorage = 25,
};

#define LIRABELLE_GLOBAL(row) __attribute__((init_priority(1000 + (row))))
