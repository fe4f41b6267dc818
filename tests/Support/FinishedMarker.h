#pragma once
// The runner (scripts/wine-exec.sh) names a file in LIRABELLE_TESTS_FINISHED that a program run
// by the tests creates once it got to the end of its work. Under Wine a program can die on the
// way with exit code 0 (a stack overflow that leaves no room for the exception handlers), which
// must not count as a pass; and a program that got to the end but hangs in the emulator's exit
// is told apart from one that hangs in its work.

#include <cstdio>
#include <cstdlib>
#include <string>

class CFinishedMarker {
public:
    // Takes the name from the environment and removes it there, so child programs started by
    // the tests do not inherit it.
    CFinishedMarker()
    {
        if (const char* named = std::getenv(kVariable))
            m_Path = named;
        _putenv((std::string(kVariable) + "=").c_str());
    }

    void Mark() const
    {
        if (m_Path.empty())
            return;
        if (FILE* file = std::fopen(m_Path.c_str(), "w"))
            std::fclose(file);
    }

private:
    static constexpr const char* kVariable = "LIRABELLE_TESTS_FINISHED";
    std::string m_Path;
};
