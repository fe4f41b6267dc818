#include "Engine/Utils/JsonMetadata.h"

#include "Engine/Utils/FormatString.h"

#include <algorithm>

namespace {

// The deepest nesting of arrays and objects in the text, counted no further than limit + 1.
// Brackets inside strings open and close nothing; a backslash escapes the character after it.
size_t JsonNestingDepth(const std::string& text, size_t limit)
{
    size_t depth = 0;
    size_t deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size() && deepest <= limit; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

} // namespace

nlohmann::json ParseMetadataJson(const std::string& text, std::string& problem)
{
    problem.clear();
    if (JsonNestingDepth(text, kMaxMetadataDepth) > kMaxMetadataDepth) {
        problem = FormatString("nests deeper than %u levels", unsigned(kMaxMetadataDepth));
        return nullptr;
    }
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        problem = std::string("is not valid JSON (") + error.what() + ")";
        return nullptr;
    }
}
