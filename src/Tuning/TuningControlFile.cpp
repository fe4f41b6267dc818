// The parameter file: its line reader, the load procedures and the written form.
//
// A value line:   [#]name[[]] value[;value...] [step] [<min, max>] [(type)|(precision)] [{label = value}...]
// A declaration:  %name[[]]          opens a branch or an array in the editor
// A current path: (dotted.name)      where the editor cursor stands
// A comment:      starts with \, / or ;
#include "Engine/Tuning/TuningControl.h"
#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/Log.h"
#include "TuningScanner.h"

#include <windows.h>

#include <cmath>
#include <sstream>

// The message below is reused by ParseValueLine when a value line has text after its last item.
LIRABELLE_GLOBAL(kGlobalRowTuningFileError)
const std::string g_TuningExpectedCommandError("Error: Expected command or object tag");

namespace {

// The diagnostics are the product's Russian texts in the Cyrillic ANSI code page (1251),
// as the log file is written in the ANSI code page.

// "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n"
constexpr const char* kNotArrayMessage =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xF4\xE0\xE9\xEB\xE0 \xED\xE0\xF1\xF2\xF0\xEE\xE5\xEA: \xED\xE5\xE2\xE5\xEA\xF2\xEE"
    "\xF0\xED\xFB\xE9 \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0 \xF1\xEE\xE4\xE5\xF0\xE6\xE8\xF2 \xE1\xEE\xEB\xE5\xE5 \xEE"
    "\xE4\xED\xEE\xE3\xEE \xE7\xED\xE0\xF7\xE5\xED\xE8\xFF.\n";
// "Ошибка файла настроек: неизвестный тип параметра: %s \n"
constexpr const char* kUnknownTypeMessage =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xF4\xE0\xE9\xEB\xE0 \xED\xE0\xF1\xF2\xF0\xEE\xE5\xEA: \xED\xE5\xE8\xE7\xE2\xE5\xF1"
    "\xF2\xED\xFB\xE9 \xF2\xE8\xEF \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xE0: %s \n";
// "ошибка файла настроек: неуникальное имя параметра ...%s\n"
constexpr const char* kDuplicateNameMessage =
    "\xEE\xF8\xE8\xE1\xEA\xE0 \xF4\xE0\xE9\xEB\xE0 \xED\xE0\xF1\xF2\xF0\xEE\xE5\xEA: \xED\xE5\xF3\xED\xE8\xEA\xE0"
    "\xEB\xFC\xED\xEE\xE5 \xE8\xEC\xFF \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xE0 ...%s\n";
// "ошибка описания параметра в строке %i '%s'\n"
constexpr const char* kBadLineMessage =
    "\xEE\xF8\xE8\xE1\xEA\xE0 \xEE\xEF\xE8\xF1\xE0\xED\xE8\xFF \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xE0 \xE2 \xF1\xF2"
    "\xF0\xEE\xEA\xE5 %i '%s'\n";

// Steps below this, including zero and negatives, fall back to exponent 0.
constexpr float kSmallestStep = 1e-10f;
// Save keeps backups from .bak1 (newest) to .bak5 (oldest).
constexpr int kBackupCount = 5;
constexpr int kFileLineBuffer = 1024; // a read takes at most 1023 characters
constexpr int kResourceLineBuffer = 1023; // a resource line holds at most 1022

// Rebuilds the dotted name for the duplicate-name message, e.g. {"a","b"} gives "a.b".
std::string JoinParts(const TuningControl::NameParts& parts)
{
    std::string name;
    for (size_t i = 0; i < parts.size(); ++i)
        name += (i ? "." : "") + parts[i];
    return name;
}

// Looks the resource up in the running executable, and any failed step returns false. The text
// takes exactly SizeofResource bytes rather than reading up to a NUL.
bool ReadResource(uint16_t id, std::string& text)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(id), TuningControl::kControlResourceType);
    HGLOBAL data = info ? LoadResource(module, info) : nullptr;
    const char* bytes = data ? static_cast<const char*>(LockResource(data)) : nullptr;
    if (!bytes)
        return false;
    text.assign(bytes, SizeofResource(module, info));
    return true;
}

// Appends to content rather than replacing it. A read error after opening still returns false.
bool ReadWholeFile(const std::string& path, std::string& content)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        content.append(buffer, count);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// A file that cannot be opened is skipped without any report.
void WriteWholeFile(const std::string& path, const std::string& content)
{
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
    }
}

// For example, "tuning.txt" and 2 give "tuning.txt.bak2".
std::string BackupName(const std::string& fileName, int number)
{
    return fileName + ".bak" + std::to_string(number);
}

} // namespace

// ---- CStructLoader ----------------------------------------------------------------------

void TuningControl::CStructLoader::ResetLine()
{
    m_Info.Reset();
    m_Values.clear();
    m_NameParts.clear();
}

bool TuningControl::CStructLoader::ParseLine(const std::string& line, int loadMode)
{
    // Blank lines are accepted. Lines from fgets keep their newline, so an empty one arrives as
    // "\n".
    if (line.empty() || line[0] == '\n' || line[0] == '\r')
        return true;
    m_LoadMode = loadMode;
    // Each line starts from clean state, so nothing from an earlier line carries over.
    ResetLine();
    CTuningScanner scanner(line);
    // The line forms are tried in a fixed order, and the scanner rewinds to the start after each
    // failed attempt. A line matching none of them passes only as a comment.
    if (ParseValueLine(scanner))
        return true;
    scanner.SetPosition(0);
    if (ParseDeclaration(scanner))
        return true;
    scanner.SetPosition(0);
    if (ParseCurrentPath(scanner))
        return true;
    scanner.SetPosition(0);
    return scanner.OneOf("\\/;");
}

bool TuningControl::CStructLoader::ParseValueLine(CTuningScanner& scanner)
{
    // Mode 1 ignores the '#' and loads the line as live. Mode 0 drops commented lines in
    // CommitValueLine, and other modes keep them as commented leaves.
    if (scanner.Literal("#") && m_LoadMode != 1)
        m_Info.m_Commented = true;
    if (!ParseName(scanner) || !ParseValueList(scanner))
        return false;
    double step;
    // The optional items must come in this order: step, range, type or precision, then labels.
    if (scanner.Real(step))
        SetStep(static_cast<float>(step));
    ParseRange(scanner);
    ParseTypeOrPrecision(scanner);
    while (ParseLabel(scanner)) {
    }

    // Whatever follows the last item is reported; the line still counts.
    size_t checkStart = scanner.GetPosition();
    scanner.SkipSpace();
    if (!scanner.AtEnd()) {
        unsigned line, column;
        scanner.GetLineColumn(checkStart, line, column);
        LogPrint("%s : %s [Line: %u; Column: %u]\n", "Get", g_TuningExpectedCommandError.c_str(), line, column);
    }
    scanner.SetPosition(checkStart);
    CommitValueLine();
    return true;
}

bool TuningControl::CStructLoader::ParseDeclaration(CTuningScanner& scanner)
{
    if (!scanner.Literal("%"))
        return false;
    // Cleared so that only a "[]" on this line selects a leaf: "%a.b[]" looks up leaf b and "%a.b"
    // looks up branch b.
    m_Info.m_IsArray = false;
    if (!ParseName(scanner))
        return false;
    CNode* node = m_Info.m_IsArray ? static_cast<CNode*>(m_Root->FindLeafByPath(m_NameParts))
                                   : static_cast<CNode*>(m_Root->FindBranchByPath(m_NameParts));
    // Unknown names are skipped, but the line still counts as valid.
    if (node)
        node->SetExpanded(true);
    return true;
}

bool TuningControl::CStructLoader::ParseCurrentPath(CTuningScanner& scanner)
{
    if (!scanner.Literal("(") || !ParseDottedName(scanner))
        return false;
    // The path is kept for FinishLoad, which places the cursor there once loading ends.
    m_CurrentPathWords = m_NameParts;
    return scanner.Literal(")");
}

bool TuningControl::CStructLoader::ParseDottedName(CTuningScanner& scanner)
{
    m_NameParts.clear();
    std::string part;
    if (!scanner.NamePart(part))
        return false;
    m_NameParts.push_back(part);
    for (;;) {
        size_t save = scanner.GetPosition();
        // A dot not followed by a name part is left unconsumed, so "a.b." parses as a.b with the
        // dot remaining.
        if (!scanner.Literal(".") || !scanner.NamePart(part)) {
            scanner.SetPosition(save);
            return true;
        }
        // A name with more than kMaxNameDepth parts fails this line form as a whole.
        if (m_NameParts.size() == kMaxNameDepth)
            return false;
        m_NameParts.push_back(part);
    }
}

bool TuningControl::CStructLoader::ParseName(CTuningScanner& scanner)
{
    if (!ParseDottedName(scanner))
        return false;
    if (scanner.Literal("[]"))
        m_Info.m_IsArray = true;
    return true;
}

bool TuningControl::CStructLoader::ParseValueList(CTuningScanner& scanner)
{
    double number;
    if (scanner.Real(number))
        AddValue(static_cast<float>(number));
    else if (scanner.Literal("inf"))
        AddValue(0.0f);
    else
        return false;
    // Further values follow ';', e.g. "1; 2; 3". A trailing ';' with no number after it is left
    // unconsumed.
    for (;;) {
        size_t save = scanner.GetPosition();
        if (!scanner.Literal(";") || !scanner.Real(number)) {
            scanner.SetPosition(save);
            return true;
        }
        AddValue(static_cast<float>(number));
    }
}

void TuningControl::CStructLoader::ParseRange(CTuningScanner& scanner)
{
    size_t save = scanner.GetPosition();
    double number;
    // Accepts "<min, max>" with either bound left out, e.g. "<, 5>". A range not closed by '>'
    // rewinds to before '<'.
    if (!scanner.Literal("<"))
        return;
    if (scanner.Real(number)) {
        m_Info.m_Min = static_cast<float>(number);
        m_Info.m_HasMin = true;
    }
    if (scanner.Literal(",")) {
        if (scanner.Real(number)) {
            m_Info.m_Max = static_cast<float>(number);
            m_Info.m_HasMax = true;
        }
        if (scanner.Literal(">"))
            return;
    }
    scanner.SetPosition(save);
}

void TuningControl::CStructLoader::ParseTypeOrPrecision(CTuningScanner& scanner)
{
    size_t save = scanner.GetPosition();
    std::string identifier;
    int precision;
    // "(int)", "(bool)" or "(float)" set the type and "(3)" sets the precision. Without the
    // closing ')' the scanner rewinds.
    if (scanner.Literal("(")) {
        bool item = false;
        if (scanner.Identifier(identifier)) {
            SetType(identifier);
            item = true;
        } else if (scanner.Integer(precision)) {
            m_Info.m_Precision = precision;
            item = true;
        }
        if (item && scanner.Literal(")"))
            return;
    }
    scanner.SetPosition(save);
}

bool TuningControl::CStructLoader::ParseLabel(CTuningScanner& scanner)
{
    size_t save = scanner.GetPosition();
    double number;
    // Reads one "{name = value}"; the caller loops so several labels can follow.
    if (scanner.Literal("{") && scanner.Identifier(m_LabelName) && scanner.Literal("=") && scanner.Real(number)) {
        m_Info.m_Labels.emplace_back(m_LabelName, static_cast<float>(number));
        if (scanner.Literal("}"))
            return true;
    }
    scanner.SetPosition(save);
    return false;
}

void TuningControl::CStructLoader::AddValue(float value)
{
    // A second value on a non-array line empties the list first, so "speed 1; 2" keeps only 2.
    // "[]" is parsed before the values, so arrays keep them all.
    if (!m_Values.empty() && !m_Info.m_IsArray) {
        LogPrint("%s", kNotArrayMessage);
        m_Values.clear();
    }
    m_Values.push_back(value);
}

// The truncation goes toward zero: 50 gives 1.69 and exponent 1, and 0.05 gives -1.30 and exponent
// -1.
void TuningControl::CStructLoader::SetStep(float step)
{
    // Only powers of ten survive; the logarithm is rounded to float before it is truncated,
    // so 0.1 gives -1.
    m_Info.m_StepExponent = step < kSmallestStep ? 0 : static_cast<int>(static_cast<float>(std::log10(step)));
}

void TuningControl::CStructLoader::SetType(const std::string& identifier)
{
    if (identifier == "bool") {
        m_Info.m_Type = CValueInfo::kTypeBool;
    } else if (identifier == "int") {
        m_Info.m_Type = CValueInfo::kTypeInt;
    } else if (identifier == "float") {
        m_Info.m_Type = CValueInfo::kTypeFloat;
    } else {
        // Unknown types are logged and fall back to float.
        LogPrint(kUnknownTypeMessage, identifier.c_str());
        m_Info.m_Type = CValueInfo::kTypeFloat;
    }
}

void TuningControl::CStructLoader::CommitValueLine()
{
    // A repeated name is logged but still defined, so the later line's info and values replace the
    // earlier ones in the same leaf.
    if (!(m_LoadMode == 0 && m_Info.m_Commented)) {
        if (m_Root->FindLeafByPath(m_NameParts))
            LogPrint(kDuplicateNameMessage, JoinParts(m_NameParts).c_str());
        m_Root->DefineLeaf(m_NameParts, m_Info, m_Values);
    }
    ResetLine();
}

// ---- Load procedures --------------------------------------------------------------------

void TuningControl::FinishLoad()
{
    // The root is opened after each load, and the cursor goes to the path from the latest "(path)"
    // line, with index -1.
    m_Root.SetExpanded(true);
    SetCursorPath(m_Loader.GetCurrentPathWords(), -1);
}

bool TuningControl::LoadControlResource()
{
    std::string text;
    bool ok = ReadResource(kControlResourceId, text);
    // Lines are split at '\n' and parsed in mode 2. A missing resource or the first rejected line
    // ends the loop, and FinishLoad still runs.
    for (size_t start = 0; ok;) {
        size_t end = text.find('\n', start);
        ok = m_Loader.ParseLine(text.substr(start, end - start), 2);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    FinishLoad();
    return ok;
}

bool TuningControl::LoadFileOrResource(const std::string& path, uint16_t resourceId, int loadMode)
{
    bool ok = true;
    std::string text;
    // The file is used before the resource. With neither, nothing is parsed and true is returned.
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char line[kFileLineBuffer];
        // fgets reads at most 1023 characters, so a longer line arrives in pieces. After the first
        // rejected line, ok short-circuits and later lines are read but not parsed.
        while (std::fgets(line, sizeof(line), file))
            ok = ok && m_Loader.ParseLine(line, loadMode);
        std::fclose(file);
    } else if (ReadResource(resourceId, text)) {
        std::istringstream stream(text);
        char line[kResourceLineBuffer];
        // getline drops the '\n'. A line longer than the buffer sets failbit and ends the loop.
        while (stream.getline(line, sizeof(line)))
            ok = ok && m_Loader.ParseLine(line, loadMode);
    }
    FinishLoad();
    return ok;
}

bool TuningControl::LoadFile(const std::string& path, int loadMode)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        LogPrint("ERROR: File '%s' not found\n", path.c_str());
        return false;
    }
    bool ok = true;
    char line[kFileLineBuffer];
    // Here each bad line is logged with its 1-based number, and parsing goes on.
    for (int number = 1; std::fgets(line, sizeof(line), file); ++number) {
        if (!m_Loader.ParseLine(line, loadMode)) {
            LogPrint(kBadLineMessage, number, line);
            ok = false;
        }
    }
    std::fclose(file);
    FinishLoad();
    return ok;
}

// ---- Save -------------------------------------------------------------------------------

// The tree is written aside first and then put in place of the old file in one step, so the
// file is never left half written; the old text becomes the newest of the rotating backups.
bool TuningControl::Save(const std::string& fileName)
{
    const std::string temporary = fileName + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file)
        return false;
    // Values are written before declarations so the nodes exist on reload when the "%" lines look
    // them up. The cursor path comes last.
    m_Root.WriteValues(file, "");
    m_Root.WriteDeclarations(file, "");
    if (!m_CurrentPath.empty())
        std::fprintf(file, "(%s) \n", m_CurrentPath.c_str());
    bool written = !std::ferror(file);
    // The write fails if the stream reported an error or if closing it did.
    written = std::fclose(file) == 0 && written;

    std::string previous;
    bool hadPrevious = GetFileAttributesA(fileName.c_str()) != INVALID_FILE_ATTRIBUTES;
    // The old text is read into memory before the move so it can become .bak1. If it cannot be
    // read, nothing is replaced.
    bool keptPrevious = !hadPrevious || ReadWholeFile(fileName, previous);
    if (!written || !keptPrevious ||
        !MoveFileExA(temporary.c_str(), fileName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // On any failure the temporary file is removed and the existing file is left as it was.
        DeleteFileA(temporary.c_str());
        return false;
    }

    // The rotation drops .bak5 and shifts 4 to 5 down through 1 to 2; the old text then becomes
    // the new .bak1.
    std::remove(BackupName(fileName, kBackupCount).c_str());
    for (int number = kBackupCount - 1; number >= 1; --number)
        std::rename(BackupName(fileName, number).c_str(), BackupName(fileName, number + 1).c_str());
    if (hadPrevious)
        WriteWholeFile(BackupName(fileName, 1), previous);
    return true;
}
