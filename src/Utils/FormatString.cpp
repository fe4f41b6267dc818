/*
 * Formats printf-style text into a string of bounded length, and turns any name into one Windows
 * accepts as a file name.
 */
#include "Engine/Utils/FormatString.h"

#include <cstdarg>
#include <cstdio>

std::string FormatString(const char* format, ...)
{
    char buffer[4096] = {};
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    // A formatting error, empty output and text longer than kFormatStringLimit all give an empty
    // string.
    if (length <= 0 || length > kFormatStringLimit)
        return {};
    return std::string(buffer, static_cast<size_t>(length));
}

std::string PlainFileName(const std::string& name)
{
    std::string plain = name.empty() ? "_" : name;
    // Control characters and the characters Windows forbids in file names become "_", so "a:b?"
    // gives "a_b_".
    for (char& c : plain)
        if (static_cast<unsigned char>(c) < 32 || std::string("\\/:*?\"<>|").find(c) != std::string::npos)
            c = '_';
    return plain;
}
