#pragma once
// The JSON metadata that the scene file gives objects and materials, read with one bound on its
// nesting. The JSON reader builds one value for every nested array or object, so metadata nested
// a million deep in 2 MB of text would hold some hundred MB at once; text nested deeper than
// kMaxMetadataDepth is refused by a linear scan before it is parsed.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

// Arrays and objects inside one another, the outermost counting as 1. The exporter writes flat
// objects; the bound leaves ample room for structured values.
constexpr size_t kMaxMetadataDepth = 64;

// The metadata text as JSON (strict: no comments). Null when it cannot be used, and then problem
// says why, to follow "metadata" in a log line: "is not valid JSON (...)" or "nests deeper than
// 64 levels"; otherwise problem is empty.
nlohmann::json ParseMetadataJson(const std::string& text, std::string& problem);
