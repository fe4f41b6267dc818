// A Simple MAPI provider of our own: "MAPISendMail" records the message it was given as text
// (kept for StandInMapiRecord, and written to the file that LIRABELLE_MAPI_RECORD names) and
// answers what StandInMapiSetResult chose (SUCCESS_SUCCESS at first).
#include <windows.h>
#include <mapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string g_Record;
ULONG g_Result = SUCCESS_SUCCESS;

std::string Text(const char* text) { return text ? text : "<none>"; }

} // namespace

extern "C" ULONG WINAPI MAPISendMail(LHANDLE session, ULONG_PTR window, lpMapiMessage message, FLAGS flags, ULONG)
{
    g_Record = "session " + std::to_string(session) + ", window " + std::to_string(window) + ", flags " +
               std::to_string(flags) + "\n";
    g_Record += "subject " + Text(message->lpszSubject) + "\n";
    g_Record += "note [" + Text(message->lpszNoteText) + "]\n";
    if (message->lpOriginator)
        g_Record += "originator " + std::to_string(message->lpOriginator->ulRecipClass) + " " +
                    Text(message->lpOriginator->lpszName) + "\n";
    for (ULONG i = 0; i < message->nRecipCount; ++i)
        g_Record += "recipient " + std::to_string(message->lpRecips[i].ulRecipClass) + " " +
                    Text(message->lpRecips[i].lpszName) + " " + Text(message->lpRecips[i].lpszAddress) + "\n";
    for (ULONG i = 0; i < message->nFileCount; ++i)
        g_Record += "file " + std::to_string(message->lpFiles[i].nPosition) + " " +
                    Text(message->lpFiles[i].lpszPathName) + " " + Text(message->lpFiles[i].lpszFileName) + "\n";
    if (const char* path = std::getenv("LIRABELLE_MAPI_RECORD"))
        if (FILE* file = std::fopen(path, "ab")) {
            std::fwrite(g_Record.data(), 1, g_Record.size(), file);
            std::fclose(file);
        }
    return g_Result;
}

extern "C" const char* WINAPI StandInMapiRecord() { return g_Record.c_str(); }

extern "C" void WINAPI StandInMapiSetResult(ULONG result) { g_Result = result; }
