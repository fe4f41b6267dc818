#pragma once
// Reads a report mail as a mail reader would: the header block, then one single part or the
// parts of a multipart body between its boundary lines, every part's Base64 decoded.

#include <windows.h>
#include <wincrypt.h>

#include <string>
#include <vector>

struct CParsedPart {
    std::string name; // from Content-Disposition's filename
    std::string bytes;
};

struct CParsedMail {
    std::string to, from, subject; // whole header lines
    bool mimeVersion = false;
    bool date = false;
    std::vector<CParsedPart> parts;
    size_t longestBase64Line = 0;
    bool closed = false; // a multipart body ended by its closing boundary line
    std::string error;   // what did not read as a mail
};

inline std::vector<std::string> SplitCrLfLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

inline std::string DecodeBase64(const std::string& text)
{
    if (text.empty())
        return std::string();
    DWORD size = 0;
    if (!CryptStringToBinaryA(text.c_str(), DWORD(text.size()), CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr))
        return "<bad Base64>";
    std::string bytes(size, '\0');
    CryptStringToBinaryA(text.c_str(), DWORD(text.size()), CRYPT_STRING_BASE64, reinterpret_cast<BYTE*>(&bytes[0]),
                         &size, nullptr, nullptr);
    bytes.resize(size);
    return bytes;
}

inline bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// A part from its header lines at i on: headers up to the empty line, then Base64 lines up to
// the next empty line.
inline size_t ParsePart(const std::vector<std::string>& lines, size_t i, CParsedMail& mail)
{
    CParsedPart part;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
        const std::string key = "Content-Disposition: attachment; filename=\"";
        if (StartsWith(lines[i], key))
            part.name = lines[i].substr(key.size(), lines[i].size() - key.size() - 1);
    }
    std::string base64;
    for (++i; i < lines.size() && !lines[i].empty(); ++i) {
        mail.longestBase64Line = std::max(mail.longestBase64Line, lines[i].size());
        base64 += lines[i];
    }
    part.bytes = DecodeBase64(base64);
    mail.parts.push_back(part);
    return i;
}

inline CParsedMail ParseCrashMail(const std::string& data)
{
    CParsedMail mail;
    const std::vector<std::string> lines = SplitCrLfLines(data);
    size_t i = 0;
    std::string boundary;
    // The header block: up to the first empty line, or the first part header of a one-part mail.
    for (; i < lines.size() && !lines[i].empty(); ++i) {
        const std::string& line = lines[i];
        if (StartsWith(line, "To: "))
            mail.to = line;
        else if (StartsWith(line, "From: "))
            mail.from = line;
        else if (StartsWith(line, "Subject: "))
            mail.subject = line;
        else if (line == "MIME-Version: 1.0")
            mail.mimeVersion = true;
        else if (StartsWith(line, "Date: "))
            mail.date = true;
        else if (StartsWith(line, "Content-Type: multipart/mixed; boundary=\""))
            boundary = line.substr(41, line.size() - 42);
        else if (StartsWith(line, "Content-Type: application/x-msdownload")) {
            ParsePart(lines, i, mail);
            return mail;
        }
    }
    if (boundary.empty()) {
        mail.error = "neither one part nor a multipart body";
        return mail;
    }
    while (++i < lines.size()) {
        if (lines[i] == "--" + boundary) {
            i = ParsePart(lines, i + 1, mail);
        } else if (lines[i] == "--" + boundary + "--") {
            mail.closed = true;
        } else if (!lines[i].empty()) {
            mail.error = "stray line: " + lines[i];
            return mail;
        }
    }
    return mail;
}
