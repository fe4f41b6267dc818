#pragma once
// Built-in back ends for the player's tests: every call a track makes lands in one journal,
// "<item> <call>", and each item's playing state, position and duration are set by the test.

#include "Engine/Sound/MusicTrack.h"

#include <map>
#include <set>
#include <string>
#include <vector>

using Strings = std::vector<std::string>;

struct CRecordedItem {
    bool playsWhenStarted = true; // false: the item never reports playing
    bool playing = false;
    float position = 0;
    float duration = 10;
};

class CRecordingBackEnd : public IMusicBackEnd {
public:
    CRecordingBackEnd(const std::string& name, Strings& journal, CRecordedItem& item)
        : m_Name(name), m_Journal(journal), m_Item(item)
    {
    }
    ~CRecordingBackEnd() override { Note("deleted"); }

    void Play(bool loop) override
    {
        Note(loop ? "play looped" : "play once");
        m_Item.playing = m_Item.playsWhenStarted;
    }
    void Stop() override
    {
        Note("stop");
        m_Item.playing = false;
        m_Item.position = 0;
    }
    void SetVolume(int percent) override { Note("volume " + std::to_string(percent)); }
    void ToggleMute() override { Note("mute"); }
    bool IsPlaying() override { return m_Item.playing; }
    float GetPosition() override { return m_Item.position; }
    float GetDuration() override { return m_Item.duration; }

private:
    void Note(const std::string& call) { m_Journal.push_back(m_Name + " " + call); }

    std::string m_Name;
    Strings& m_Journal;
    CRecordedItem& m_Item;
};

class CRecordingBackEnds : public IMusicBackEndFactory {
public:
    std::unique_ptr<IMusicBackEnd> Create(const MusicTrackDesc& desc) override
    {
        requests.push_back(desc);
        if (failing.count(desc.path))
            return nullptr;
        return std::make_unique<CRecordingBackEnd>(desc.path, journal, items[desc.path]);
    }

    // The calls since the last look.
    Strings TakeJournal()
    {
        Strings calls;
        calls.swap(journal);
        return calls;
    }

    Strings journal;
    std::map<std::string, CRecordedItem> items; // by path
    std::set<std::string> failing;              // paths that cannot be opened
    std::vector<MusicTrackDesc> requests;       // every item asked for, in order
};
