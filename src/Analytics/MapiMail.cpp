/*
 * Assembles a MAPI message and hands it to MAPISendMail, from a library loaded at run time. The
 * constructor loads the library and looks up the send function, recording any failure code;
 * TakeError returns that code and clears it. Recipients and attachments are appended to
 * realloc-grown arrays whose strings are heap copies. Send places the attachments after the note
 * text, calls the mail client with its logon UI, then frees the copied strings.
 * ShowCrashReportMapi uses it to mail a crash report to the support mailbox and then ends the
 * process.
 */
#include "Engine/Analytics/MapiMail.h"

#include "Engine/Analytics/CrashFilter.h"
#include "Engine/Analytics/CrashReport.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kMapiLibrary = "MAPI32.DLL";

// Copies with _strdup so the strings pair with the free calls in FreeTexts; a null input stays
// null.
char* CopyText(const char* text) { return text ? _strdup(text) : nullptr; }

// Grows a C array by one zeroed entry; false (array unchanged) when there is no memory.
template <typename T>
bool GrowByOne(T*& array, ULONG count)
{
    // On failure realloc leaves the old block valid, so returning before the assignment keeps the
    // array and its count usable.
    T* grown = static_cast<T*>(std::realloc(array, sizeof(T) * (count + 1)));
    if (!grown)
        return false;
    std::memset(&grown[count], 0, sizeof(T));
    array = grown;
    return true;
}

} // namespace

MapiMail::MapiMail()
{
    // The sender entry is a member, not part of the recipient array, and is never freed.
    m_SenderRecip.ulRecipClass = MAPI_ORIG;
    m_Message.lpOriginator = &m_SenderRecip;
    // Every object holds its own reference, so one going never unloads another's library.
    m_Library = LoadLibraryA(kMapiLibrary);
    if (!m_Library) {
        m_Error = kNoLibrary;
        return;
    }
    m_pfnMAPISendMail =
        reinterpret_cast<LPMAPISENDMAIL>(reinterpret_cast<void*>(GetProcAddress(m_Library, "MAPISendMail")));
    if (!m_pfnMAPISendMail)
        m_Error = kNoSendMail;
}

MapiMail::~MapiMail()
{
    FreeTexts();
    std::free(m_Message.lpRecips);
    std::free(m_Message.lpFiles);
    if (m_Library)
        FreeLibrary(m_Library);
}

void MapiMail::FreeTexts()
{
    // Frees only the copied texts and nulls them; the arrays themselves stay until the destructor.
    for (ULONG i = 0; i < m_Message.nRecipCount; ++i) {
        std::free(m_Message.lpRecips[i].lpszName);
        m_Message.lpRecips[i].lpszName = nullptr;
    }
    for (ULONG i = 0; i < m_Message.nFileCount; ++i) {
        std::free(m_Message.lpFiles[i].lpszPathName);
        std::free(m_Message.lpFiles[i].lpszFileName);
        m_Message.lpFiles[i].lpszPathName = nullptr;
        m_Message.lpFiles[i].lpszFileName = nullptr;
    }
}

bool MapiMail::AddRecipient(ULONG recipientClass, const char* name, EError error)
{
    if (!GrowByOne(m_Message.lpRecips, m_Message.nRecipCount)) {
        m_Error = error;
        return false;
    }
    // The count rises only after the growth succeeded, so it matches the array length.
    MapiRecipDesc& recipient = m_Message.lpRecips[m_Message.nRecipCount++];
    recipient.ulRecipClass = recipientClass;
    recipient.lpszName = CopyText(name);
    return true;
}

bool MapiMail::AddSupportRecipient() { return AddRecipient(MAPI_TO, kCrashReportMailbox, kNoSupportRecipient); }

bool MapiMail::AddCcRecipient(const std::string& name) { return AddRecipient(MAPI_CC, name.c_str(), kNoCcRecipient); }

bool MapiMail::AddAttachment(const std::string& path, const char* displayName)
{
    if (!GrowByOne(m_Message.lpFiles, m_Message.nFileCount)) {
        m_Error = kNoAttachment;
        return false;
    }
    MapiFileDesc& file = m_Message.lpFiles[m_Message.nFileCount++];
    file.lpszPathName = CopyText(path.c_str());
    file.lpszFileName = CopyText(displayName);
    return true;
}

bool MapiMail::ReserveRecipient()
{
    GrowByOne(m_Message.lpRecips, m_Message.nRecipCount);
    return m_Message.lpRecips != nullptr;
}

void MapiMail::SetSubject() { m_Message.lpszSubject = const_cast<char*>(kMapiSubject); }

void MapiMail::SetNoteText(const std::string& text) { m_NoteText = text; }

bool MapiMail::Send()
{
    if (!m_pfnMAPISendMail)
        return false;
    // Every attachment takes the place of one blank after the text.
    const ULONG length = ULONG(m_NoteText.size());
    // With the text Hello (length 5) and two attachments, the text becomes Hello followed by two
    // blanks, and the files sit at positions 5 and 6.
    m_NoteText.append(m_Message.nFileCount, ' ');
    for (ULONG i = 0; i < m_Message.nFileCount; ++i)
        m_Message.lpFiles[i].nPosition = length + i;
    m_Message.lpszNoteText = &m_NoteText[0];
    // Blocks until the user's mail client returns; MAPI_LOGON_UI lets it ask the user to log on.
    const ULONG result = m_pfnMAPISendMail(0, 0, &m_Message, MAPI_LOGON_UI, 0);
    FreeTexts();
    m_Delivered = result == SUCCESS_SUCCESS;
    // A cancelled send or a failed logon still counts as handled; only m_Delivered tells whether
    // the mail actually went.
    return result == SUCCESS_SUCCESS || result == MAPI_USER_ABORT || result == MAPI_E_LOGIN_FAILURE;
}

int32_t MapiMail::TakeError()
{
    const int32_t error = m_Error;
    m_Error = kNoError;
    return error;
}

int IsMapiAvailable()
{
    static const int available = [] {
        char path[MAX_PATH];
        const bool enabled = GetProfileIntA("MAIL", "MAPI", 0) != 0;
        // Computed once per process: the MAIL section of the profile must enable MAPI, and the
        // library must be found on the search path.
        return enabled && SearchPathA(nullptr, kMapiLibrary, nullptr, MAX_PATH, path, nullptr) != 0 ? 1 : 0;
    }();
    return available;
}

void ShowCrashReportMapi(const std::string& text)
{
    if (AskToSendCrashReport()) {
        MapiMail mail;
        mail.AddSupportRecipient();
        mail.SetSubject();
        mail.SetNoteText(text);
        mail.Send();
        // As with the SMTP report: a mail the user cancelled or that never left marks nothing.
        if (mail.Delivered() && g_pfnPreSendHook)
            g_pfnPreSendHook();
    }
    // Reached whether or not the user agreed and whether or not the mail went.
    ExitProcess(1);
}
