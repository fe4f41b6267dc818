#pragma once
// Starting a helper program of the test suite as a child process and reading what it left.
#include <windows.h>

#include <string>

// The folder of the running program, with its trailing backslash.
std::string ProgramFolder();

// Runs a program from the test program's folder with the given arguments and waits up to a
// minute; answers its exit code (~0 when it could not start or did not end).
DWORD RunChildProgram(const std::string& name, const std::string& arguments);

// A whole file's bytes, or an empty string.
std::string ReadWholeFile(const std::string& path);

// The text's lines without the log's time prefixes and with plain line feeds.
std::string WithoutLogPrefixes(const std::string& text);
