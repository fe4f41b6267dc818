#pragma once
#include <string>

// Longest text FormatString returns; a longer result gives the empty text.
constexpr int kFormatStringLimit = 4090;

// printf-style formatting; an over-long or malformed result becomes the empty text.
std::string FormatString(const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));

// A name (of an object, an effect, ...) made into one plain file name: characters that Windows
// forbids in a name or that separate folders become '_', so the result can never leave the
// folder it is put in; an empty name becomes "_".
std::string PlainFileName(const std::string& name);
