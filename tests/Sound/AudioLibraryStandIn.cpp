// A stand-in for the optional audio library, built from the list of entry points the music
// player relies on. It answers what the test sets (StandInSetAnswer) and records every call
// with its arguments, one line each (StandInCalls). Variants leave out a required entry point
// or the two optional ones.

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#define STANDIN_EXPORT extern "C" __declspec(dllexport)

namespace {

std::map<std::string, int64_t> g_Answers;
// Filled by BASS_SetConfig and read by BASS_GetConfig. An option never set reads 10000.
std::map<DWORD, DWORD> g_Config;
// Set by play and cleared by stop. operator[] inserts false, so an unknown channel reads as
// inactive.
std::map<DWORD, bool> g_Playing;
std::string g_Calls;
int g_LastError = 0;
// The next stream handle. It advances only when a create succeeds, so streams come out as 1, 2, 3
// unless the test sets an answer.
DWORD g_NextStream = 1;

int64_t Answer(const std::string& key, int64_t fallback)
{
    auto answer = g_Answers.find(key);
    return answer == g_Answers.end() ? fallback : answer->second;
}

// A call that answers 0 leaves its error number ("<key> error", 1 when not set).
int64_t Result(const std::string& key, int64_t fallback)
{
    int64_t result = Answer(key, fallback);
    // For example, if the test sets "BASS_Init" to 0 and no "BASS_Init error", the error number
    // becomes 1.
    if (result == 0)
        g_LastError = static_cast<int>(Answer(key + " error", 1));
    return result;
}

void Record(const char* format, ...)
{
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf truncates a line longer than 1023 characters instead of overrunning the buffer.
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    g_Calls += line;
    g_Calls += '\n';
}

std::string Hex(const void* pointer)
{
    char text[32];
    // Lowercase hex without a prefix, so a null pointer is recorded as "0".
    snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

} // namespace

// Setting a key again replaces its earlier answer.
STANDIN_EXPORT void StandInSetAnswer(const char* key, int64_t value) { g_Answers[key] = value; }
// The returned pointer stays valid only until the next call is recorded or the log is cleared.
STANDIN_EXPORT const char* StandInCalls() { return g_Calls.c_str(); }
STANDIN_EXPORT void StandInClearCalls() { g_Calls.clear(); }

STANDIN_EXPORT BOOL WINAPI BASS_Init(int device, DWORD frequency, DWORD flags, HWND window, const GUID* classId)
{
    Record("BASS_Init(%d, %lu, %lu, %s, %s)", device, frequency, flags, Hex(window).c_str(), Hex(classId).c_str());
    return static_cast<BOOL>(Result("BASS_Init", TRUE));
}

STANDIN_EXPORT BOOL WINAPI BASS_Free()
{
    Record("BASS_Free()");
    return TRUE;
}

STANDIN_EXPORT BOOL WINAPI BASS_SetConfig(DWORD option, DWORD value)
{
    Record("BASS_SetConfig(%lu, %lu)", option, value);
    g_Config[option] = value;
    return TRUE;
}

STANDIN_EXPORT DWORD WINAPI BASS_GetConfig(DWORD option)
{
    Record("BASS_GetConfig(%lu)", option);
    return g_Config.count(option) ? g_Config[option] : 10000;
}

STANDIN_EXPORT DWORD WINAPI BASS_GetVersion()
{
    Record("BASS_GetVersion()");
    return static_cast<DWORD>(Answer("BASS_GetVersion", 0x2041100));
}

STANDIN_EXPORT DWORD WINAPI BASS_StreamCreateFile(BOOL memory, const void* file, uint64_t offset, uint64_t length, DWORD flags)
{
    // When memory is nonzero, file is a buffer and is logged as an address. Otherwise it is logged
    // as a path string.
    if (memory)
        Record("BASS_StreamCreateFile(1, %s, %llu, %llu, %lu)", Hex(file).c_str(), offset, length, flags);
    else
        Record("BASS_StreamCreateFile(0, %s, %llu, %llu, %lu)", static_cast<const char*>(file), offset, length, flags);
    // With no answer set, the first two streams are 1 and 2. An answer of 0 fails with the error
    // number and leaves the counter where it was.
    DWORD stream = static_cast<DWORD>(Result("BASS_StreamCreateFile", g_NextStream));
    if (stream)
        ++g_NextStream;
    return stream;
}

STANDIN_EXPORT BOOL WINAPI BASS_StreamFree(DWORD stream)
{
    Record("BASS_StreamFree(%lu)", stream);
    return TRUE;
}

STANDIN_EXPORT BOOL WINAPI BASS_ChannelPlay(DWORD channel, BOOL restart)
{
    Record("BASS_ChannelPlay(%lu, %d)", channel, restart);
    g_Playing[channel] = true;
    return TRUE;
}

STANDIN_EXPORT BOOL WINAPI BASS_ChannelStop(DWORD channel)
{
    Record("BASS_ChannelStop(%lu)", channel);
    g_Playing[channel] = false;
    return TRUE;
}

STANDIN_EXPORT DWORD WINAPI BASS_ChannelIsActive(DWORD channel)
{
    Record("BASS_ChannelIsActive(%lu)", channel);
    return g_Playing[channel] ? 1 : 0;
}

STANDIN_EXPORT DWORD WINAPI BASS_ChannelFlags(DWORD channel, DWORD flags, DWORD mask)
{
    Record("BASS_ChannelFlags(%lu, %lu, %lu)", channel, flags, mask);
    // Echoes the requested flags without combining them with earlier ones.
    return flags;
}

STANDIN_EXPORT uint64_t WINAPI BASS_ChannelGetPosition(DWORD channel, DWORD mode)
{
    Record("BASS_ChannelGetPosition(%lu, %lu)", channel, mode);
    return static_cast<uint64_t>(Answer("BASS_ChannelGetPosition", 0));
}

// 16-bit stereo at 44100 Hz: 176400 bytes a second.
STANDIN_EXPORT double WINAPI BASS_ChannelBytes2Seconds(DWORD channel, uint64_t position)
{
    Record("BASS_ChannelBytes2Seconds(%lu, %llu)", channel, position);
    // For example, 882000 bytes give 5.0 seconds.
    return static_cast<double>(position) / 176400.0;
}

#ifndef STANDIN_WITHOUT_CHANNEL_GET_LENGTH
STANDIN_EXPORT uint64_t WINAPI BASS_ChannelGetLength(DWORD channel, DWORD mode)
{
    Record("BASS_ChannelGetLength(%lu, %lu)", channel, mode);
    // The default is 31752000 bytes, which BASS_ChannelBytes2Seconds turns into 180 seconds.
    return static_cast<uint64_t>(Answer("BASS_ChannelGetLength", 176400 * 180));
}
#endif

#ifndef STANDIN_WITHOUT_OPTIONAL_CALLS
STANDIN_EXPORT int WINAPI BASS_ErrorGetCode()
{
    Record("BASS_ErrorGetCode()");
    // The error left by the last call that answered 0. It is 0 before any such call.
    return g_LastError;
}

// Answers per plug-in file name ("BASS_PluginLoad bassmidi.dll"), 1 by default.
STANDIN_EXPORT DWORD WINAPI BASS_PluginLoad(const char* file, DWORD flags)
{
    Record("BASS_PluginLoad(%s, %lu)", file, flags);
    std::string path(file);
    // The key uses the name after the last backslash. For "C:\x\plug.dll" that gives
    // "BASS_PluginLoad plug.dll". With no backslash, npos + 1 wraps to 0 and the whole name is
    // used.
    return static_cast<DWORD>(Result("BASS_PluginLoad " + path.substr(path.find_last_of('\\') + 1), 1));
}
#endif
