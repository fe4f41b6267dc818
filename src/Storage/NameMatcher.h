#pragma once
// The name matching that every source's Find shares.

#include "Engine/Storage/Storage.h"

#include <optional>
#include <regex>

namespace Storage {

class CNameMatcher {
public:
    // Names longer than this never match: the C++ library's matcher recurses per character
    // and runs out of stack on long inputs. File and resource names stay far below it.
    static constexpr size_t kMaxMatchedNameLength = 1024;

    // A pattern that does not compile, or is longer than a name can be, leaves the matcher
    // invalid: it matches nothing.
    CNameMatcher(const char* pattern, NameList* list);

    bool IsValid() const { return m_Regex.has_value(); }
    // Checks one name and appends it to the list when it matches. Answers whether the walk
    // over the names should go on (false once a match is found and there is no list).
    bool Offer(const std::string& name);
    bool Found() const { return m_Found; }

private:
    bool Matches(const std::string& name) const;

    std::optional<std::regex> m_Regex;
    NameList* m_List;
    bool m_Found = false;
};

struct CSameName {
    const std::string& operator()(const std::string& name) const { return name; }
};

// Runs the matcher over the names of the items in order and gives Find's answer.
template <typename Items, typename NameOf = CSameName>
bool FindNames(const char* pattern, NameList* list, const Items& items, NameOf nameOf = {})
{
    CNameMatcher matcher(pattern, list);
    if (!matcher.IsValid())
        return false;
    for (const auto& item : items)
        if (!matcher.Offer(nameOf(item)))
            break;
    return matcher.Found();
}

} // namespace Storage
