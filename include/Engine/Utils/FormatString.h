#pragma once
#include <string>

// Longest text FormatString returns; a longer result gives the empty text.
constexpr int kFormatStringLimit = 4090;

// printf-style formatting; an over-long or malformed result becomes the empty text.
std::string FormatString(const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));
