// Tuning parameter lines from a file of the main storage.
#include "Engine/Utils/Log.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Utils/TuningControl.h"

// Returns the file's text split at each '\n'. A missing file is logged and gives an empty list,
// and a final newline yields a trailing empty line.
std::vector<std::string> ReadStringsFile(const std::string& name)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::GetInstance();
    Storage::IStorageFile* file = storage->Open(name.c_str());
    if (!file) {
        LogPrint("Error: Failed to open strings file name \"%s\".\n", name.c_str());
        return {};
    }
    std::string text(file->Size(), '\0');
    file->Read(text.data(), static_cast<uint32_t>(text.size()));
    storage->Close(file);

    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        size_t end = text.find('\n', start);
        // When no newline is left, end is npos, so end - start wraps and substr takes the rest of
        // the text.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

bool TuningControl::LoadStringsFile(const std::string& path, int loadMode)
{
    bool ok = true;
    // Stops at the first line the loader rejects; FinishLoad still runs and the result is false.
    for (const std::string& line : ReadStringsFile(path))
        if (!(ok = m_Loader.ParseLine(line, loadMode)))
            break;
    FinishLoad();
    return ok;
}
