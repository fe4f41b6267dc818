/*
 * Compiles a Find pattern into a case-insensitive ECMAScript regular expression and offers names
 * to it one at a time, keeping those that match in full.
 */
#include "NameMatcher.h"

#include "Engine/Utils/Log.h"

#include <cstring>

namespace Storage {

bool IsWithinNameLength(const char* text, const char* role)
{
    // strnlen looks at most one character past the limit, which is enough to tell an overlong text
    // without scanning all of it.
    const size_t length = strnlen(text, kMaxNameLength + 1);
    if (length <= kMaxNameLength)
        return true;
    LogPrint("Storage: a %s longer than %u characters is refused\n", role, unsigned(kMaxNameLength));
    return false;
}

CNameMatcher::CNameMatcher(const char* pattern, NameList* list) : m_List(list)
{
    if (!pattern || !IsWithinNameLength(pattern, "pattern"))
        return;
    try {
        m_Regex.emplace(pattern, std::regex::ECMAScript | std::regex::icase);
    } catch (const std::regex_error&) {
        m_Regex.reset();
    }
}

bool CNameMatcher::Offer(const std::string& name)
{
    if (name.size() > kMaxMatchedNameLength || !Matches(name))
        return true;
    m_Found = true;
    // With no list, the first match is all Find needs, so the walk stops.
    if (!m_List)
        return false;
    m_List->push_back(name);
    return true;
}

bool CNameMatcher::Matches(const std::string& name) const
{
    try {
        return std::regex_match(name, *m_Regex);
    } catch (const std::regex_error&) { // a pattern too complex for this name
        return false;
    }
}

} // namespace Storage
