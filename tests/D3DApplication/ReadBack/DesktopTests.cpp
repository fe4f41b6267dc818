// The desktop's settings in this process's session: saved, the program's picture and style
// applied, the key colour set, and the user's own given back, leaving alone what the user
// changed meanwhile; and the per-user record that a later start or the crash path restores.
#include "ChildProcess.h"
#include "DesktopTestSupport.h"
#include "LogWatch.h"
#include "RecordingRenderer.h"

#include "Engine/Utils/Registry.h"

#include <gtest/gtest.h>

namespace {

// The live state, read the same way for every comparison. The style is cleared first, so a missing
// registry value leaves hasStyle false and the style empty, matching states such as {false, "",
// "", 0x102030}.
CDesktopState CurrentDesktop()
{
    CDesktopState state;
    state.style.clear();
    state.hasStyle =
        SUCCEEDED(RegReadString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallpaperStyle", state.style, false));
    state.wallpaper = GetCurrentWallpaper();
    state.backgroundColour = GetSysColor(COLOR_BACKGROUND);
    return state;
}

class ReadBackDesktop : public testing::Test {
protected:
    // The real desktop is kept before any test changes it, and any earlier record is removed so
    // restores see only this test's.
    void SetUp() override
    {
        m_Before = CurrentDesktop();
        DeleteDesktopRecord();
    }
    // The saved desktop is put back even when a check failed, and the record this test left is
    // removed.
    void TearDown() override
    {
        SetDesktop(m_Before);
        DeleteDesktopRecord();
    }

    // Saved and applied with a recording renderer, the key colour set.
    std::unique_ptr<RenderToDesktop> Applied()
    {
        // Saving comes first, so the saved state is the user's and not the program's.
        auto output = std::make_unique<RenderToDesktop>();
        output->SaveDesktop();
        // The renderer must be in place before SetColourKey, which fails without one. The
        // recording renderer writes the keys it gets into m_Record.
        output->UseRenderer(std::make_unique<CRecordingRenderer>(m_Record, 4, 4));
        output->ApplyDesktop();
        output->SetColourKey();
        return output;
    }

    CDesktopState m_Before;
    // Shared with each renderer, so the keys can be read after the renderer is handed over, and
    // even after it is gone.
    std::shared_ptr<CRecordingRenderer::CRecord> m_Record = std::make_shared<CRecordingRenderer::CRecord>();
};

} // namespace

TEST_F(ReadBackDesktop, AppliedKeyedAndGivenBack)
{
    SetDesktop(kUserDesktop);
    auto output = Applied();

    // Style "2", the program folder's Background.bmp and the key colour, as the background colour,
    // are what applying shows.
    const CDesktopState applied = {true, "2", ProgramFolder() + "Background.bmp", kDesktopKeyColour};
    EXPECT_EQ(output->GetBackgroundPicture(), applied.wallpaper);
    EXPECT_EQ(CurrentDesktop(), applied) << DescribeDesktop(CurrentDesktop());
    EXPECT_EQ(m_Record->keys, std::vector<COLORREF>{kDesktopKeyColour});
    EXPECT_FALSE(DesktopRecordText().empty()) << "kept while the program's desktop is applied";
    // The three flags stay false while nothing but the program has touched the desktop.
    EXPECT_FALSE(output->IsWallpaperChanged());
    EXPECT_FALSE(output->IsWallpaperStyleChanged());
    EXPECT_FALSE(output->IsBackgroundColourChanged());
    std::string userValue;
    RegReadString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "Wallpaper", userValue, false);
    EXPECT_NE(userValue, applied.wallpaper) << "the user's profile keeps their picture";

    // A restore also removes the record.
    EXPECT_EQ(output->RestoreDesktop(), S_OK);
    EXPECT_EQ(CurrentDesktop(), kUserDesktop) << DescribeDesktop(CurrentDesktop());
    EXPECT_TRUE(DesktopRecordText().empty());

    // Start again after a stop: the same picture and key, the same desktop given back.
    output->ApplyDesktop();
    // A second apply uses the same saved state and so gives back the same desktop.
    output->SetColourKey();
    EXPECT_EQ(CurrentDesktop(), applied) << DescribeDesktop(CurrentDesktop());
    output->RestoreDesktop();
    EXPECT_EQ(CurrentDesktop(), kUserDesktop) << DescribeDesktop(CurrentDesktop());
}

TEST_F(ReadBackDesktop, WhatTheUserChangedMeanwhileStays)
{
    struct CCase {
        const char* name;
        CDesktopState before;
        void (*change)();
        CDesktopState after;
    };
    // Each change runs between applying and the restore. The restore gives back the saved state,
    // except for what was changed.
    const CCase cases[] = {
        {"a new style", kUserDesktop,
         [] { RegWriteString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallpaperStyle", "10", false); },
         {true, "10", kUserDesktop.wallpaper, kUserDesktop.backgroundColour}},
        // The new picture is set again, so it shows under the style given back.
        {"a new picture", kUserDesktop,
         [] { SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>("C:\\new.bmp"), SPIF_SENDCHANGE); },
         {true, "0", "C:\\new.bmp", kUserDesktop.backgroundColour}},
        {"a new colour", kUserDesktop,
         [] {
             // One system colour, the desktop's background, is set to pure red.
             const int element = COLOR_BACKGROUND;
             const COLORREF colour = 0x0000FF;
             SetSysColors(1, &element, &colour);
         },
         {true, "0", kUserDesktop.wallpaper, 0x0000FF}},
        {"no style before", {false, "", "", 0x102030}, [] {}, {false, "", "", 0x102030}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own desktop, so the cases do not depend on one another.
        SetDesktop(c.before);
        auto output = Applied();
        c.change();
        EXPECT_EQ(output->RestoreDesktop(), S_OK);
        EXPECT_EQ(CurrentDesktop(), c.after) << DescribeDesktop(CurrentDesktop());
    }
}

TEST_F(ReadBackDesktop, NothingToGiveBackOrNoRendererToKey)
{
    SetDesktop(kUserDesktop);
    RenderToDesktop output;
    // Restoring before any save changes nothing.
    EXPECT_EQ(output.RestoreDesktop(), E_FAIL) << "nothing was saved";
    output.SaveDesktop();
    EXPECT_EQ(output.SetColourKey(), E_FAIL) << "no renderer";
    EXPECT_EQ(CurrentDesktop(), kUserDesktop) << DescribeDesktop(CurrentDesktop());
    // A null renderer leaves nothing to draw with, so Render fails even for a null frame.
    output.UseRenderer(nullptr);
    EXPECT_FALSE(output.IsInitialised());
    EXPECT_EQ(output.Render(nullptr), E_FAIL);
}

TEST_F(ReadBackDesktop, TheRecordIsRestoredOnlyForItsOwner)
{
    SetDesktop(kUserDesktop);
    auto output = Applied(); // recorded by this process, which runs
    // The ended-run mode refuses a record whose owner is still running, and the program's picture
    // stays.
    EXPECT_FALSE(RestoreRecordedDesktop(kDesktopRecordOfEndedRun)) << "its run has not ended";
    EXPECT_EQ(CurrentDesktop().wallpaper, output->GetBackgroundPicture());
    // The this-process mode takes a record written by this very run.
    EXPECT_TRUE(RestoreRecordedDesktop(kDesktopRecordOfThisProcess)) << "the crash path of the run itself";
    EXPECT_EQ(CurrentDesktop(), kUserDesktop) << DescribeDesktop(CurrentDesktop());
    EXPECT_TRUE(DesktopRecordText().empty());
    EXPECT_FALSE(RestoreRecordedDesktop(kDesktopRecordOfThisProcess)) << "nothing recorded";
}

// Process ids are reused: a record with this process's id but another start time was written
// by an earlier run that ended, never by this one.
TEST_F(ReadBackDesktop, ARecordOfThisIdFromAnotherStartBelongsToAnEndedRun)
{
    SetDesktop(kUserDesktop);
    auto output = Applied();
    std::string record = DesktopRecordText();
    // The record begins "owner=<id> <start>"; created is the index of the first character of the
    // start field.
    const size_t created = record.find(' ') + 1;
    ASSERT_EQ(record.compare(0, 6 + std::to_string(GetCurrentProcessId()).size() + 1,
                             "owner=" + std::to_string(GetCurrentProcessId()) + " "),
              0)
        << record;
    // Flipping one character between 0 and 1 changes the start time and keeps the format, so the
    // record differs only in which run wrote it.
    record[created] = record[created] == '0' ? '1' : '0';
    RegWriteString(HKEY_CURRENT_USER, kDesktopRecordKey, kDesktopRecordValue, record, false);

    // The refused record is left exactly as it was.
    EXPECT_FALSE(RestoreRecordedDesktop(kDesktopRecordOfThisProcess)) << "not this run's";
    EXPECT_EQ(DesktopRecordText(), record);
    EXPECT_TRUE(RestoreRecordedDesktop(kDesktopRecordOfEndedRun));
    EXPECT_EQ(CurrentDesktop(), kUserDesktop) << DescribeDesktop(CurrentDesktop());
    EXPECT_TRUE(DesktopRecordText().empty());
}

TEST_F(ReadBackDesktop, ADamagedRecordIsRemovedUnused)
{
    // The damaged records have a colour that is not hex, an owner that is not a number, a missing
    // wallpaper line, a colour with seven digits where the others have six, and free text.
    const char* const damaged[] = {
        "owner=12 00000000000000ab\nwallpaper=C:\\a.bmp\ncolour=zz\npicture=C:\\b.bmp\n",
        "owner=x 1\nwallpaper=C:\\a.bmp\ncolour=000000\npicture=C:\\b.bmp\n",
        "owner=12 ab\ncolour=000000\npicture=C:\\b.bmp\n",
        "owner=12 ab\nwallpaper=C:\\a.bmp\ncolour=1000000\npicture=C:\\b.bmp\n",
        "something else entirely",
    };
    SetDesktop(kUserDesktop);
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        RegWriteString(HKEY_CURRENT_USER, kDesktopRecordKey, kDesktopRecordValue, text, false);
        // The watch starts before the restore, so it holds only that call's messages.
        CLogWatch log;
        EXPECT_FALSE(RestoreRecordedDesktop(kDesktopRecordOfEndedRun));
        EXPECT_EQ(log.Text(), "The saved desktop record is damaged; it is removed.\n");
        EXPECT_TRUE(DesktopRecordText().empty());
        EXPECT_EQ(CurrentDesktop(), kUserDesktop) << DescribeDesktop(CurrentDesktop());
    }
}
