#pragma once
// The playlist dialog (template 162) and the "PlayList" value it edits: the user's music
// files in play order, each entry followed by one line feed, in the system's ANSI code page,
// in which the renderer reads the value. Playlist files the user adds (".m3u", ".pls") are
// replaced by their existing entries.
//
// Ownership: the settings dialog builds one dialog object for each press of "Edit
// Playlist..." and drops it when it closes; its entries are its only state and are lost
// unless "OK" wrote them.

#include "WindowLayer.h"

#include "Engine/Utils/ScreensaverSettings.h"
#include "Engine/Utils/StringList.h"

#include <string>

enum EPlaylistControl : int {
    kPlaylistView = 1053,
    kPlaylistAddButton = 1054,
    kPlaylistRemoveButton = 1055,
};

// The path in the system's ANSI code page; false when that page cannot hold all of it.
bool ToAnsiPath(const std::wstring& path, std::string& ansi);

class CPlaylistDlg : public CModalDialog {
public:
    // settingsKey lies below HKEY_LOCAL_MACHINE and holds "PlayList".
    explicit CPlaylistDlg(std::string settingsKey = ScreensaverSettingsKey());
    ~CPlaylistDlg() override = default;

    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

    // Appends the file (ANSI path), or the existing entries of a playlist file in its place.
    void AddFile(const std::string& path);
    const StringList& Entries() const { return m_Entries; }

private:
    bool OnCommand(int id);
    void OnInitDialog();
    void OnAdd();
    void OnRemove();
    void OnOK();
    void AddChosenFile(const std::wstring& path);
    void AppendEntry(const std::string& entry);

    std::string m_SettingsKey;
    CWindow m_List;
    StringList m_Entries; // item i of the list shows entry i
};

// Runs the playlist dialog modally over the owner on the settings key given.
void EditPlaylist(HWND owner, const std::string& settingsKey);
