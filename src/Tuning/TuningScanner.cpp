/*
 * A backtracking scanner over a text and a position that reads literals, names, integers and
 * reals. Most matchers skip leading whitespace first. On failure, Fail restores the position from
 * the start of the call, skipped space included, so a caller can try another form. Real combines
 * an optional sign, integer digits, a fraction and an exponent, and Digits and LexemeInteger check
 * for overflow as they go. GetLineColumn turns a position into a line and a column.
 */
#include "TuningScanner.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Only ASCII whitespace counts, with no locale lookup.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsWordCharacter(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

constexpr int kTabSize = 4;

} // namespace

void CTuningScanner::SkipSpace()
{
    while (!AtEnd() && IsSpace(m_Text[m_Position]))
        ++m_Position;
}

bool CTuningScanner::Fail(size_t start)
{
    m_Position = start;
    return false;
}

bool CTuningScanner::Literal(const char* literal)
{
    const size_t start = m_Position;
    SkipSpace();
    size_t length = std::strlen(literal);
    // compare takes at most the characters that are left, so a literal running past the end does
    // not match.
    if (m_Text.compare(m_Position, length, literal) != 0)
        return Fail(start);
    m_Position += length;
    return true;
}

bool CTuningScanner::OneOf(const char* characters)
{
    const size_t start = m_Position;
    SkipSpace();
    if (AtEnd() || !std::strchr(characters, m_Text[m_Position]))
        return Fail(start);
    ++m_Position;
    return true;
}

bool CTuningScanner::NamePart(std::string& part)
{
    const size_t start = m_Position;
    SkipSpace();
    size_t first = m_Position;
    while (!AtEnd() && IsWordCharacter(m_Text[m_Position]))
        ++m_Position;
    // A name part may start with a digit or be all digits; Identifier adds the rule that it starts
    // with a letter or underscore.
    if (m_Position == first)
        return Fail(start);
    part.assign(m_Text, first, m_Position - first);
    return true;
}

bool CTuningScanner::Identifier(std::string& identifier)
{
    const size_t start = m_Position;
    SkipSpace();
    if (AtEnd() || !(IsLetter(m_Text[m_Position]) || m_Text[m_Position] == '_'))
        return Fail(start);
    return NamePart(identifier);
}

// Accumulates decimal digits; false on overflow, with the position on the digit that
// overflowed.
bool CTuningScanner::Digits(double& number, size_t& count)
{
    constexpr double kMax = std::numeric_limits<double>::max();
    while (!AtEnd() && IsDigit(m_Text[m_Position])) {
        double digit = m_Text[m_Position] - '0';
        // Both checks come before their operation, so number never exceeds the largest double.
        if (number > kMax / 10)
            return false;
        number *= 10;
        if (number > kMax - digit)
            return false;
        number += digit;
        ++m_Position;
        ++count;
    }
    return true;
}

// Accepts "12", "12.5", ".5", "12." and "-3e2", but "." or "-" alone fails. No space may follow
// the sign or precede the exponent, and "1e" fails as a whole, which leaves the position
// unchanged.
bool CTuningScanner::Real(double& number)
{
    const size_t start = m_Position;
    auto fail = [&] { return Fail(start); };
    SkipSpace();
    bool negative = false;
    if (!AtEnd() && (m_Text[m_Position] == '+' || m_Text[m_Position] == '-'))
        negative = m_Text[m_Position++] == '-';

    double value = 0.0;
    size_t integerDigits = 0;
    bool gotNumber = Digits(value, integerDigits) && integerDigits > 0;
    // An integer part too long for a double is dropped. Because its remaining digits are not a
    // '.', the number then fails.
    if (!gotNumber)
        value = 0.0;
    if (negative)
        value = -value;

    bool exponent = false;
    if (!AtEnd() && m_Text[m_Position] == '.') {
        ++m_Position;
        double fraction = 0.0;
        size_t fractionDigits = 0;
        if (Digits(fraction, fractionDigits) && fractionDigits > 0) {
            fraction *= std::pow(10.0, -static_cast<double>(fractionDigits));
            // The integer part is already negated, so for "-1.5" the fraction is subtracted: -1 -
            // 0.5 = -1.5.
            value = negative ? value - fraction : value + fraction;
        } else if (!gotNumber) {
            return fail();
        }
    } else if (!gotNumber) {
        return fail();
    }
    if (!AtEnd() && (m_Text[m_Position] == 'e' || m_Text[m_Position] == 'E')) {
        ++m_Position;
        exponent = true;
    }
    if (exponent) {
        int power = 0;
        if (!LexemeInteger(power))
            return fail();
        // Zero stays zero whatever the exponent: 0 x 10^400 would be 0 x infinity, not a number.
        if (value != 0.0)
            value *= std::pow(10.0, static_cast<double>(power));
    }
    number = value;
    return true;
}

bool CTuningScanner::LexemeInteger(int& number)
{
    const size_t start = m_Position;
    bool negative = false;
    if (!AtEnd() && (m_Text[m_Position] == '+' || m_Text[m_Position] == '-'))
        negative = m_Text[m_Position++] == '-';
    long long value = 0;
    size_t count = 0;
    for (; !AtEnd() && IsDigit(m_Text[m_Position]); ++m_Position, ++count) {
        value = value * 10 + (m_Text[m_Position] - '0');
        // A negative value may reach one past INT_MAX, so "-2147483648" is accepted. Checking
        // after each digit keeps value far below the long long limit.
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + (negative ? 1 : 0)) {
            m_Position = start;
            return false;
        }
    }
    if (count == 0) {
        m_Position = start;
        return false;
    }
    number = static_cast<int>(negative ? -value : value);
    return true;
}

bool CTuningScanner::Integer(int& number)
{
    const size_t start = m_Position;
    SkipSpace();
    return LexemeInteger(number) || Fail(start);
}

void CTuningScanner::GetLineColumn(size_t position, unsigned& line, unsigned& column) const
{
    line = 1;
    column = 1;
    // Lines and columns count from 1. A CR before an LF is skipped, so the pair makes one break,
    // and a lone CR is a break too. A tab moves to the next column of the form 4k + 1: column 1 or
    // 3 goes to 5, and column 5 goes to 9.
    for (size_t i = 0; i < position && i < m_Text.size(); ++i) {
        char c = m_Text[i];
        bool crBeforeLf = c == '\r' && i + 1 < m_Text.size() && m_Text[i + 1] == '\n';
        if (c == '\n' || (c == '\r' && !crBeforeLf)) {
            ++line;
            column = 1;
        } else if (c == '\t') {
            column += kTabSize - (column - 1) % kTabSize;
        } else if (!crBeforeLf) {
            ++column;
        }
    }
}
