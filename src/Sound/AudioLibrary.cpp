/*
 * Loads the audio DLL from the program's folder, or from a given folder. It resolves the DLL's
 * exports into m_Calls, starts the default output device and loads plug-ins from the same folder.
 * Later calls go straight through those pointers, so the stream methods assume construction
 * reached m_InUse = true. m_InUse also decides whether the destructor shuts the library down
 * before unloading it. Stream volume is one global config value on a 0..10000 scale. A mute count
 * plus a saved volume lets nested mutes, and volume changes made during a mute, end at the right
 * level.
 */
#include "Engine/Sound/AudioLibrary.h"

#include "Engine/Sound/Volume.h"
#include "Engine/Utils/Log.h"

namespace {

// The library's own numbers.
constexpr DWORD kConfigStreamVolume = 5; // global stream volume, 0..10000
constexpr DWORD kLoopFlag = 4;
constexpr DWORD kActivePlaying = 1;
constexpr DWORD kPositionInBytes = 0;
// All bits set, the value the library's position and length calls return on failure;
// BytesToSeconds turns it into 0 seconds.
constexpr uint64_t kPositionError = ~uint64_t(0);
constexpr int kDefaultDevice = -1;
constexpr DWORD kOutputFrequency = 44100;

// Returns the executable's folder with its trailing backslash, e.g. dir\run.exe gives dir\. A
// failed call, or a path that fills the whole buffer and may be cut off, gives an empty string,
// and the constructor then loads nothing. A path without any backslash also gives an empty string,
// because npos + 1 wraps to 0.
std::string ProgramFolder()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length == sizeof path)
        return "";
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

// Casts through void* so the FARPROC can become any function-pointer type, and reports whether the
// export exists.
template <class Function>
bool Find(HMODULE module, const char* name, Function& entry)
{
    entry = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return entry != nullptr;
}

} // namespace

// Each failure returns early, so the destructor frees only what was obtained. A missing module
// just logs. An incomplete export set logs the version only if that one export was found.
CAudioLibrary::CAudioLibrary(const std::string& folder) : m_Folder(folder.empty() ? ProgramFolder() : folder)
{
    // Without a folder of our own there is no safe place to load from.
    if (!m_Folder.empty())
        m_Module = LoadLibraryExA((m_Folder + kLibraryName).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m_Module) {
        LogPrint("Loading bass library FAILED!\n");
        return;
    }
    if (!FindEntryPoints()) {
        if (m_Calls.GetVersion)
            LogPrint("Can't use bass library %lx\n", m_Calls.GetVersion());
        return;
    }
    // Set before Init and cleared again if Init fails, since the destructor calls Free only while
    // this is true.
    m_InUse = true;
    LogPrint("Using bass library %lx\n", m_Calls.GetVersion());
    if (!m_Calls.Init(kDefaultDevice, kOutputFrequency, 0, nullptr, nullptr)) {
        LogPrint("Bass init FAILED with error: %d!\n", GetErrorCode());
        m_InUse = false;
        return;
    }
    LoadPlugins();
}

// Free runs before FreeLibrary because the Free pointer lives inside the module being unloaded.
CAudioLibrary::~CAudioLibrary()
{
    if (m_InUse)
        m_Calls.Free();
    if (m_Module)
        FreeLibrary(m_Module);
}

// Every entry point is looked up, in this order, even after one is missing.
bool CAudioLibrary::FindEntryPoints()
{
    CEntryPoints& c = m_Calls;
    // &= on bools does not short-circuit, so GetVersion is still resolved after an earlier miss
    // and the constructor can log it. The two optional lookups stay out of complete.
    bool complete = Find(m_Module, "BASS_Init", c.Init);
    complete &= Find(m_Module, "BASS_Free", c.Free);
    complete &= Find(m_Module, "BASS_SetConfig", c.SetConfig);
    complete &= Find(m_Module, "BASS_GetConfig", c.GetConfig);
    complete &= Find(m_Module, "BASS_GetVersion", c.GetVersion);
    complete &= Find(m_Module, "BASS_StreamCreateFile", c.StreamCreateFile);
    complete &= Find(m_Module, "BASS_StreamFree", c.StreamFree);
    complete &= Find(m_Module, "BASS_ChannelPlay", c.ChannelPlay);
    complete &= Find(m_Module, "BASS_ChannelStop", c.ChannelStop);
    Find(m_Module, "BASS_ErrorGetCode", c.ErrorGetCode); // optional
    complete &= Find(m_Module, "BASS_ChannelIsActive", c.ChannelIsActive);
    complete &= Find(m_Module, "BASS_ChannelFlags", c.ChannelFlags);
    Find(m_Module, "BASS_PluginLoad", c.PluginLoad); // optional
    complete &= Find(m_Module, "BASS_ChannelGetPosition", c.ChannelGetPosition);
    complete &= Find(m_Module, "BASS_ChannelBytes2Seconds", c.ChannelBytes2Seconds);
    complete &= Find(m_Module, "BASS_ChannelGetLength", c.ChannelGetLength);
    return complete;
}

// Plug-ins are handed over by full path in the library's folder, like the library itself.
void CAudioLibrary::LoadPlugins()
{
    if (!m_Calls.PluginLoad) {
        LogPrint("Bass: no BASS_PluginLoad function found!\n");
        return;
    }
    for (const char* name : kPluginNames)
        if (!m_Calls.PluginLoad((m_Folder + name).c_str(), 0))
            LogPrint("Bass: FAILED to load %s with error: %d!\n", name, GetErrorCode());
}

// Falls back to kUnknownError when the optional error export is missing, so log lines still carry
// a number.
int CAudioLibrary::GetErrorCode() { return m_Calls.ErrorGetCode ? m_Calls.ErrorGetCode() : kUnknownError; }

CAudioLibrary::Stream CAudioLibrary::CreateStreamFromMemory(const void* data, uint64_t size)
{
    return m_Calls.StreamCreateFile(TRUE, data, 0, size, 0);
}

CAudioLibrary::Stream CAudioLibrary::CreateStreamFromFile(const std::string& path)
{
    return m_Calls.StreamCreateFile(FALSE, path.c_str(), 0, 0, 0);
}

void CAudioLibrary::FreeStream(Stream stream) { m_Calls.StreamFree(stream); }

// The kLoopFlag mask limits ChannelFlags to the loop bit and leaves the stream's other flags as
// they are. The TRUE passed to ChannelPlay is its restart argument.
void CAudioLibrary::Play(Stream stream, bool loop)
{
    m_Calls.ChannelFlags(stream, loop ? kLoopFlag : 0, kLoopFlag);
    m_Calls.ChannelPlay(stream, TRUE);
}

void CAudioLibrary::Stop(Stream stream) { m_Calls.ChannelStop(stream); }

// Only the exact playing value counts; any other value ChannelIsActive returns reads as not
// playing.
bool CAudioLibrary::IsPlaying(Stream stream) { return m_Calls.ChannelIsActive(stream) == kActivePlaying; }

// A non-positive conversion result also becomes 0, so callers never see a negative time.
float CAudioLibrary::BytesToSeconds(Stream stream, uint64_t bytes)
{
    if (bytes == kPositionError)
        return 0;
    double seconds = m_Calls.ChannelBytes2Seconds(stream, bytes);
    return seconds > 0 ? static_cast<float>(seconds) : 0;
}

float CAudioLibrary::GetPosition(Stream stream)
{
    return BytesToSeconds(stream, m_Calls.ChannelGetPosition(stream, kPositionInBytes));
}

float CAudioLibrary::GetDuration(Stream stream)
{
    return BytesToSeconds(stream, m_Calls.ChannelGetLength(stream, kPositionInBytes));
}

// ClampPercent's result times 100 lands on the config's 0..10000 scale, e.g. 75 gives 7500. While
// muted the value is only saved, so the final unmute applies it rather than this call undoing the
// mute.
void CAudioLibrary::SetStreamVolume(int percent)
{
    DWORD volume = static_cast<DWORD>(ClampPercent(percent)) * 100;
    if (m_MutedTracks)
        m_SavedVolume = volume;
    else
        m_Calls.SetConfig(kConfigStreamVolume, volume);
}

// Mutes nest: only the first call saves the current volume and sets 0, and later calls only add to
// the count.
void CAudioLibrary::MuteStreams()
{
    if (m_MutedTracks++ > 0)
        return;
    m_SavedVolume = m_Calls.GetConfig(kConfigStreamVolume);
    m_Calls.SetConfig(kConfigStreamVolume, 0);
}

// An unmute with no mute pending is ignored, so the count never wraps. The saved volume comes back
// only when the count falls to 0: mute, mute, unmute stays silent, and a second unmute restores
// the level.
void CAudioLibrary::UnmuteStreams()
{
    if (m_MutedTracks == 0 || --m_MutedTracks > 0)
        return;
    m_Calls.SetConfig(kConfigStreamVolume, m_SavedVolume);
}
