#pragma once
// Looking for texts in what a test read (logs, reports).

#include <string>

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// How many times the text holds the part (overlapping ones included).
inline size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}
