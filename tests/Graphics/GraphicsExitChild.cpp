// Builds the device layer the way the renderer does and ends.
//   GraphicsExitChild.exe <log path> <mode>
// mode "no-clean-up" returns from main with the device state manager, both buffer pools and
// their managed buffers alive; "clean-up" first destroys the vertex pool and then the index
// pool, as the application's final clean-up does. The log's last line is "Leaving the program".
// An object built before every row reports what the tear-down left (ExitChild.h).

#include "ExitChild.h"

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/Log.h"

#include <cstring>
#include <string>

namespace {

void ReportWhatIsLeft()
{
    ExitChild::Report("manager %s, vertex pool %s, index pool %s\n",
                      DeviceStateManager::GetExistingInstance() ? "alive" : "gone",
                      CVertexBufferManager::GetExistingInstance() ? "alive" : "gone",
                      CIndexBufferManager::GetExistingInstance() ? "alive" : "gone");
}

LIRABELLE_GLOBAL(kGlobalRowStringCatalogue) ExitChild::CExitReporter g_LateReporter(ReportWhatIsLeft);

template <class Managed>
void FillAndUpload(Managed& managed)
{
    std::memset(managed.GetData(true), 0x5A, managed.GetSize());
    managed.GetBuffer();
}

} // namespace

int main(int argc, char** argv)
{
    if (!ExitChild::StartOnLog(argc, argv, 2))
        return ExitChild::kBadArguments;
    const std::string mode = argv[2];
    if (!ExitChild::StartDevice())
        return ExitChild::kNoDevice;
    auto vertices = CVertexBufferManager::GetInstance()->CreateManagedBuffer(96, D3DFVF_XYZ, 0, D3DPOOL_MANAGED,
                                                                             false, "exit vertices");
    auto indices = CIndexBufferManager::GetInstance()->CreateManagedBuffer(12, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED,
                                                                           false, "exit indices");
    FillAndUpload(*vertices);
    FillAndUpload(*indices);
    LogPrint("Device layer built: %u bytes of vertex buffers\n",
             DeviceStateManager::GetInstance()->GetVertexBufferMemory());

    if (mode == "clean-up") {
        LogPrint("Releasing managers\n");
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
    }
    return ExitChild::Leave();
}
