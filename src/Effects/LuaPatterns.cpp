// string.find, string.match, string.gmatch and string.gsub of the effect states, with Lua 5.1's
// pattern language, matched under the block's instruction budget. LuaJIT's own matcher runs in
// C, where no hook reaches it, and a pattern that backtracks ("a*a*a*...b" over a long text)
// keeps it busy for hours; this matcher counts its steps as instructions of the block.
//
// The functions below are C functions of Lua: they raise Lua errors, so they hold no C++
// object with a destructor.
#include "LuaPatterns.h"

#include "Engine/Effects/LuaScriptHost.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Starts a character class such as "%d" or an escaped literal such as "%.".
constexpr char kEscape = '%';
// If a find pattern contains none of these characters, it is searched as plain text.
constexpr const char* kSpecials = "^$*+?.([%-";
constexpr int kMaxCaptures = 32;
constexpr int kMaxDepth = 200; // the nesting LuaJIT's matcher allows
// Capture length markers. kCapturePosition marks "()", which records a position and no text.
// kCaptureUnfinished marks a capture that has been opened but not yet closed.
constexpr int kCapturePosition = -2;
constexpr int kCaptureUnfinished = -1;
// Matching steps charged to the budget at a time.
constexpr unsigned kStepsPerCharge = 4096;

// Per-call matcher state. level counts the captures opened so far, depth counts nested Match
// calls, and steps counts steps not yet charged to the budget.
struct CMatchState {
    const char* subjectBegin;
    const char* subjectEnd;
    lua_State* state;
    int level;
    int depth;
    unsigned steps;
    struct {
        const char* init;
        ptrdiff_t length;
    } captures[kMaxCaptures];
};

// Steps accumulate and are charged in batches of at least kStepsPerCharge. When the charge reports
// a reached limit, its message is raised as a Lua error, which leaves the match through longjmp.
void Step(CMatchState& ms, unsigned count = 1)
{
    ms.steps += count;
    if (ms.steps < kStepsPerCharge)
        return;
    const unsigned charged = ms.steps;
    ms.steps = 0;
    if (const char* reached = LuaScriptHost::ChargeInstructions(ms.state, charged)) {
        lua_pushstring(ms.state, reached);
        lua_error(ms.state);
    }
}

int CheckCapture(CMatchState& ms, int index)
{
    // Turns the pattern digit into a slot: '1' becomes 0.
    index -= '1';
    if (index < 0 || index >= ms.level || ms.captures[index].length == kCaptureUnfinished)
        return luaL_error(ms.state, "invalid capture index");
    return index;
}

int CaptureToClose(CMatchState& ms)
{
    // Searches from the innermost capture outward, so ")" closes the most recently opened capture
    // that is still unfinished.
    for (int level = ms.level - 1; level >= 0; --level)
        if (ms.captures[level].length == kCaptureUnfinished)
            return level;
    return luaL_error(ms.state, "invalid pattern capture");
}

// Patterns are read up to their terminating zero, as Lua reads them.
const char* ClassEnd(CMatchState& ms, const char* p)
{
    // Returns a pointer just past the single-character item at p: past "%x", past a whole "[...]"
    // set, or past one plain character.
    const char c = *p++;
    if (c == kEscape) {
        if (*p == '\0')
            luaL_error(ms.state, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (c == '[') {
        if (*p == '^')
            ++p;
        // The do-while takes the first character of a set before looking for ']', so "[]]" is a
        // set holding ']'.
        do {
            if (*p == '\0')
                luaL_error(ms.state, "malformed pattern (missing ']')");
            if (*p++ == kEscape && *p != '\0')
                ++p;
        } while (*p != ']');
        return p + 1;
    }
    return p;
}

bool MatchClass(int c, int cl)
{
    bool result;
    // Class letters are compared in lower case. An upper-case letter complements the class ("%D"
    // matches a non-digit). Any other character after '%' matches only itself.
    switch (std::tolower(cl)) {
    case 'a': result = std::isalpha(c); break;
    case 'c': result = std::iscntrl(c); break;
    case 'd': result = std::isdigit(c); break;
    case 'l': result = std::islower(c); break;
    case 'p': result = std::ispunct(c); break;
    case 's': result = std::isspace(c); break;
    case 'u': result = std::isupper(c); break;
    case 'w': result = std::isalnum(c); break;
    case 'x': result = std::isxdigit(c); break;
    case 'z': result = c == 0; break;
    default: return cl == c;
    }
    return std::isupper(cl) ? !result : result;
}

// p points at '[', classEnd at its ']'.
bool MatchBracketClass(int c, const char* p, const char* classEnd)
{
    // matches is what a hit returns, so a leading '^' flips every result.
    bool matches = true;
    if (*(p + 1) == '^') {
        matches = false;
        ++p;
    }
    while (++p < classEnd) {
        if (*p == kEscape) {
            ++p;
            if (MatchClass(c, static_cast<unsigned char>(*p)))
                return matches;
        } else if (*(p + 1) == '-' && p + 2 < classEnd) {
            p += 2;
            if (static_cast<unsigned char>(*(p - 2)) <= c && c <= static_cast<unsigned char>(*p))
                return matches;
        } else if (static_cast<unsigned char>(*p) == c) {
            return matches;
        }
    }
    return !matches;
}

// Tests one subject character against one pattern item. At the end of the subject it is always
// false.
bool SingleMatch(CMatchState& ms, const char* s, const char* p, const char* ep)
{
    if (s >= ms.subjectEnd)
        return false;
    const int c = static_cast<unsigned char>(*s);
    switch (*p) {
    case '.': return true;
    case kEscape: return MatchClass(c, static_cast<unsigned char>(*(p + 1)));
    case '[': return MatchBracketClass(c, p, ep - 1);
    default: return static_cast<unsigned char>(*p) == c;
    }
}

const char* Match(CMatchState& ms, const char* s, const char* p);

// "%bxy" matches from an x to the x/y-balanced y. For example, "%b()" over "(a(b))c" ends just
// after the second ')'.
const char* MatchBalance(CMatchState& ms, const char* s, const char* p)
{
    if (*p == '\0' || *(p + 1) == '\0')
        luaL_error(ms.state, "unbalanced pattern");
    if (s >= ms.subjectEnd || *s != *p)
        return nullptr;
    const char open = *p;
    const char close = *(p + 1);
    int depth = 1;
    while (++s < ms.subjectEnd) {
        Step(ms);
        if (*s == close) {
            if (--depth == 0)
                return s + 1;
        } else if (*s == open) {
            ++depth;
        }
    }
    return nullptr;
}

const char* MaxExpand(CMatchState& ms, const char* s, const char* p, const char* ep)
{
    // Greedy: first counts every repeatable character, then tries the rest of the pattern from the
    // longest run down to none. "a*b" over "aab" counts 2 and succeeds at once at the 'b'.
    ptrdiff_t count = 0;
    while (SingleMatch(ms, s + count, p, ep)) {
        Step(ms);
        ++count;
    }
    for (; count >= 0; --count)
        if (const char* result = Match(ms, s + count, ep + 1))
            return result;
    return nullptr;
}

const char* MinExpand(CMatchState& ms, const char* s, const char* p, const char* ep)
{
    // Lazy: tries the rest of the pattern first and consumes one more matching character only when
    // that fails.
    for (;;) {
        if (const char* result = Match(ms, s, ep + 1))
            return result;
        if (!SingleMatch(ms, s, p, ep))
            return nullptr;
        ++s;
    }
}

const char* StartCapture(CMatchState& ms, const char* s, const char* p, int what)
{
    // On failure the slot is given back by dropping level, so a later attempt can reuse it.
    if (ms.level >= kMaxCaptures)
        luaL_error(ms.state, "too many captures");
    ms.captures[ms.level].init = s;
    ms.captures[ms.level].length = what;
    ms.level++;
    const char* result = Match(ms, s, p);
    if (!result)
        ms.level--;
    return result;
}

const char* EndCapture(CMatchState& ms, const char* s, const char* p)
{
    const int level = CaptureToClose(ms);
    // The length is set before matching on. If the rest fails, the capture is reopened, so
    // backtracking into the capture can still close it later.
    ms.captures[level].length = s - ms.captures[level].init;
    const char* result = Match(ms, s, p);
    if (!result)
        ms.captures[level].length = kCaptureUnfinished;
    return result;
}

const char* MatchCapture(CMatchState& ms, const char* s, int index)
{
    index = CheckCapture(ms, index);
    // A position capture holds no text: a back reference to it never matches, as in Lua.
    if (ms.captures[index].length == kCapturePosition)
        return nullptr;
    const size_t length = size_t(ms.captures[index].length);
    // Compares only when enough subject text remains for the captured length.
    if (size_t(ms.subjectEnd - s) >= length && std::memcmp(ms.captures[index].init, s, length) == 0)
        return s + length;
    return nullptr;
}

// Matches from s on; a pattern item without quantifier, a balance, a frontier or a back
// reference moves s and p on in the loop, everything that backtracks recurses, so the depth
// counts as in Lua's own matcher.
const char* MatchFrom(CMatchState& ms, const char* s, const char* p)
{
    // Every loop turn charges one step, so long runs of plain items are counted too.
    for (;;) {
        Step(ms);
        switch (*p) {
        case '(':
            // "()" records the position and captures no text.
            if (*(p + 1) == ')')
                return StartCapture(ms, s, p + 2, kCapturePosition);
            return StartCapture(ms, s, p + 1, kCaptureUnfinished);
        case ')':
            return EndCapture(ms, s, p + 1);
        case '\0':
            return s;
        case '$':
            // '$' is an anchor only as the last pattern character; anywhere else it falls through
            // and matches a literal '$'.
            if (*(p + 1) == '\0')
                return s == ms.subjectEnd ? s : nullptr;
            break;
        case kEscape:
            if (*(p + 1) == 'b') {
                s = MatchBalance(ms, s, p + 2);
                if (!s)
                    return nullptr;
                // Skips "%b" and its two delimiter characters.
                p += 4;
                continue;
            }
            if (*(p + 1) == 'f') {
                p += 2;
                if (*p != '[')
                    luaL_error(ms.state, "missing '[' after '%%f' in pattern");
                const char* ep = ClassEnd(ms, p);
                // Both the start and the end of the subject count as the character 0. A frontier
                // matches where the previous character is outside the set and the current one is
                // inside it: "%f[%w]" holds just before each word.
                const int previous = s == ms.subjectBegin ? 0 : static_cast<unsigned char>(*(s - 1));
                const int current = s < ms.subjectEnd ? static_cast<unsigned char>(*s) : 0;
                if (MatchBracketClass(previous, p, ep - 1) || !MatchBracketClass(current, p, ep - 1))
                    return nullptr;
                p = ep;
                continue;
            }
            // "%1" to "%9" are back references to captures, matched as literal text.
            if (std::isdigit(static_cast<unsigned char>(*(p + 1)))) {
                s = MatchCapture(ms, s, static_cast<unsigned char>(*(p + 1)));
                if (!s)
                    return nullptr;
                p += 2;
                continue;
            }
            break;
        default:
            break;
        }
        // A single-character item and its quantifier.
        const char* ep = ClassEnd(ms, p);
        const bool matched = SingleMatch(ms, s, p, ep);
        switch (*ep) {
        case '?':
            // Optional: first tries the rest of the pattern with the character consumed; if that
            // fails, tries again without it.
            if (matched)
                if (const char* result = Match(ms, s + 1, ep + 1))
                    return result;
            p = ep + 1;
            continue;
        case '*':
            return MaxExpand(ms, s, p, ep);
        case '+':
            // Requires one match, then continues greedily from the next character.
            return matched ? MaxExpand(ms, s + 1, p, ep) : nullptr;
        case '-':
            return MinExpand(ms, s, p, ep);
        default:
            if (!matched)
                return nullptr;
            ++s;
            p = ep;
        }
    }
}

const char* Match(CMatchState& ms, const char* s, const char* p)
{
    // Only backtracking constructs reach Match, so the depth bounds their recursion and a runaway
    // pattern raises an error instead of overflowing the C stack.
    if (++ms.depth > kMaxDepth)
        luaL_error(ms.state, "pattern too complex");
    const char* result = MatchFrom(ms, s, p);
    ms.depth--;
    return result;
}

void PushOneCapture(CMatchState& ms, int index, const char* s, const char* e)
{
    // A pattern with no captures stands for the whole match as capture 0. Asking for any higher
    // index is an error.
    if (index >= ms.level) {
        if (index != 0)
            luaL_error(ms.state, "invalid capture index");
        lua_pushlstring(ms.state, s, size_t(e - s));
        return;
    }
    const ptrdiff_t length = ms.captures[index].length;
    if (length == kCaptureUnfinished)
        luaL_error(ms.state, "unfinished capture");
    if (length == kCapturePosition)
        lua_pushinteger(ms.state, ms.captures[index].init - ms.subjectBegin + 1);
    else
        lua_pushlstring(ms.state, ms.captures[index].init, size_t(length));
}

int PushCaptures(CMatchState& ms, const char* s, const char* e)
{
    // The whole match is pushed as a single value only when there are no captures and s is given.
    // find passes null, so a pattern without captures adds nothing after the two positions.
    const int count = (ms.level == 0 && s) ? 1 : ms.level;
    luaL_checkstack(ms.state, count, "too many captures");
    for (int i = 0; i < count; ++i)
        PushOneCapture(ms, i, s, e);
    return count;
}

void StartMatching(CMatchState& ms, lua_State* state, const char* subject, size_t subjectLength)
{
    ms.state = state;
    ms.subjectBegin = subject;
    ms.subjectEnd = subject + subjectLength;
    ms.level = 0;
    ms.depth = 0;
    ms.steps = 0;
}

// The 0-based start for a 1-based position (negative: from the end), within the subject.
size_t StartOffset(lua_Integer position, size_t length)
{
    // Converts a 1-based position, or a negative one counted from the end, into a 0-based offset.
    // For length 10: -3 gives 7, 0 gives 0, and 20 is clamped to 10.
    if (position < 0)
        position += lua_Integer(length) + 1;
    if (position < 1)
        return 0;
    return std::min(size_t(position - 1), length);
}

// The plain substring search; a long text with a long, nearly matching needle costs its
// length times the needle's, so it is charged too.
const char* FindPlain(CMatchState& ms, const char* subject, const char* pattern, size_t patternLength)
{
    // An empty needle is found at the start offset.
    if (patternLength == 0)
        return subject;
    for (const char* at = subject; size_t(ms.subjectEnd - at) >= patternLength; ++at) {
        Step(ms);
        if (*at != *pattern)
            continue;
        // Each first-character hit also charges the memcmp, at one step per 64 needle bytes,
        // capped per hit.
        Step(ms, unsigned(std::min<size_t>(patternLength / 64, kStepsPerCharge)));
        if (std::memcmp(at, pattern, patternLength) == 0)
            return at;
    }
    return nullptr;
}

int FindOrMatch(lua_State* state, bool find)
{
    size_t subjectLength = 0, patternLength = 0;
    const char* subject = luaL_checklstring(state, 1, &subjectLength);
    const char* pattern = luaL_checklstring(state, 2, &patternLength);
    const size_t start = StartOffset(luaL_optinteger(state, 3, 1), subjectLength);
    CMatchState ms;
    StartMatching(ms, state, subject, subjectLength);
    // Only find has a plain mode. It is chosen when its fourth argument is truthy or when the
    // pattern has no special character.
    const bool plain = find && (lua_toboolean(state, 4) || !std::strpbrk(pattern, kSpecials));
    if (plain) {
        const char* found = FindPlain(ms, subject + start, pattern, patternLength);
        if (!found) {
            lua_pushnil(state);
            return 1;
        }
        // The results are a 1-based start and an inclusive end: "ll" in "hello" gives 3 and 4.
        lua_pushinteger(state, found - subject + 1);
        lua_pushinteger(state, found - subject + lua_Integer(patternLength));
        return 2;
    }
    const bool anchored = *pattern == '^';
    pattern += anchored ? 1 : 0;
    const char* s = subject + start;
    // Unless the pattern is anchored, each start position is tried in turn, including the one at
    // the very end of the subject, where an empty match is still possible.
    do {
        // Captures and depth left over from a failed start are reset before the next start.
        ms.level = 0;
        ms.depth = 0;
        if (const char* end = Match(ms, s, pattern)) {
            if (!find)
                return PushCaptures(ms, s, end);
            lua_pushinteger(state, s - subject + 1);
            // end is one past the match, so this offset is already the 1-based inclusive end.
            lua_pushinteger(state, end - subject);
            return PushCaptures(ms, nullptr, nullptr) + 2;
        }
    } while (s++ < ms.subjectEnd && !anchored);
    lua_pushnil(state);
    return 1;
}

int Find(lua_State* state)
{
    return FindOrMatch(state, true);
}

int MatchFunction(lua_State* state)
{
    return FindOrMatch(state, false);
}

int GmatchStep(lua_State* state)
{
    size_t subjectLength = 0;
    const char* subject = lua_tolstring(state, lua_upvalueindex(1), &subjectLength);
    const char* pattern = lua_tostring(state, lua_upvalueindex(2));
    CMatchState ms;
    StartMatching(ms, state, subject, subjectLength);
    // The third upvalue holds the offset where the next search starts. It begins at 0, as pushed
    // by Gmatch.
    for (const char* s = subject + lua_tointeger(state, lua_upvalueindex(3)); s <= ms.subjectEnd; ++s) {
        ms.level = 0;
        ms.depth = 0;
        if (const char* end = Match(ms, s, pattern)) {
            lua_Integer next = end - subject;
            // Without this step, an empty match would be found again at the same place forever.
            if (end == s)
                ++next; // an empty match moves on by one
            lua_pushinteger(state, next);
            lua_replace(state, lua_upvalueindex(3));
            return PushCaptures(ms, s, end);
        }
    }
    return 0;
}

int Gmatch(lua_State* state)
{
    luaL_checkstring(state, 1);
    luaL_checkstring(state, 2);
    // Exactly the subject, the pattern and the start offset become the closure's three upvalues.
    lua_settop(state, 2);
    lua_pushinteger(state, 0);
    lua_pushcclosure(state, GmatchStep, 3);
    return 1;
}

// The replacement text of a gsub string: "%0" to "%9" name captures, '%' before anything else
// stands for that character.
void AddReplacementText(CMatchState& ms, luaL_Buffer& buffer, const char* s, const char* e)
{
    size_t length = 0;
    const char* replacement = lua_tolstring(ms.state, 3, &length);
    for (size_t i = 0; i < length; ++i) {
        if (replacement[i] != kEscape) {
            luaL_addchar(&buffer, replacement[i]);
            continue;
        }
        ++i;
        const char c = i < length ? replacement[i] : '\0';
        // A '%' before a non-digit adds that character, so "%%" gives '%'.
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            luaL_addchar(&buffer, c);
        } else if (c == '0') {
            luaL_addlstring(&buffer, s, size_t(e - s));
        } else {
            // PushOneCapture takes "%1" with no captures in the pattern as the whole match.
            PushOneCapture(ms, c - '1', s, e);
            luaL_addvalue(&buffer);
        }
    }
}

void AddReplacement(CMatchState& ms, luaL_Buffer& buffer, const char* s, const char* e)
{
    lua_State* state = ms.state;
    const int type = lua_type(state, 3);
    // Number and string replacements are expanded as text, with no call into Lua.
    if (type == LUA_TNUMBER || type == LUA_TSTRING) {
        AddReplacementText(ms, buffer, s, e);
        return;
    }
    // A function, or a table whose __index may be one, calls back into Lua.
    if (!LuaScriptHost::HasCStackRoom(state))
        luaL_error(state, "pattern callbacks nest too deep");
    if (type == LUA_TFUNCTION) {
        lua_pushvalue(state, 3);
        const int count = PushCaptures(ms, s, e);
        lua_call(state, count, 1);
    } else {
        // A table is indexed by the first capture, or by the whole match when the pattern has
        // none.
        PushOneCapture(ms, 0, s, e);
        lua_gettable(state, 3);
    }
    if (!lua_toboolean(state, -1)) {
        lua_pop(state, 1);
        lua_pushlstring(state, s, size_t(e - s)); // false or nil keeps the match
    } else if (!lua_isstring(state, -1)) {
        luaL_error(state, "invalid replacement value (a %s)", luaL_typename(state, -1));
    }
    luaL_addvalue(&buffer);
}

int Gsub(lua_State* state)
{
    size_t subjectLength = 0;
    const char* subject = luaL_checklstring(state, 1, &subjectLength);
    const char* pattern = luaL_checkstring(state, 2);
    const int replacementType = lua_type(state, 3);
    luaL_argcheck(state,
                  replacementType == LUA_TNUMBER || replacementType == LUA_TSTRING ||
                      replacementType == LUA_TFUNCTION || replacementType == LUA_TTABLE,
                  3, "string/function/table expected");
    // By default the limit is one more than the subject length, the most matches the loop can
    // find, empty ones included.
    const lua_Integer maxReplacements = luaL_optinteger(state, 4, lua_Integer(subjectLength) + 1);
    const bool anchored = *pattern == '^';
    pattern += anchored ? 1 : 0;
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    CMatchState ms;
    StartMatching(ms, state, subject, subjectLength);
    const char* s = subject;
    lua_Integer replaced = 0;
    while (replaced < maxReplacements) {
        ms.level = 0;
        ms.depth = 0;
        const char* end = Match(ms, s, pattern);
        if (end) {
            ++replaced;
            AddReplacement(ms, buffer, s, end);
        }
        // A match that consumed text moves s to its end. An empty match, or no match at all,
        // copies one subject character and moves on.
        if (end && end > s)
            s = end;
        else if (s < ms.subjectEnd)
            luaL_addchar(&buffer, *s++);
        else
            break;
        // An anchored pattern gets exactly one attempt at the start.
        if (anchored)
            break;
    }
    // Whatever the loop did not reach, for example after the limit was hit, is copied unchanged.
    luaL_addlstring(&buffer, s, size_t(ms.subjectEnd - s));
    luaL_pushresult(&buffer);
    lua_pushinteger(state, replaced);
    return 2;
}

} // namespace

void ReplacePatternFunctions(lua_State* state)
{
    const luaL_Reg functions[] = {
        {"find", Find}, {"match", MatchFunction}, {"gmatch", Gmatch}, {"gsub", Gsub}, {nullptr, nullptr}};
    // Overwrites the four entries in the global string table. Every other string function keeps
    // its own implementation.
    lua_getfield(state, LUA_GLOBALSINDEX, LUA_STRLIBNAME);
    for (const luaL_Reg* entry = functions; entry->name; ++entry) {
        lua_pushcfunction(state, entry->func);
        lua_setfield(state, -2, entry->name);
    }
    lua_pop(state, 1);
}
