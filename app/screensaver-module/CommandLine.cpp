/*
 * Turns the screensaver command line into a mode and an optional window handle. The program name
 * is skipped, the letter after the first "/" or "-" picks the mode, and only the settings, preview
 * and password modes go on to read a handle. A null or switchless command line gives Settings with
 * no window.
 */
#include "CommandLine.h"

#include <cctype>
#include <cstdint>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

const char* SkipProgramName(const char* at)
{
    if (*at == '"') {
        ++at;
        while (*at && *at != '"')
            ++at;
        // With an unclosed quote the scan stops on the terminator, so nothing follows.
        return *at ? at + 1 : at;
    }
    while (*at && *at != ' ')
        ++at;
    return *at ? at + 1 : at;
}

// Handles are 32-bit values that 64-bit Windows sign-extends; a number beyond 32 bits names
// no window at all.
HWND ReadWindowHandle(const char* at)
{
    while (*at && !IsDigit(*at))
        ++at;
    uint64_t value = 0;
    for (; IsDigit(*at); ++at) {
        value = value * 10 + static_cast<unsigned>(*at - '0');
        // The check runs after every digit, so a very long run can't overflow the 64-bit value.
        if (value > UINT32_MAX)
            return nullptr;
    }
    // "4294967295" is 0xFFFFFFFF, which becomes int32 −1 and widens to an all-ones handle.
    // "4294967296" exceeds UINT32_MAX and gives null.
    return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(static_cast<uint32_t>(value))));
}

} // namespace

CCommandLine ParseCommandLine(const char* commandLine)
{
    CCommandLine result;
    const char* at = SkipProgramName(commandLine ? commandLine : "");
    while (*at && *at != '/' && *at != '-')
        ++at;
    if (!*at)
        return result;

    // at[1] may be the terminator, which falls to the default, Run. Run and Test return before any
    // handle is read.
    switch (std::tolower(static_cast<unsigned char>(at[1]))) {
    case 'c':
        result.mode = ScreensaverMode::Settings;
        break;
    case 'p':
        result.mode = ScreensaverMode::Preview;
        break;
    case 't':
        result.mode = ScreensaverMode::Test;
        return result;
    case 'a':
        result.mode = ScreensaverMode::ChangePassword;
        break;
    default:
        result.mode = ScreensaverMode::Run;
        return result;
    }
    result.window = ReadWindowHandle(at + 2);
    return result;
}
