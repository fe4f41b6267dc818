#pragma once
// The test programs' own switches: "--name=value" anywhere in a command line.
#include <string>

// The value of "--name=value" in the command line, up to the next blank; empty when missing.
inline std::string Option(const std::string& commandLine, const std::string& name)
{
    const std::string key = "--" + name + "=";
    const size_t at = commandLine.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + key.size();
    const size_t end = commandLine.find(' ', start);
    return commandLine.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
