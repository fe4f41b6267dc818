// Builds the device layer the way the renderer does and ends.
//   GraphicsExitChild.exe <log path> <mode>
// mode "no-clean-up" returns from main with the device state manager, both buffer pools and
// their managed buffers alive; "clean-up" first destroys the vertex pool and then the index
// pool, as the application's final clean-up does. The log's last line is "Leaving the program".
//
// Freed memory is overwritten (FreedMemoryPoison.cpp), so an object that touches a destroyed
// manager during the tear-down crashes instead of reading stale bytes by luck. An object built
// before every row reports, from its exit action, what the tear-down left into "<log path>.late".

#include "TestDevice.h"

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/Log.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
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
            std::fprintf(file, "manager %s, vertex pool %s, index pool %s\n",
                         DeviceStateManager::GetExistingInstance() ? "alive" : "gone",
                         CVertexBufferManager::GetExistingInstance() ? "alive" : "gone",
                         CIndexBufferManager::GetExistingInstance() ? "alive" : "gone");
            std::fclose(file);
        }
    }
};

LIRABELLE_GLOBAL(kGlobalRowStringCatalogue) CLateReporter g_LateReporter;

template <class Managed>
void FillAndUpload(Managed& managed)
{
    std::memset(managed.GetData(true), 0x5A, managed.GetSize());
    managed.GetBuffer();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || !g_Log.Open(argv[1]))
        return 2;
    std::snprintf(g_LatePath, sizeof(g_LatePath), "%s.late", argv[1]);
    const std::string mode = argv[2];

    // The device is left alive on purpose, as a crashing or quitting program leaves it.
    CTestDevice* device = new CTestDevice;
    if (!device->IsValid())
        return 3;
    DeviceStateManager::GetInstance()->SetDevice(device->Device());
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
    LogPrint("Leaving the program\n");
    return 0;
}
