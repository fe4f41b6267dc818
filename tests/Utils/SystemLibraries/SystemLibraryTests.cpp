// The network libraries and what they import come from the system folder, never from a file
// planted beside the program: a probe program with WinINet and the URL moniker delay-loaded
// through the foundation's hook, the same probe importing them as usual, which shows that Wine
// would load the planted file, and a probe on the fallback of systems that refuse the search
// flags.
#include "ChildProcess.h"

#include "Engine/Utils/SystemLibraries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string SystemFolder()
{
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, sizeof folder);
    return std::string(folder, length) + "\\";
}

// A folder of its own holding a copy of the probe and a planted mpr.dll, which Wine prefers to
// its own for programs of the probe's name while the object lives.
class CPlantedFolder {
public:
    explicit CPlantedFolder(const std::string& probe)
        : m_Folder(ProgramFolder() + "planted-" + probe + "\\"),
          m_Overrides("Software\\Wine\\AppDefaults\\" + probe + ".exe\\DllOverrides")
    {
        CreateDirectoryA(m_Folder.c_str(), nullptr);
        CopyFileA((ProgramFolder() + probe + ".exe").c_str(), (m_Folder + probe + ".exe").c_str(), FALSE);
        CopyFileA((ProgramFolder() + "planted\\mpr.dll").c_str(), (m_Folder + "mpr.dll").c_str(), FALSE);
        HKEY key;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, m_Overrides.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr) == ERROR_SUCCESS) {
            RegSetValueExA(key, "mpr", 0, REG_SZ, reinterpret_cast<const BYTE*>("native,builtin"), 15);
            RegCloseKey(key);
        }
    }
    ~CPlantedFolder()
    {
        RegDeleteKeyA(HKEY_CURRENT_USER, m_Overrides.c_str());
        for (const char* file : {"mpr.dll", "answer.txt"})
            DeleteFileA((m_Folder + file).c_str());
        RemoveDirectoryA(m_Folder.c_str());
    }

    // Where the probe took mpr.dll from.
    std::string RunProbe(const std::string& probe) const
    {
        const std::string program = m_Folder + probe + ".exe";
        CChildProcess run(program, "\"" + m_Folder + "answer.txt\"", m_Folder);
        EXPECT_EQ(run.Wait(), 0u) << program;
        DeleteFileA(program.c_str());
        return Lower(ReadWholeFile(m_Folder + "answer.txt"));
    }
    std::string Planted() const { return Lower(m_Folder + "mpr.dll"); }

private:
    std::string m_Folder;
    std::string m_Overrides;
};

} // namespace

TEST(SystemLibraries, NetworkLibrariesTakeTheirImportsFromTheSystemFolder)
{
    {
        CPlantedFolder folder("PlainNetworkProbe");
        EXPECT_EQ(folder.RunProbe("PlainNetworkProbe"), folder.Planted()) << "the usual search finds the planted one";
    }
    CPlantedFolder folder("NetworkLibraryProbe");
    const std::string taken = folder.RunProbe("NetworkLibraryProbe");
    EXPECT_NE(taken, folder.Planted());
    EXPECT_EQ(taken, Lower(SystemFolder() + "mpr.dll"));
}

TEST(SystemLibraries, WithoutTheSearchFlagsTheImportsStillComeFromTheSystemFolder)
{
    CPlantedFolder folder("SearchFlagsRefusedProbe");
    EXPECT_EQ(folder.RunProbe("SearchFlagsRefusedProbe"), Lower(SystemFolder() + "mpr.dll"));
}

TEST(SystemLibraries, LoadedByNameFromTheSystemFolderOnly)
{
    HMODULE library = LoadSystemFolderLibrary("mpr.dll");
    ASSERT_NE(library, nullptr);
    char path[MAX_PATH];
    GetModuleFileNameA(library, path, sizeof path);
    EXPECT_EQ(Lower(path), Lower(SystemFolder() + "mpr.dll"));
    FreeLibrary(library);
    EXPECT_EQ(LoadSystemFolderLibrary("no-such-library.dll"), nullptr);
}
