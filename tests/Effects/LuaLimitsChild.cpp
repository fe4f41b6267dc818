// Expands one effect text with the program's Lua host and ends; started as a child process by
// the Lua limit tests, so a block that escapes its limits cannot hang or exhaust the test runner.
//   LuaLimitsChild.exe <folder>
// Reads "<folder>\text.txt", runs "require" over the folder's files, logs to
// "<folder>\child.log" and writes the expanded text to "<folder>\output.txt".

#include "Engine/Effects/LuaMetaText.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Utils/Log.h"

#include "ChildProcess.h"

#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string folder = argv[1];
    if (!g_Log.Open((folder + "\\child.log").c_str()))
        return 3;
    Storage::CDiskStorage storage;
    storage.SetPath(folder);
    // Ends before the storage, which its "require" reads.
    LuaScriptHost host;
    SetUpEffectLuaHost(host, &storage);

    const std::string text = ReadWholeFile(folder + "\\text.txt");
    CLuaMetaText meta;
    meta.SetHost(&host);
    meta.SetText(text.data(), text.size());
    meta.Parse();
    meta.Update({});
    std::ofstream(folder + "\\output.txt", std::ios::binary) << meta.GetOutput();
    return 0;
}
