/*
 * Measures the deepest element nesting in XML text by jumping from one '<' to the next. Comments,
 * CDATA, processing instructions and declarations are skipped whole; closing tags step the depth
 * down, and other tags step it up unless they end in "/>". The scan stops once the deepest level
 * passes limit, and an unclosed construct also ends it.
 */
#include "Engine/Utils/XmlNesting.h"

#include <algorithm>

namespace {

// Where the markup that starts at text[at] ends (after its closing mark), or npos.
size_t SkipPast(const std::string& text, size_t at, const char* closing)
{
    const size_t end = text.find(closing, at);
    return end == std::string::npos ? end : end + std::char_traits<char>::length(closing);
}

// Where the tag opened at text[at] ends (after its '>'), quoted attribute values skipped.
size_t SkipTag(const std::string& text, size_t at, bool& selfClosing)
{
    // quote holds the open quote character, so a '>' inside an attribute value doesn't end the
    // tag.
    char quote = 0;
    for (size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            selfClosing = text[i - 1] == '/';
            return i + 1;
        }
    }
    return std::string::npos;
}

} // namespace

size_t XmlElementDepth(const std::string& text, size_t limit)
{
    size_t depth = 0;
    size_t deepest = 0;
    for (size_t at = text.find('<'); at != std::string::npos && deepest <= limit; at = text.find('<', at)) {
        bool selfClosing = false;
        if (text.compare(at, 4, "<!--") == 0) {
            at = SkipPast(text, at, "-->");
        } else if (text.compare(at, 9, "<![CDATA[") == 0) {
            at = SkipPast(text, at, "]]>");
        } else if (text.compare(at, 2, "<?") == 0) {
            at = SkipPast(text, at, "?>");
        } else if (text.compare(at, 2, "<!") == 0) {
            at = SkipPast(text, at, ">");
        } else if (text.compare(at, 2, "</") == 0) {
            // A stray closing tag at depth 0 leaves the depth at 0 rather than wrapping. For
            // example, "<a><b/></a>" gives 1.
            depth -= depth > 0 ? 1 : 0;
            at = SkipPast(text, at, ">");
        } else {
            at = SkipTag(text, at, selfClosing);
            if (!selfClosing)
                deepest = std::max(deepest, ++depth);
        }
    }
    return deepest;
}
