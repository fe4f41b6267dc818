// Builds the process-wide services the way the renderer does and ends.
//   GlobalExitChild.exe <log path> <mode>
// mode "untouched" builds nothing, "no-clean-up" builds everything and returns from main
// without the final clean-up, "clean-up" runs the final clean-up first. The log's last line
// is "Leaving the program". An object built before the main log reports, from its exit action,
// how it found the log into "<log path>.late".

#include "Engine/FastSqrt.h"
#include "Engine/GlobalOrder.h"
#include "Engine/Log.h"
#include "Engine/DiskStorage.h"
#include "Engine/Storage.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A plain array: a std::string of default priority would end before the reporter reads it.
char g_LatePath[MAX_PATH];

// Built before the main log, so ended after it: whatever it prints then must stay harmless.
class CLateReporter {
public:
    ~CLateReporter()
    {
        if (!g_LatePath[0])
            return;
        bool printed = LogPrint("Printed after the log's exit action\n");
        bool kept = g_Log.GetText().find("Leaving the program") != std::string::npos;
        if (FILE* file = std::fopen(g_LatePath, "w")) {
            std::fprintf(file, "file %s, print %s, text %s\n", g_Log.IsFileOpen() ? "open" : "closed",
                         printed ? "accepted" : "refused", kept ? "kept" : "lost");
            std::fclose(file);
        }
    }
};

// Built after every row: sees what static set-up left behind.
class CSetUpProbe {
public:
    CSetUpProbe()
        : m_SqrtReady(FastSqrt(4.0f) == 2.0f),
          m_LogReady(LogPrint("static set-up\n") && !g_Log.GetText().empty()),
          m_StorageEmpty(Storage::CMainStorage::PeekInstance() == nullptr)
    {
    }

    void Report() const
    {
        LogPrint("Set-up probe: square roots %s, log %s, main storage %s\n", m_SqrtReady ? "ready" : "missing",
                 m_LogReady ? "ready" : "missing", m_StorageEmpty ? "empty" : "filled");
    }

private:
    bool m_SqrtReady, m_LogReady, m_StorageEmpty;
};

LIRABELLE_GLOBAL(kGlobalRowStringCatalogue) CLateReporter g_LateReporter;
LIRABELLE_GLOBAL(kGlobalRowCount + 1) CSetUpProbe g_SetUpProbe;

// The tangent-cache folder is a first-use local static that joins the front of the chain.
Storage::CDiskStorage& TangentFolder()
{
    static Storage::CDiskStorage folder;
    return folder;
}

void BuildServices(const std::string& folder)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::GetInstance();
    TangentFolder().SetPath(folder.c_str());
    storage->AddStorage(&TangentFolder(), true);
    Storage::IStorageFile* file = storage->Open("GlobalExitChild.exe");
    LogPrint("Storage: %s\n", file ? "opened a file through the tangent folder" : "found nothing");
}

void ReleaseServices()
{
    LogPrint("Releasing managers\n");
}

std::string FolderOf(const char* path)
{
    const char* slash = std::strrchr(path, '\\');
    return slash ? std::string(path, slash + 1) : std::string();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || !g_Log.Open(argv[1]))
        return 2;
    std::snprintf(g_LatePath, sizeof(g_LatePath), "%s.late", argv[1]);
    const std::string mode = argv[2];
    g_SetUpProbe.Report();

    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    if (mode != "untouched")
        BuildServices(FolderOf(program));
    if (mode == "clean-up")
        ReleaseServices();
    LogPrint("Leaving the program\n");
    return 0;
}
