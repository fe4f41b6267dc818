// Scene-pack load through the main storage and its protobuf stream, against ParseFromArray
// of the same bytes already in memory: time and peak memory of each.
//
//   ScenePackBench <pack>        runs every way, each in a process of its own, and prints
//                                them with their ratios to the in-memory parse
//   ScenePackBench <pack> <way>  one way only, one result line. Ways:
//     stream-memory  through the main storage from a memory file over the bytes (as the
//                    program's resources and pack members are read)
//     stream-disk    through the main storage from the pack file in its folder
//     read+memory    the pack file read whole into memory, then ParseFromArray
//     memory         ParseFromArray of the bytes already in memory (the reference)
#include "BenchClock.h"

#include "Engine/ScenePack/SceneFile.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 15;
// The stream may cost at most this much over parsing the same bytes in memory (median).
constexpr double kGoalStreamRatio = 1.05;


// Peak working set in MiB. (Wine keeps no peak of committed private bytes.)
double PeakMemory()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize / 1048576.0;
}

// The thread's user and kernel time in seconds: steadier than the wall clock on a busy machine.
double ThreadSeconds()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto toSeconds = [](const FILETIME& t) {
        return double(uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) * 1e-7;
    };
    return toSeconds(kernel) + toSeconds(user);
}

struct CTimes {
    double median;
    double best;
    double processorMedian;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median and best wall time and the median processor time of the runs of one load.
template <typename Load>
CTimes MeasureSeconds(Load load)
{
    std::vector<double> times, processorTimes;
    for (int i = 0; i < kRuns; ++i) {
        const double start = WallSeconds(), processorStart = ThreadSeconds();
        if (!load()) {
            std::fprintf(stderr, "load failed\n");
            std::exit(1);
        }
        times.push_back(WallSeconds() - start);
        processorTimes.push_back(ThreadSeconds() - processorStart);
    }
    return {Median(times), *std::min_element(times.begin(), times.end()), Median(processorTimes)};
}

const char* const kWays[] = {"stream-memory", "stream-disk", "read+memory", "memory"};
constexpr int kWayCount = 4;

// One memory file over bytes held by the caller, under one name.
class CBytesStorage : public Storage::IStorage {
public:
    CBytesStorage(std::string name, const std::string& bytes) : m_Name(std::move(name)), m_Bytes(bytes) {}
    Storage::IStorageFile* Open(const char* name) override
    {
        return m_Name == name ? new CBytesFile(m_Bytes) : nullptr;
    }
    void Close(Storage::IStorageFile* file) override { delete file; }
    bool Find(const char*, Storage::NameList*) override { return false; }

private:
    struct CBytesFile : Storage::CMemoryFile {
        explicit CBytesFile(const std::string& bytes)
            : CMemoryFile(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()))
        {
        }
    };
    std::string m_Name;
    const std::string& m_Bytes;
};

CTimes TimeStorageLoad(Storage::IStorage& source, const std::string& name)
{
    Storage::CMainStorage::GetInstance()->AddStorage(&source, false);
    CTimes seconds = MeasureSeconds([&] {
        bool complete = false;
        auto scene = ScenePack::ParseSceneFile(name.c_str(), &complete);
        return scene && complete;
    });
    Storage::CMainStorage::GetInstance()->RemoveStorage(&source);
    return seconds;
}

// The whole file in one read.
std::string FileBytes(const std::filesystem::path& path)
{
    std::string bytes(std::filesystem::file_size(path), '\0');
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file || std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
        bytes.clear();
    if (file)
        std::fclose(file);
    return bytes;
}

int RunOne(const std::filesystem::path& pack, const std::string& mode)
{
    const std::string name = pack.filename().string();
    CTimes seconds;
    if (mode == "stream-disk") {
        Storage::CDiskStorage folder;
        folder.SetPath(pack.parent_path().string());
        seconds = TimeStorageLoad(folder, name);
    } else if (mode == "stream-memory") {
        const std::string bytes = FileBytes(pack);
        CBytesStorage memory(name, bytes);
        seconds = TimeStorageLoad(memory, name);
    } else if (mode == "read+memory") {
        seconds = MeasureSeconds([&] {
            const std::string bytes = FileBytes(pack);
            ScenePack::Scene scene;
            return scene.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
        });
    } else {
        const std::string bytes = FileBytes(pack);
        seconds = MeasureSeconds([&] {
            ScenePack::Scene scene;
            return scene.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
        });
    }
    std::printf("%s %.4f %.4f %.4f %.1f\n", mode.c_str(), seconds.median, seconds.best, seconds.processorMedian,
                PeakMemory());
    return 0;
}

// Runs this program again for one way and reads its result line.
bool RunChild(const std::string& pack, const char* mode, CTimes& seconds, double& memory)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" \"" + pack + "\" " + mode;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd, writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return false;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    std::string output;
    char buffer[256];
    DWORD read;
    while (started && ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read)
        output.append(buffer, read);
    CloseHandle(readEnd);
    if (!started)
        return false;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    char name[16];
    return std::sscanf(output.c_str(), "%15s %lf %lf %lf %lf", name, &seconds.median, &seconds.best,
                       &seconds.processorMedian, &memory) == 5;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: ScenePackBench <pack> [stream|memory]\n");
        return 2;
    }
    if (argc > 2)
        return RunOne(argv[1], argv[2]);

    struct CResult {
        CTimes seconds;
        double memory;
    } results[kWayCount];
    for (int i = 0; i < kWayCount; ++i) {
        if (!RunChild(argv[1], kWays[i], results[i].seconds, results[i].memory)) {
            std::fprintf(stderr, "measuring %s failed\n", kWays[i]);
            return 1;
        }
    }
    const CResult& reference = results[kWayCount - 1];
    std::printf("pack: %s (%.1f MiB), %d loads each\n", argv[1], std::filesystem::file_size(argv[1]) / 1048576.0,
                kRuns);
    std::printf("%-14s %11s %7s %9s %7s %13s %7s %17s %7s\n", "way", "median (s)", "ratio", "best (s)", "ratio",
                "CPU med. (s)", "ratio", "peak working MiB", "ratio");
    // The processor clock counts in 10 ms steps: a small pack's reference may read 0.
    const double processorReference = std::max(reference.seconds.processorMedian, 0.01);
    for (const CResult& r : results)
        std::printf("%-14s %11.4f %6.2fx %9.4f %6.2fx %13.4f %6.2fx %17.1f %6.2fx\n", kWays[&r - results],
                    r.seconds.median, r.seconds.median / reference.seconds.median, r.seconds.best,
                    r.seconds.best / reference.seconds.best, r.seconds.processorMedian,
                    r.seconds.processorMedian / processorReference, r.memory, r.memory / reference.memory);
    const double streamed = results[0].seconds.median / reference.seconds.median;
    std::printf("stream-memory median ratio %.2fx (goal at most %.2fx: %s)\n", streamed, kGoalStreamRatio,
                streamed <= kGoalStreamRatio ? "met" : "MISSED");
    return 0;
}
