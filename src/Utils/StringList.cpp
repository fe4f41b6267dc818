/*
 * Keeps an ordered list of strings that can be erased from, joined or written out, and fills it
 * from ".m3u" and ".pls" playlists. A playlist is read line by line; a ".pls" line is first
 * reduced to its File entry path. Each resulting line that names an existing file is added, with a
 * path relative to the playlist's folder tried before the line as written.
 */
#include "Engine/Utils/StringList.h"

#include <windows.h>

#include <cctype>
#include <cstring>
#include <fstream>

void StringList::Erase(size_t index)
{
    // An index past the end is ignored.
    if (index < m_Strings.size())
        m_Strings.erase(m_Strings.begin() + index);
}

void StringList::Join(std::string& output) const
{
    // Appends to whatever output already holds, with a newline after every string, including the
    // last.
    for (const std::string& text : m_Strings)
        output += text + "\n";
}

bool StringList::SaveToFile(const std::string& path) const
{
    std::ofstream file(path);
    for (const std::string& text : m_Strings)
        file << text << '\n';
    // Reflects the stream state after all writes, so a file that failed to open or to take a write
    // gives false.
    return static_cast<bool>(file);
}

namespace {

bool PathExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool HasExtension(const std::string& path, const char* extension)
{
    const size_t length = strlen(extension);
    // The comparison ignores case, so "A.M3U" matches ".m3u".
    return path.size() >= length && _stricmp(path.c_str() + path.size() - length, extension) == 0;
}

// The path of a ".pls" entry line, "File<number>=<path>"; empty for its header, titles,
// lengths and every other line.
std::string PlsEntryPath(const std::string& line)
{
    constexpr size_t kKeyLength = 4; // "File"
    if (_strnicmp(line.c_str(), "File", kKeyLength) != 0)
        return std::string();
    size_t at = kKeyLength;
    while (at < line.size() && isdigit(static_cast<unsigned char>(line[at])))
        ++at;
    // "File12=x.mp3" stops at index 6 on '=' and gives "x.mp3". "File=x" leaves at at 4 and is
    // rejected, as is "File3" with no '='.
    if (at == kKeyLength || at >= line.size() || line[at] != '=')
        return std::string();
    return line.substr(at + 1);
}

} // namespace

// Lines are split on '\n', and blank lines and '#' comments are skipped. The result reports
// whether the list is non-empty, so entries present before the call also count.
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

bool IsPlaylistFile(const std::string& path)
{
    return HasExtension(path, ".m3u") || HasExtension(path, ".pls");
}

bool LoadPlaylistFile(StringList& list, const std::string& path)
{
    const bool pls = HasExtension(path, ".pls");
    size_t lastBackslash = path.rfind('\\');
    // The folder keeps its trailing backslash. With no backslash it is empty, and the
    // folder-relative check then tests the bare line.
    std::string folder = lastBackslash == std::string::npos ? std::string() : path.substr(0, lastBackslash + 1);
    std::string text;
    std::ifstream file(path);
    // Reading stops at the first line longer than kPlaylistLineLimit, dropping it and every later
    // line. Non-entry ".pls" lines become blank lines that AddPlaylistLines skips.
    for (std::string line; std::getline(file, line) && line.size() <= kPlaylistLineLimit;)
        text += (pls ? PlsEntryPath(line) : line) + "\n";
    return AddPlaylistLines(list, text, folder);
}
