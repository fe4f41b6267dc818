#include "Engine/Utils/StringList.h"

#include <windows.h>

#include <fstream>

void StringList::Erase(size_t index)
{
    if (index < m_Strings.size())
        m_Strings.erase(m_Strings.begin() + index);
}

void StringList::Join(std::string& output) const
{
    for (const std::string& text : m_Strings)
        output += text + "\n";
}

bool StringList::SaveToFile(const std::string& path) const
{
    std::ofstream file(path);
    for (const std::string& text : m_Strings)
        file << text << '\n';
    return static_cast<bool>(file);
}

namespace {

bool PathExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

bool AddPlaylistLines(StringList& list, const std::string& text, const std::string& folder)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // A line holding a zero byte names no file: the file system would only see the text
        // before the zero (and a line of zeros would name the playlist's own folder).
        if (line.empty() || line[0] == '#' || line.find('\0') != std::string::npos)
            continue;
        if (PathExists(folder + line))
            list.Add(folder + line);
        else if (PathExists(line))
            list.Add(line);
    }
    return list.Count() != 0;
}

bool LoadPlaylistFile(StringList& list, const std::string& path)
{
    size_t lastBackslash = path.rfind('\\');
    std::string folder = lastBackslash == std::string::npos ? std::string() : path.substr(0, lastBackslash + 1);
    std::string text;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line) && line.size() <= kPlaylistLineLimit;)
        text += line + "\n";
    return AddPlaylistLines(list, text, folder);
}
