#pragma once
// The reader of parameter-file lines, filter texts and typed numbers. White space is skipped
// before every item; no item holds white space inside. An item that does not match leaves
// the position where it was, before the white space.

#include <cstddef>
#include <string>

class CTuningScanner {
public:
    explicit CTuningScanner(const std::string& text) : m_Text(text) {}

    size_t GetPosition() const { return m_Position; }
    void SetPosition(size_t position) { m_Position = position; }
    void SkipSpace();
    bool AtEnd() const { return m_Position >= m_Text.size(); }

    bool Literal(const char* literal);
    bool OneOf(const char* characters);
    bool NamePart(std::string& part); // letters, digits and "_"
    bool Identifier(std::string& identifier); // a letter or "_", then letters, digits and "_"
    bool Real(double& number); // sign, digits with a decimal point, exponent
    bool Integer(int& number); // sign and digits, within int

    // Line and column (from 1) of a position, counted as a text editor with tabs of four.
    void GetLineColumn(size_t position, unsigned& line, unsigned& column) const;

private:
    bool Fail(size_t start); // back to where the item began, before its white space
    bool Digits(double& number, size_t& count);
    bool LexemeInteger(int& number);

    const std::string& m_Text;
    size_t m_Position = 0;
};
