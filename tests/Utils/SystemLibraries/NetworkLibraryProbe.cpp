// Calls WinINet and the URL moniker, then writes into the file named by its argument where the
// process took mpr.dll from.
#include "MprOrigin.h"

#include <wininet.h>
#include <urlmon.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    if (HINTERNET session = InternetOpenA("probe", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0))
        InternetCloseHandle(session);
    char agent[512];
    DWORD size = sizeof agent;
    ObtainUserAgentString(0, agent, &size);
    return WriteMprOrigin(argv[1]);
}
