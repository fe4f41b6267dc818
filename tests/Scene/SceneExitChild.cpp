// Leaves object records and both free-fly cameras to the tear-down, and ends.
//   SceneExitChild.exe <folder>
// A geometry object acquires a record and goes (its record stays in the list); the free-fly
// camera saves state 5 and the orbiting one state 3, and both stay alive. At exit each camera
// writes "ControlledCameraStates.bin" into the folder, the orbiting one last. Two reporters
// write "report.txt" there: one that ends before the record list (a higher row) and one that
// ends after every row. Freed memory is overwritten (FreedMemoryPoison.cpp), so touching a
// record after the list is freed crashes.

#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/RoundControlledCamera.h"
#include "Engine/Utils/GlobalOrder.h"

#include <cstdio>

namespace {

void Report(const char* format, size_t value)
{
    if (FILE* file = std::fopen("report.txt", "ab")) {
        std::fprintf(file, format, unsigned(value));
        std::fclose(file);
    }
}

bool g_Started = false;

class CEarlyReporter {
public:
    ~CEarlyReporter()
    {
        const CObjectRecordList* list = CObjectRecordList::GetExistingInstance();
        if (g_Started)
            Report("records before the list ends: %u\n", list ? list->GetRecords().size() : 0);
    }
};

class CLateReporter {
public:
    ~CLateReporter()
    {
        if (!g_Started)
            return;
        Report("record list left: %u\n", CObjectRecordList::GetExistingInstance() ? 1 : 0);
        Report("free-fly camera left: %u\n", CControlledCamera::GetInstance() ? 1 : 0);
        Report("orbiting camera left: %u\n", CRoundControlledCamera::GetInstance() ? 1 : 0);
    }
};

LIRABELLE_GLOBAL(kGlobalRowEffectManager) CEarlyReporter g_EarlyReporter;
LIRABELLE_GLOBAL(kGlobalRowStringCatalogue) CLateReporter g_LateReporter;

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || !SetCurrentDirectoryA(argv[1]))
        return 2;
    g_Started = true;
    auto* object = new GeomObject("Box");
    object->AcquireObjectRecord();
    object->GetObjectRecord()->m_FirstValues.push_back(7);
    delete object;

    CControlledCamera::Create(nullptr)->SaveState(5);
    CRoundControlledCamera::Create(true)->SaveState(3);
    return 0;
}
