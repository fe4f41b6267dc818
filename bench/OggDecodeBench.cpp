// Benchmark of the Ogg Vorbis reader (run by hand, not a test):
//   OggDecodeBench.exe [passes]
// Decodes the shipped music track (RCDATA 200) from the program's resources with
// COggSoundRead in the Ogg stream's 40960-byte reads, pass after pass, and reports the
// process's CPU time (user + kernel) per second of audio for each pass and their median.
// bench/run.sh sets it against Debian's oggdec on the same file.
#include "Engine/Sound/SoundRead.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kMusicResource = 200;
constexpr UINT kChunk = 40960;

double ProcessCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& time) {
        return (double(time.dwHighDateTime) * 4294967296.0 + time.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
}

} // namespace

int main(int argc, char** argv)
{
    int passes = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    COggSoundRead reader;
    if (FAILED(reader.Open(kMusicResource, "music01.ogg"))) {
        printf("the music track does not open\n");
        return 1;
    }
    double audioSeconds = reader.GetSize() / double(reader.GetFormat().nAvgBytesPerSec);
    std::vector<BYTE> chunk(kChunk);
    std::vector<double> perAudioSecond;
    for (int pass = 0; pass < passes; ++pass) {
        reader.Reset();
        double start = ProcessCpuSeconds();
        size_t total = 0;
        UINT read = 0;
        do {
            if (FAILED(reader.Read(kChunk, chunk.data(), &read)))
                return 1;
            total += read;
        } while (read == kChunk);
        double cpu = ProcessCpuSeconds() - start;
        perAudioSecond.push_back(cpu * 1000 / audioSeconds);
        printf("pass %d: %zu bytes, %.3f s CPU, %.3f ms per audio second\n", pass + 1, total, cpu, perAudioSecond.back());
    }
    std::sort(perAudioSecond.begin(), perAudioSecond.end());
    printf("COggSoundRead median: %.3f ms CPU per audio second (%.1f s of audio)\n",
           perAudioSecond[perAudioSecond.size() / 2], audioSeconds);
    return 0;
}
