#pragma once
// A second way to send a crash report: Simple MAPI, through the user's own mail program
// ("MAPISendMail" of "MAPI32.DLL", loaded at run time). Nothing in the renderer calls it; the
// SMTP report (CrashReport.h) is the one in use.
//
// Ownership: a MapiMail owns its recipient and attachment arrays, the texts copied into them and
// its note text, and holds its own reference to "MAPI32.DLL" while it lives.

#include <windows.h>
#include <mapi.h>

#include <cstdint>
#include <string>

constexpr const char* kMapiSubject = "Error report";

// Shows dialog 199; when the user chooses "Send Error Report", sends the text to the support
// mailbox through Simple MAPI and, once the mail program took it, calls the pre-send hook.
// Ends the process with exit code 1 whatever the user chose.
[[noreturn]] void ShowCrashReportMapi(const std::string& text);

// 1 when the system's mail settings enable MAPI and "MAPI32.DLL" can be found, else 0; found
// out at the first call and kept for the process.
int IsMapiAvailable();

class MapiMail {
public:
    enum EError : int32_t {
        kNoError = 0,
        kNoLibrary = 1,       // "MAPI32.DLL" not found
        kNoSendMail = 2,      // no "MAPISendMail" in it
        kNoSupportRecipient = 3, // the recipient array cannot grow
        kNoCcRecipient = 4,
        kNoAttachment = 5,    // the attachment array cannot grow
    };

    MapiMail();
    ~MapiMail();
    MapiMail(const MapiMail&) = delete;
    MapiMail& operator=(const MapiMail&) = delete;

    // The support mailbox of the SMTP report (kCrashReportMailbox) as the "To" recipient.
    bool AddSupportRecipient();
    bool AddCcRecipient(const std::string& name);
    // displayName none: the mail program names the file.
    bool AddAttachment(const std::string& path, const char* displayName = nullptr);
    // Grows the recipient array by one zeroed entry that is not counted; true when the array exists.
    bool ReserveRecipient();
    void SetSubject();
    void SetNoteText(const std::string& text);
    // Sends once per object. True when the mail program sent the mail, the user cancelled in it,
    // or the logon failed; Delivered tells the first apart.
    bool Send();
    bool Delivered() const { return m_Delivered; }
    int32_t TakeError();

private:
    bool AddRecipient(ULONG recipientClass, const char* name, EError error);
    void FreeTexts();

    MapiMessage m_Message = {};
    MapiRecipDesc m_SenderRecip = {};
    int32_t m_Error = kNoError;
    std::string m_NoteText;
    LPMAPISENDMAIL m_pfnMAPISendMail = nullptr;
    HMODULE m_Library = nullptr;
    bool m_Delivered = false;
};
