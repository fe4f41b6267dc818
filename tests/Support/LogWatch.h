#pragma once
// What the program log received since a point in time, without the time prefixes.

#include "Engine/Utils/Log.h"

#include <cctype>
#include <string>

class CLogWatch {
public:
    CLogWatch() : m_Start(g_Log.GetText().size()) {}

    std::string Text() const { return WithoutTimePrefixes(g_Log.GetText().substr(m_Start)); }

    // Drops every "hh:mm:ss:mmmm - " prefix (plain search: logs can be long).
    static std::string WithoutTimePrefixes(const std::string& text)
    {
        static const char kShape[] = "dd:dd:dd:dddd - ";
        const size_t length = sizeof kShape - 1;
        std::string result;
        result.reserve(text.size());
        for (size_t i = 0; i < text.size();) {
            if (text.size() - i >= length && HasShape(text, i, kShape, length)) {
                i += length;
                continue;
            }
            result += text[i++];
        }
        return result;
    }

private:
    static bool HasShape(const std::string& text, size_t at, const char* shape, size_t length)
    {
        for (size_t k = 0; k < length; ++k) {
            const char c = text[at + k];
            if (shape[k] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[k])
                return false;
        }
        return true;
    }

    size_t m_Start;
};
