// Leaves object records and both free-fly cameras to the tear-down, and ends.
//   SceneExitChild.exe <folder>
// A geometry object acquires a record and goes (its record stays in the list); the free-fly
// camera saves state 5 and the orbiting one state 3, and both stay alive. At exit each camera
// writes its own states file into the folder, the orbiting one last. Two reporters
// write "report.txt" there: one that ends before the record list (a higher row) and one that
// ends after every row. Touching a record after the list is freed crashes (ExitChild.h).

#include "ExitChild.h"

#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/RoundControlledCamera.h"
#include "Engine/Utils/GlobalOrder.h"

namespace {

void ReportRecordsLeft()
{
    const CObjectRecordList* list = CObjectRecordList::GetExistingInstance();
    ExitChild::Report("records before the list ends: %u\n", list ? unsigned(list->GetRecords().size()) : 0u);
}

void ReportWhatIsLeft()
{
    ExitChild::Report("record list left: %u\n", CObjectRecordList::GetExistingInstance() ? 1u : 0u);
    ExitChild::Report("free-fly camera left: %u\n", CControlledCamera::GetInstance() ? 1u : 0u);
    ExitChild::Report("orbiting camera left: %u\n", CRoundControlledCamera::GetInstance() ? 1u : 0u);
}

LIRABELLE_GLOBAL(kGlobalRowEffectManager) ExitChild::CExitReporter g_EarlyReporter(ReportRecordsLeft);
LIRABELLE_GLOBAL(kGlobalRowStringCatalogue) ExitChild::CExitReporter g_LateReporter(ReportWhatIsLeft);

} // namespace

int main(int argc, char** argv)
{
    if (!ExitChild::StartInFolder(argc, argv))
        return ExitChild::kBadArguments;
    auto* object = new GeomObject("Box");
    object->AcquireObjectRecord();
    object->GetObjectRecord()->m_FirstValues.push_back(7);
    delete object;

    CControlledCamera::Create(nullptr)->SaveState(5);
    CRoundControlledCamera::Create(true)->SaveState(3);
    return 0;
}
