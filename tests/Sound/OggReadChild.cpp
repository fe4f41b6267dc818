// Opens an Ogg item with the Ogg reader and reads it in the pieces given, then ends; started as a
// child process by the reader tests, so a stream that crashes the decoder fails its case instead
// of the whole suite.
//   OggReadChild.exe <item> <log> <reads> <piece bytes>...
// Logs to <log>; writes "open <result>" and then "<result> <bytes read>" for every read to
// <reads>, each line as soon as it is known, results as 8-digit hexadecimal numbers.

#include "Engine/Sound/SoundRead.h"
#include "Engine/Utils/Log.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 4 || !g_Log.Open(argv[2]))
        return 2;
    FILE* reads = std::fopen(argv[3], "wb");
    if (!reads)
        return 2;
    COggSoundRead reader;
    std::fprintf(reads, "open %08lX\n", static_cast<unsigned long>(reader.Open(0, argv[1])));
    std::fflush(reads);
    for (int i = 4; i < argc; ++i) {
        std::vector<BYTE> buffer(std::strtoul(argv[i], nullptr, 10));
        UINT read = 0;
        const HRESULT hr = reader.Read(static_cast<UINT>(buffer.size()), buffer.data(), &read);
        std::fprintf(reads, "%08lX %u\n", static_cast<unsigned long>(hr), read);
        std::fflush(reads);
    }
    std::fclose(reads);
    return 0;
}
