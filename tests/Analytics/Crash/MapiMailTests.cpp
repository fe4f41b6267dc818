// The Simple MAPI mail against our own provider, the MAPI32.DLL beside this program, which
// records the message it was handed.
#include "Engine/Analytics/MapiMail.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The stand-in provider's own exports, reached through the library the mail loaded.
std::string StandInRecord()
{
    HMODULE provider = GetModuleHandleA("MAPI32.DLL");
    const auto record = provider ? reinterpret_cast<const char*(WINAPI*)()>(
                                       reinterpret_cast<void*>(GetProcAddress(provider, "StandInMapiRecord")))
                                 : nullptr;
    return record ? record() : "<not the stand-in provider>";
}

void StandInAnswers(ULONG result)
{
    HMODULE provider = GetModuleHandleA("MAPI32.DLL");
    const auto setResult = provider ? reinterpret_cast<void(WINAPI*)(ULONG)>(
                                          reinterpret_cast<void*>(GetProcAddress(provider, "StandInMapiSetResult")))
                                    : nullptr;
    ASSERT_TRUE(setResult) << "not the stand-in provider";
    setResult(result);
}

} // namespace

TEST(MapiMail, SendsRecipientsAttachmentsAndTheNote)
{
    MapiMail mail;
    EXPECT_EQ(mail.TakeError(), MapiMail::kNoError);
    EXPECT_TRUE(mail.AddSupportRecipient());
    EXPECT_TRUE(mail.AddCcRecipient("copy@example.test"));
    EXPECT_TRUE(mail.AddAttachment("C:\\logs\\Lirabelle.log", "Lirabelle.txt"));
    EXPECT_TRUE(mail.AddAttachment("C:\\temp\\minidump.dmp"));
    mail.SetSubject();
    mail.SetNoteText("Report");
    StandInAnswers(SUCCESS_SUCCESS);
    EXPECT_TRUE(mail.Send());
    EXPECT_TRUE(mail.Delivered());
    // The attachments take the places of the two blanks after the text.
    EXPECT_EQ(StandInRecord(), "session 0, window 0, flags " + std::to_string(MAPI_LOGON_UI) +
                                   "\n"
                                   "subject Error report\n"
                                   "note [Report  ]\n"
                                   "originator 0 <none>\n"
                                   "recipient 1 crashreports@quillbyte.com <none>\n"
                                   "recipient 2 copy@example.test <none>\n"
                                   "file 6 C:\\logs\\Lirabelle.log Lirabelle.txt\n"
                                   "file 7 C:\\temp\\minidump.dmp <none>\n");
    EXPECT_EQ(mail.TakeError(), MapiMail::kNoError);
}

// Only the mail program's success counts as delivered; cancelling in it and a failed logon
// still count as handled.
TEST(MapiMail, ResultsOfTheMailProgram)
{
    const struct {
        ULONG result;
        bool handled;
        bool delivered;
    } cases[] = {
        {SUCCESS_SUCCESS, true, true},
        {MAPI_USER_ABORT, true, false},
        {MAPI_E_LOGIN_FAILURE, true, false},
        {MAPI_E_FAILURE, false, false},
        {MAPI_E_UNKNOWN_RECIPIENT, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        MapiMail mail;
        mail.AddSupportRecipient();
        StandInAnswers(c.result);
        EXPECT_EQ(mail.Send(), c.handled);
        EXPECT_EQ(mail.Delivered(), c.delivered);
    }
}

// One mail going must not unload the provider under another that still lives.
TEST(MapiMail, EachMailKeepsTheProviderLoaded)
{
    auto first = std::make_unique<MapiMail>();
    MapiMail second;
    first.reset();
    second.SetNoteText("second");
    EXPECT_TRUE(second.Send());
    EXPECT_NE(StandInRecord().find("note [second]"), std::string::npos);
}

TEST(MapiMail, ReservedRecipientIsNotCounted)
{
    MapiMail mail;
    EXPECT_TRUE(mail.ReserveRecipient());
    mail.SetNoteText("reserved");
    EXPECT_TRUE(mail.Send());
    EXPECT_EQ(StandInRecord().find("recipient "), std::string::npos);
}

// The system's mail settings switch MAPI on; the provider is found beside this program.
TEST(MapiMail, AvailableWhenTheMailSettingsEnableIt)
{
    WriteProfileStringA("MAIL", "MAPI", "1");
    const int available = IsMapiAvailable();
    WriteProfileStringA("MAIL", "MAPI", nullptr);
    EXPECT_EQ(available, 1);
}
