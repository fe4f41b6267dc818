// The filter that writes an exception to the log, given exception records of the test's own
// whose stack pointer lies where the case needs it.
#include "Engine/Analytics/CrashFilter.h"

#include "Engine/Utils/Log.h"

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

namespace {

// What the filter logged for a stack pointer, without time prefixes.
std::string LoggedFor(uintptr_t stackPointer)
{
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    record.ExceptionAddress = reinterpret_cast<void*>(uintptr_t(0x140001234));
    CONTEXT context = {};
    context.Rsp = stackPointer;
    context.Rax = 0x1111222233334444;
    context.Rip = 0x140001234;
    context.R15 = 0xF15;
    context.EFlags = 0x246;
    EXCEPTION_POINTERS pointers = {&record, &context};
    const size_t before = g_Log.GetText().size();
    EXPECT_EQ(LogExceptionRecord(&pointers), 1);
    return WithoutLogPrefixes(g_Log.GetText().substr(before));
}

// The words between "Stack:" and the empty line, line by line.
std::vector<std::vector<std::string>> StackLines(const std::string& logged)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(logged.substr(logged.find("Stack:\n") + 7));
    std::string line;
    while (std::getline(in, line) && !line.empty()) {
        std::istringstream words(line);
        lines.emplace_back();
        for (std::string word; words >> word;)
            lines.back().push_back(word);
    }
    return lines;
}

const NT_TIB& ThreadBlock() { return *reinterpret_cast<const NT_TIB*>(NtCurrentTeb()); }

} // namespace

namespace {
int g_CallbackCalls = 0;
void CountCallback() { ++g_CallbackCalls; }
} // namespace

// The record, 400 words from the stack pointer in lines of ten, the x64 registers; then the
// crash callback.
TEST(CrashLog, ExceptionStackAndRegisters)
{
    g_CallbackCalls = 0;
    g_pfnCrashCallback = CountCallback;
    uint64_t stack[450];
    for (size_t i = 0; i < 450; ++i)
        stack[i] = 0x0101010101010101ull * (i % 200) + i;
    const std::string logged = LoggedFor(reinterpret_cast<uintptr_t>(stack));
    g_pfnCrashCallback = nullptr;
    EXPECT_EQ(g_CallbackCalls, 1);

    EXPECT_EQ(logged.rfind("Exception Address: <0x140001234>\nException Code: c0000005\nStack:\n", 0), 0u) << logged;
    const auto lines = StackLines(logged);
    ASSERT_EQ(lines.size(), 40u) << "400 words";
    for (size_t i = 0; i < 400; ++i) {
        char word[32];
        std::snprintf(word, sizeof(word), "0x%016llx", static_cast<unsigned long long>(stack[i]));
        ASSERT_EQ(lines[i / 10].at(i % 10), word) << "word " << i;
    }
    EXPECT_NE(logged.find("\n\nRegisters: \nRAX: 0x1111222233334444\t"), std::string::npos) << logged;
    EXPECT_NE(logged.find("\tRIP: 0x140001234\t"), std::string::npos) << logged;
    EXPECT_NE(logged.find("\tR15: 0xf15\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("\tFlags: 0x246\n"), std::string::npos) << logged;
}

// 13 words before the end of the thread's stack: 13 words and no read past it. A stack
// pointer outside the thread's stack reads nothing.
TEST(CrashLog, StackWordsStopAtTheEndOfTheThreadsStack)
{
    const auto base = reinterpret_cast<uintptr_t>(ThreadBlock().StackBase);
    auto lines = StackLines(LoggedFor(base - 13 * sizeof(uintptr_t)));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 10u);
    EXPECT_EQ(lines[1].size(), 3u);

    static uint64_t notOnTheStack[16];
    EXPECT_TRUE(StackLines(LoggedFor(reinterpret_cast<uintptr_t>(notOnTheStack))).empty());
}
