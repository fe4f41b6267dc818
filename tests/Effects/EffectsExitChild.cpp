// Loads an effect with shaders through the program's effect manager and ends.
//   EffectsExitChild.exe <log path> <effect folder> <mode>
// mode "no-clean-up" returns from main with the manager alive, its index holding files of the
// main storage open; "clean-up" first deletes the manager, as the application's shutdown does.
// The main storage ends before the manager in the global order, so the manager must not touch
// it at exit. Freed memory is overwritten (FreedMemoryPoison.cpp), so touching it crashes.
// An object built before every row reports what the tear-down left into "<log path>.late".

#include "TestDevice.h"

#include "Engine/Effects/EffectManager.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/Log.h"

#include <cstdio>
#include <string>

namespace {

char g_LatePath[MAX_PATH];

class CLateReporter {
public:
    ~CLateReporter()
    {
        if (!g_LatePath[0])
            return;
        if (FILE* file = std::fopen(g_LatePath, "wb")) {
            std::fprintf(file, "effect manager %s\n", EffectManager::GetExistingInstance() ? "alive" : "gone");
            std::fclose(file);
        }
    }
};

LIRABELLE_GLOBAL(kGlobalRowStringCatalogue) CLateReporter g_LateReporter;

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || !g_Log.Open(argv[1]))
        return 2;
    std::snprintf(g_LatePath, sizeof(g_LatePath), "%s.late", argv[1]);
    const std::string mode = argv[3];

    // The device and the folder's storage are left alive on purpose, as a quitting program
    // leaves them.
    CTestDevice* device = new CTestDevice;
    if (!device->IsValid())
        return 3;
    DeviceStateManager::GetInstance()->SetDevice(device->Device());
    auto* folder = new Storage::CDiskStorage;
    folder->SetPath(argv[2]);
    Storage::CMainStorage::GetInstance()->AddStorage(folder, false);

    Effect* effect = EffectManager::GetInstance(Storage::CMainStorage::GetInstance())->FindEffect({"Diffuse"}, ".*");
    LogPrint("Effect loaded: %d technique(s)\n", effect ? effect->GetTechniqueCount() : -1);
    if (mode == "clean-up") {
        LogPrint("Deleting the effect manager\n");
        EffectManager::DeleteInstance();
    }
    LogPrint("Leaving the program\n");
    return 0;
}
