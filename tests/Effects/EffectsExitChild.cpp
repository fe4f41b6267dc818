// Loads an effect with shaders through the program's effect manager and ends.
//   EffectsExitChild.exe <log path> <effect folder> <mode>
// mode "no-clean-up" returns from main with the manager alive, its index holding files of the
// main storage open; "clean-up" first deletes the manager, as the application's shutdown does.
// The main storage ends before the manager in the global order, so the manager must not touch
// it at exit (touching it crashes: ExitChild.h). An object built before every row reports
// what the tear-down left.

#include "ExitChild.h"

#include "Engine/Effects/EffectManager.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/Log.h"

#include <string>

namespace {

void ReportWhatIsLeft()
{
    ExitChild::Report("effect manager %s\n", EffectManager::GetExistingInstance() ? "alive" : "gone");
}

LIRABELLE_GLOBAL(kGlobalRowStringCatalogue) ExitChild::CExitReporter g_LateReporter(ReportWhatIsLeft);

} // namespace

int main(int argc, char** argv)
{
    if (!ExitChild::StartOnLog(argc, argv, 3))
        return ExitChild::kBadArguments;
    const std::string mode = argv[3];
    if (!ExitChild::StartDevice())
        return ExitChild::kNoDevice;

    // The folder's storage is left alive on purpose, as a quitting program leaves it.
    auto* folder = new Storage::CDiskStorage;
    folder->SetPath(argv[2]);
    Storage::CMainStorage::GetInstance()->AddStorage(folder, false);

    Effect* effect = EffectManager::GetInstance(Storage::CMainStorage::GetInstance())->FindEffect({"Diffuse"}, ".*");
    LogPrint("Effect loaded: %d technique(s)\n", effect ? effect->GetTechniqueCount() : -1);
    if (mode == "clean-up") {
        LogPrint("Deleting the effect manager\n");
        EffectManager::DeleteInstance();
    }
    return ExitChild::Leave();
}
