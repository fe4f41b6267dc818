// Tuning parameter lines from a file of the main storage.
#include "Engine/Storage/Storage.h"
#include "Engine/Tuning/TuningControl.h"
#include "Engine/Utils/Log.h"

bool ReadStringsFile(const std::string& name, const std::function<bool(const std::string&)>& onLine)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::GetInstance();
    Storage::IStorageFile* file = storage->Open(name.c_str());
    if (!file) {
        LogPrint("Error: Failed to open strings file name \"%s\".\n", name.c_str());
        return false;
    }
    std::string text(file->Size(), '\0');
    file->Read(text.data(), static_cast<uint32_t>(text.size()));
    storage->Close(file);

    // Line by line out of the text: a list of every line would cost a string object per line,
    // many times the size of a file of short lines.
    std::string line;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        line.assign(text, start, end == std::string::npos ? std::string::npos : end - start);
        if (!onLine(line) || end == std::string::npos)
            return true;
        start = end + 1;
    }
}

bool TuningControl::LoadStringsFile(const std::string& path, int loadMode)
{
    bool ok = true;
    ReadStringsFile(path, [&](const std::string& line) { return ok = m_Loader.ParseLine(line, loadMode); });
    FinishLoad();
    return ok;
}
