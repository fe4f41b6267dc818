#pragma once
// Lists of strings, and the playlist texts and files that fill them: the "PlayList" value
// (paths separated by line feeds) and playlist files (one path per line).

#include <string>
#include <vector>

class StringList {
public:
    void Add(const std::string& text) { m_Strings.push_back(text); }
    // Removes the string at a valid index; later strings move down.
    void Erase(size_t index);
    size_t Count() const { return m_Strings.size(); }
    std::string Get(size_t index) const { return m_Strings.at(index); }
    // Appends every string followed by a line feed to output.
    void Join(std::string& output) const;
    // Writes one line per string (CR LF line ends on disk); false when the file cannot be written.
    bool SaveToFile(const std::string& path) const;

private:
    std::vector<std::string> m_Strings;
};

// Adds the existing files or folders named by the text's lines, each tried as folder + line
// and then as the line itself; empty lines and lines starting with "#" are skipped. folder is
// empty or ends with a backslash. True when the list is not empty afterwards.
bool AddPlaylistLines(StringList& list, const std::string& text, const std::string& folder);

// True for the playlist files whose entries stand in for them: ".m3u" and ".pls", the
// extension in any letter case.
bool IsPlaylistFile(const std::string& path);

// Reads a playlist file and adds its existing entries, relative ones resolved against the
// file's own folder: every line of an ".m3u" (or any other) file, the paths of the
// "File<number>=" lines of a ".pls" file (extension and key in any letter case). Reading stops
// at the first line longer than kPlaylistLineLimit.
bool LoadPlaylistFile(StringList& list, const std::string& path);

constexpr size_t kPlaylistLineLimit = 2022;
