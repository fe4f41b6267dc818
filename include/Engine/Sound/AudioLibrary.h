#pragma once
// The optional outside audio library, "bass.dll" with its plug-ins "basswma.dll",
// "bassmidi.dll", "bassflac.dll" and "bass_aac.dll". It is used when it is installed beside
// the program; without it the music plays through the built-in back ends. It is loaded by full
// path from that one folder, never through the search path, so a "bass.dll" planted in the
// current folder or on PATH never runs inside the renderer.
//
// Only the calls below are made. The library's stream volume is one global setting shared by
// all its streams; mute and unmute count the muted tracks, so muting and unmuting every track
// leaves the volume as it was before.

#include <windows.h>

#include <cstdint>
#include <string>

class CAudioLibrary {
public:
    using Stream = DWORD; // 0 = none

    static constexpr const char* kLibraryName = "bass.dll";
    static constexpr const char* kPluginNames[] = {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"};
    // The error number in the failure lines when the library cannot tell one.
    static constexpr int kUnknownError = -1;

    // Loads the library from folder (ending in a backslash; empty = the program's own
    // folder), looks up its entry points, initialises it and loads the plug-ins from the same
    // folder; the log tells which of these failed.
    explicit CAudioLibrary(const std::string& folder = "");
    ~CAudioLibrary();
    CAudioLibrary(const CAudioLibrary&) = delete;
    CAudioLibrary& operator=(const CAudioLibrary&) = delete;

    bool IsInUse() const { return m_InUse; }

    // The library reads the data in place for the life of the stream.
    Stream CreateStreamFromMemory(const void* data, uint64_t size);
    Stream CreateStreamFromFile(const std::string& path);
    int GetErrorCode();
    void FreeStream(Stream stream);
    void Play(Stream stream, bool loop); // from the beginning
    void Stop(Stream stream);
    bool IsPlaying(Stream stream);
    float GetPosition(Stream stream); // seconds; 0 when unknown
    float GetDuration(Stream stream);

    void SetStreamVolume(int percent); // while muted it only replaces the volume to restore
    void MuteStreams();
    void UnmuteStreams();

private:
    struct CEntryPoints {
        BOOL(WINAPI* Init)(int device, DWORD frequency, DWORD flags, HWND window, const GUID* classId);
        BOOL(WINAPI* Free)();
        BOOL(WINAPI* SetConfig)(DWORD option, DWORD value);
        DWORD(WINAPI* GetConfig)(DWORD option);
        DWORD(WINAPI* GetVersion)();
        DWORD(WINAPI* StreamCreateFile)(BOOL memory, const void* file, uint64_t offset, uint64_t length, DWORD flags);
        BOOL(WINAPI* StreamFree)(DWORD stream);
        BOOL(WINAPI* ChannelPlay)(DWORD channel, BOOL restart);
        BOOL(WINAPI* ChannelStop)(DWORD channel);
        int(WINAPI* ErrorGetCode)();
        DWORD(WINAPI* ChannelIsActive)(DWORD channel);
        DWORD(WINAPI* ChannelFlags)(DWORD channel, DWORD flags, DWORD mask);
        DWORD(WINAPI* PluginLoad)(const char* file, DWORD flags);
        uint64_t(WINAPI* ChannelGetPosition)(DWORD channel, DWORD mode);
        double(WINAPI* ChannelBytes2Seconds)(DWORD channel, uint64_t position);
        uint64_t(WINAPI* ChannelGetLength)(DWORD channel, DWORD mode);
    };

    bool FindEntryPoints();
    void LoadPlugins();
    float BytesToSeconds(Stream stream, uint64_t bytes);

    std::string m_Folder;
    HMODULE m_Module = nullptr;
    bool m_InUse = false;
    CEntryPoints m_Calls = {};
    unsigned m_MutedTracks = 0;
    DWORD m_SavedVolume = 0; // global stream volume to restore on the last unmute
};
