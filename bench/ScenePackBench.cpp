// Scene-pack load through the main storage and its protobuf stream, against ParseFromArray
// of the same bytes already in memory: time and peak memory of each.
//
//   ScenePackBench <pack>        runs the ways alternated: round after round, every way once
//                                in turn, each load in a process of its own (so a swing of
//                                the machine's load falls on every way alike); prints each
//                                way's median with its ratio to the in-memory parse
//   ScenePackBench <pack> <way>  one load of one way, one result line. Ways:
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

constexpr int kRounds = 15;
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

// One load: its wall and processor time.
struct CLoadTime {
    double wall;
    double processor;
};

template <typename Load>
CLoadTime MeasureSeconds(Load load)
{
    const double start = WallSeconds(), processorStart = ThreadSeconds();
    if (!load()) {
        std::fprintf(stderr, "load failed\n");
        std::exit(1);
    }
    return {WallSeconds() - start, ThreadSeconds() - processorStart};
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

CLoadTime TimeStorageLoad(Storage::IStorage& source, const std::string& name)
{
    Storage::CMainStorage::GetInstance()->AddStorage(&source, false);
    const CLoadTime seconds = MeasureSeconds([&] {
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
    CLoadTime seconds;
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
    std::printf("%s %.4f %.4f %.1f\n", mode.c_str(), seconds.wall, seconds.processor, PeakMemory());
    return 0;
}

// One way's loads over all rounds.
struct CWayRuns {
    std::vector<double> wall, processor, memory;
};

// Runs this program again for one load of one way and adds its result line to runs.
bool RunChild(const std::string& pack, const char* mode, CWayRuns& runs)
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
    CLoadTime seconds;
    double memory;
    if (std::sscanf(output.c_str(), "%15s %lf %lf %lf", name, &seconds.wall, &seconds.processor, &memory) != 4)
        return false;
    runs.wall.push_back(seconds.wall);
    runs.processor.push_back(seconds.processor);
    runs.memory.push_back(memory);
    return true;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median and best wall time, the median processor time and the median peak memory of a way.
struct CResult {
    double median, best, processorMedian, memory;
};

CResult Summary(const CWayRuns& runs)
{
    return {Median(runs.wall), *std::min_element(runs.wall.begin(), runs.wall.end()), Median(runs.processor),
            Median(runs.memory)};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: ScenePackBench <pack> [<way>]\n");
        return 2;
    }
    if (argc > 2)
        return RunOne(argv[1], argv[2]);

    // Each round starts one way later, so no way always follows the same other.
    CWayRuns runs[kWayCount];
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kWayCount; ++i) {
            const int way = (round + i) % kWayCount;
            if (!RunChild(argv[1], kWays[way], runs[way])) {
                std::fprintf(stderr, "measuring %s failed\n", kWays[way]);
                return 1;
            }
        }
    }
    CResult results[kWayCount];
    for (int i = 0; i < kWayCount; ++i)
        results[i] = Summary(runs[i]);
    const CResult& reference = results[kWayCount - 1];
    std::printf("pack: %s (%.1f MiB), %d alternated rounds, one load of each way in its own process\n", argv[1], std::filesystem::file_size(argv[1]) / 1048576.0,
                kRounds);
    std::printf("%-14s %11s %7s %9s %7s %13s %7s %17s %7s\n", "way", "median (s)", "ratio", "best (s)", "ratio",
                "CPU med. (s)", "ratio", "peak working MiB", "ratio");
    // The processor clock counts in 10 ms steps: a small pack's reference may read 0.
    const double processorReference = std::max(reference.processorMedian, 0.01);
    for (const CResult& r : results)
        std::printf("%-14s %11.4f %6.2fx %9.4f %6.2fx %13.4f %6.2fx %17.1f %6.2fx\n", kWays[&r - results], r.median,
                    r.median / reference.median, r.best, r.best / reference.best, r.processorMedian,
                    r.processorMedian / processorReference, r.memory, r.memory / reference.memory);
    const double streamed = results[0].median / reference.median;
    std::printf("stream-memory median ratio %.2fx (goal at most %.2fx: %s)\n", streamed, kGoalStreamRatio,
                streamed <= kGoalStreamRatio ? "met" : "MISSED");
    return 0;
}
