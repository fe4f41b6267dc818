// Writes what the offered version queries answer into the file named by its argument: the
// tests run it under the Windows versions Wine can pretend per program.
#include "Engine/D3DApplication/SystemInformation.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out)
        return 3;
    COsVersion version;
    if (ReadOsVersion(version))
        std::fprintf(out, "kernel %lu.%lu platform %lu\n", version.major, version.minor, version.platformId);
    else
        std::fprintf(out, "kernel unknown\n");
    std::fprintf(out, "Windows 7 or later %d\n64-bit %d\n", IsWindows7OrLater(), Is64BitWindows());
    std::fclose(out);
    return 0;
}
