// The shader side of the effect file reader: constants and their registers, shaders with
// their variants and links, vertex declarations, and the text HLSL code is compiled from.
#include "Engine/Effects/EffectParser.h"

#include "Engine/Effects/Effect.h"
#include "Engine/Effects/EffectKeywords.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Utils/DxErr.h"
#include "Engine/Utils/FormatString.h"

#include "EffectText.h"

#include <d3dx9.h>

#include <algorithm>

// Each kind names its register counter and declaration list through pointers to members, so one
// reader serves both shader kinds. Its profile is used when Code has no Profile attribute.
const EffectParser::CShaderKind EffectParser::CShaderKind::kVertex = {
    true, "VertexShaderConstant", &EffectParser::m_VertexRegister, &EffectParser::m_VertexConstantDeclarations,
    "vs_2_0"};
const EffectParser::CShaderKind EffectParser::CShaderKind::kPixel = {
    false, "PixelShaderConstant", &EffectParser::m_PixelRegister, &EffectParser::m_PixelConstantDeclarations,
    "ps_2_0"};

namespace {

// No shader model has more constant registers; a larger array cannot be meant.
constexpr uint32_t kMaxArraySize = 256;

// The float constant registers of the device's shaders: what its caps say for vertex shaders;
// for pixel shaders what each pixel shader version has. Without a device, Direct3D 9's most.
uint32_t DeviceConstantRegisters(bool vertex)
{
    D3DCAPS9 caps = {};
    IDirect3DDevice9* device = DeviceStateManager::GetInstance()->GetDevice();
    // Without a device, or when its caps cannot be read, the defaults are 256 vertex and 224 pixel
    // registers.
    if (!device || FAILED(device->GetDeviceCaps(&caps)))
        return vertex ? 256 : 224;
    if (vertex)
        return caps.MaxVertexShaderConst;
    // Pixel shaders get 224 registers at version 3.0 and above, 32 at 2.x, and 8 below that.
    if (caps.PixelShaderVersion >= D3DPS_VERSION(3, 0))
        return 224;
    return caps.PixelShaderVersion >= D3DPS_VERSION(2, 0) ? 32 : 8;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads the digits at text[at...]; answers where they end (at when there are none). Values too
// large to be a line or a column saturate.
size_t ReadDigits(const std::string& text, size_t at, size_t& value)
{
    value = 0;
    size_t end = at;
    for (; end < text.size() && IsDigit(text[end]); ++end)
        value = std::min<size_t>(value * 10 + size_t(text[end] - '0'), 1u << 30);
    return end;
}

// The line and column of the last "(line,column):" in the piece.
bool FindLineAndColumn(const std::string& piece, size_t& line, size_t& column)
{
    // Candidates are tried from the last '(' back to the first. The check on open stops after
    // position 0, where open - 1 would wrap around.
    for (size_t open = piece.rfind('('); open != std::string::npos; open = open ? piece.rfind('(', open - 1) : std::string::npos) {
        const size_t comma = ReadDigits(piece, open + 1, line);
        if (comma == open + 1 || comma >= piece.size() || piece[comma] != ',')
            continue;
        const size_t close = ReadDigits(piece, comma + 1, column);
        if (close == comma + 1 || close + 1 >= piece.size() || piece[close] != ')' || piece[close + 1] != ':')
            continue;
        return true;
    }
    return false;
}

std::vector<std::string> Split(const std::string& text, const char* separators)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t at = text.find_first_of(separators); at != std::string::npos;
         at = text.find_first_of(separators, start)) {
        // Every separator ends a piece, so "\r\n" gives an empty piece between the two characters;
        // FormatShaderErrors skips such pieces.
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    // The part after the last separator is always added, so "a\n" gives "a" and "".
    pieces.push_back(text.substr(start));
    return pieces;
}

// Some compilers (Wine's) answer success with broken code and an error in their report; a
// report that names an error ("error X3000", "Error \"syntax error\"", ": E5017:") fails.
bool ReportHoldsError(const std::string& report)
{
    std::string lower = report;
    // This lowers ASCII letters only, so the result does not depend on the locale.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    // The word "error" anywhere in the report counts, in any case; a report of warnings that never
    // uses the word passes.
    if (lower.find("error") != std::string::npos)
        return true;
    // The search uses the original case: a space, "E", one or more digits, then ':', as in "
    // E5017:".
    for (size_t at = report.find(" E"); at != std::string::npos; at = report.find(" E", at + 1)) {
        size_t number = 0;
        const size_t end = ReadDigits(report, at + 2, number);
        if (end > at + 2 && end < report.size() && report[end] == ':')
            return true;
    }
    return false;
}

std::string BufferText(const CComHolder<ID3DXBuffer>& buffer)
{
    if (!buffer)
        return {};
    std::string text(static_cast<const char*>(buffer->GetBufferPointer()), buffer->GetBufferSize());
    // The string is cut at the first NUL, so a terminator counted in the buffer size does not end
    // up in the text.
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    return text;
}

// The HLSL type of a constant type and how many elements it declares.
bool HlslDeclarationOf(const ShaderConstantDeclaration& declaration, const char*& type, int& count)
{
    const std::string upper = AsciiUpper(declaration.typeText);
    if (upper == "FLOAT4" || upper == "FLOAT4ARRAY") {
        type = "float4";
        // Array types take the element count that ReadShaderConstant stored; the single types
        // always declare one element.
        count = upper == "FLOAT4" ? 1 : declaration.count;
    } else if (upper == "MATRIX" || upper == "MATRIXARRAY") {
        type = "float4x4";
        count = upper == "MATRIX" ? 1 : declaration.count;
    } else if (upper == "MATRIXARRAY4X3") {
        type = "float4x3";
        // For this type the stored count is registers, three per matrix, so dividing by three
        // gives matrices: a count of 6 declares float4x3 name[2].
        count = declaration.count / 3;
    } else {
        return false;
    }
    return true;
}

std::string ConstantDeclarationLines(const std::vector<ShaderConstantDeclaration>& declarations)
{
    std::string lines;
    for (const ShaderConstantDeclaration& declaration : declarations) {
        const char* type = nullptr;
        int count = 0;
        if (!HlslDeclarationOf(declaration, type, count))
            continue;
        // A count of 0 or 1 gives a plain declaration; only counts above one get the [n] suffix.
        if (count > 1)
            lines += FormatString("%s %s[%u] : register(c%u);\n", type, declaration.name.c_str(), unsigned(count),
                                  unsigned(declaration.reg));
        else
            lines += FormatString("%s %s : register(c%u);\n", type, declaration.name.c_str(), unsigned(declaration.reg));
    }
    return lines;
}

} // namespace

std::string FormatShaderErrors(const std::string& source, const std::string& errors)
{
    const std::vector<std::string> lines = Split(source, "\n");
    std::string formatted;
    bool named = false;
    // Each piece is checked on its own; pieces with no "(line,column):" are left out of the
    // formatted text.
    for (const std::string& piece : Split(errors, "\r\n")) {
        size_t line = 0, column = 0;
        if (!FindLineAndColumn(piece, line, column))
            continue;
        named = true;
        formatted += piece + "\n";
        // Only a line the source has is echoed; the caret stays within it.
        if (line == 0 || line > lines.size())
            continue;
        std::string echoed = lines[line - 1];
        // Trailing carriage returns are removed so the caret line lines up. A line made only of
        // them becomes empty, because npos + 1 wraps to 0.
        echoed.erase(echoed.find_last_not_of('\r') + 1);
        // Example: column 5 on a 20-character line gives five spaces then "^". A column past the
        // end puts the caret just after the line.
        formatted += echoed + "\n" + std::string(std::min(column, echoed.size()), ' ') + "^\n";
    }
    // When no piece named a position, the report is returned unchanged, so errors without
    // positions are not lost.
    return named ? formatted : errors;
}

std::string EffectParser::BuildVertexShaderPreamble(const std::string& source) const
{
    return ConstantDeclarationLines(m_VertexConstantDeclarations) + source;
}

std::string EffectParser::BuildPixelShaderPreamble(const std::string& source) const
{
    std::string text;
    for (const SamplerDeclaration& sampler : m_SamplerDeclarations)
        text += FormatString("sampler %s : register(s%u);\n", sampler.name.c_str(), unsigned(sampler.stage));
    // Samplers come first, then constants, then the source, with blank lines between, so error
    // line numbers count from this combined text.
    return text + "\n" + ConstantDeclarationLines(m_PixelConstantDeclarations) + "\n" + source;
}

void EffectParser::ReadShaderConstant(const TiXmlElement* element, const CShaderKind& kind)
{
    const char* registerText = element->Attribute("Register");
    const std::string typeText = AttributeText(element, "Type");
    const std::string value = AttributeText(element, "Value");

    std::string expected;
    const ShaderConstantType type = ShaderConstantTypeFromName(typeText, expected);
    if (!expected.empty()) {
        AddMessage(FormatString("Error in %s->Type: Find %s; Expected %s\n", kind.constantElement, typeText.c_str(),
                                expected.c_str()));
        return;
    }

    // This is a reference to the kind's own counter, so a constant without Register continues
    // where the previous one ended.
    int& nextRegister = this->*kind.nextRegister;
    int reg = nextRegister;
    if (registerText) {
        // An explicit Register also moves the counter there; text that is not an integer gives -1.
        reg = ParseIntOrMinusOne(registerText);
        nextRegister = reg;
    }
    uint32_t arraySize = 1;
    if (const char* arraySizeText = element->Attribute("ArraySize")) {
        if (!ReadDecimal(arraySizeText, arraySize))
            arraySize = 0;
        if (arraySize > kMaxArraySize) {
            AddMessage(FormatString("Error in %s->ArraySize: Find %s; Expected 0 to %u\n", kind.constantElement,
                                    arraySizeText, unsigned(kMaxArraySize)));
            // After the error is reported the size is clamped, and reading goes on with 256
            // elements.
            arraySize = kMaxArraySize;
        }
    }
    // Examples: Matrix gives count 1 and 4 registers; MatrixArray with ArraySize 3 gives count 3
    // and 12 registers; MatrixArray4x3 with ArraySize 2 gives count 6 and 6 registers.
    const int count = int(arraySize) * (type == SCTMatrixArray4x3 ? 3 : 1);
    const int registers = (type == SCTMatrix || type == SCTMatrixArray) ? count * 4 : count;
    // Every constant whose type was read takes its registers, whatever follows.
    nextRegister = int(uint32_t(nextRegister) + uint32_t(registers));
    if (reg == -1) {
        AddMessage(FormatString("Error in %s->Register: Find %s; Expected Integer\n", kind.constantElement,
                                registerText ? registerText : ""));
        return;
    }
    // The device cannot set such a constant, so the technique is refused as a shader the
    // device refuses is.
    const uint32_t deviceRegisters = DeviceConstantRegisters(kind.vertex);
    // The test is ordered so that reg + registers is never computed. With 256 registers, a Matrix
    // at 250 passes (4 <= 6) but one at 254 fails (4 > 2).
    if (reg < 0 || uint32_t(reg) > deviceRegisters || uint32_t(registers) > deviceRegisters - uint32_t(reg)) {
        AddMessage(FormatString("Effect %s: %s registers %lld to %lld are past the device's %u\n",
                                m_Effect->GetName().c_str(), kind.constantElement, (long long)reg,
                                (long long)reg + registers - 1, unsigned(deviceRegisters)));
        // ParseTechnique catches this throw, so the whole technique is dropped, not only this
        // constant.
        if (kind.vertex)
            throw ErrorVertexShaderLoading();
        throw ErrorPixelShaderLoading();
    }

    std::string name;
    if (ParseVariableReference(value, name)) {
        TuningNames tuning;
        // Params fills every component name; the ParamX to ParamW attributes then replace single
        // components.
        tuning.fill(AttributeText(element, "Params"));
        const char* const componentParameters[] = {"ParamX", "ParamY", "ParamZ", "ParamW"};
        for (size_t i = 0; i < tuning.size(); ++i)
            if (const char* parameter = element->Attribute(componentParameters[i]))
                tuning[i] = parameter;
        m_Technique.DeclareVariable(name, m_PassIndex, tuning);
        EffectVariablePtr variable = m_Technique.GetVariable(name);
        // The capacity is the stored count: elements for arrays, registers for MatrixArray4x3.
        variable->SetCapacity(unsigned(count));
        // The kind is fixed now; the material or the mesh publishes the data later.
        if (type == SCTMatrixArray)
            variable->SetMatrixArray(nullptr, 0);
        else if (type == SCTMatrixArray4x3 || type == SCTFloat4Array)
            variable->SetVectorArray(nullptr, 0);
        if (kind.vertex)
            m_Pass.AddVertexShaderConstant(reg, type, variable, count);
        else
            m_Pass.AddPixelShaderConstant(reg, type, variable, count);
        (this->*kind.constantDeclarations).push_back({reg, name, typeText, count});
        return;
    }

    EffectVariable literal("", "");
    // A value that is neither a variable nor a vector literal is reported, and no constant is
    // added.
    if (!ParseVectorLiteral(value, literal)) {
        AddMessage(FormatString("Error in %s->Value: Find %s; Expected variable or vector\n", kind.constantElement,
                                value.c_str()));
        return;
    }
    if (kind.vertex)
        m_Pass.AddVertexShaderConstantValue(reg, type, literal);
    else
        m_Pass.AddPixelShaderConstantValue(reg, type, literal);
}

void EffectParser::ReadShader(const TiXmlElement* element, const CShaderKind& kind)
{
    // The Match state is reset for each shader element, so a Match applies only to the shader
    // where it appears.
    m_MatchVariable.clear();
    m_MatchValue = 0;
    m_MatchDefault = -1;
    m_ShaderName = AttributeText(element, "Name");
    // Order matters: Code creates and adds its variant at once, so a Declaration or Match must
    // come before the Code it applies to.
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (kind.vertex && IsElement(child, "Declaration"))
            ReadDeclaration(child);
        else if (IsElement(child, "Code"))
            ReadShaderCode(child, kind);
        else if (IsElement(child, "Match"))
            ReadMatch(child);
    }

    // The link is handled after the children, so any Match in the element applies to it. An
    // element with both Code and Link adds two variants.
    const char* link = element->Attribute("Link");
    if (!link)
        return;
    if (kind.vertex) {
        // Links find only shaders named earlier in this parser's reading; a shader named later in
        // the document is not found.
        auto named = m_NamedVertexShaders.find(link);
        if (named == m_NamedVertexShaders.end())
            AddMessage(FormatString("Can't find link to vertex shader %s\n", link));
        else
            AddVertexVariant(named->second);
    } else {
        auto named = m_NamedPixelShaders.find(link);
        if (named == m_NamedPixelShaders.end())
            AddMessage(FormatString("Can't find link to pixel shader %s\n", link));
        else
            AddPixelVariant(named->second.Get());
    }
}

void EffectParser::ReadMatch(const TiXmlElement* element)
{
    std::string name;
    if (!ParseVariableReference(AttributeText(element, "Value"), name)) {
        AddMessage("Expected variable in 'Value' attribute\n");
        return;
    }
    // The variable is kept even when Equal fails below, and the match value then stays 0.
    m_MatchVariable = name;
    const char* equal = element->Attribute("Equal");
    uint32_t value = 0;
    if (!equal || !ReadDecimal(equal, value)) {
        AddMessage("Expected integer in 'Equal' attribute\n");
        return;
    }
    m_MatchValue = int(value);
    // A value below zero means there is no default, and TakeMatchVariable then leaves the variable
    // as it is.
    m_MatchDefault = ParseIntOrMinusOne(element->Attribute("Default"));
}

EffectVariablePtr EffectParser::TakeMatchVariable(int& matchValue)
{
    matchValue = 0;
    if (m_MatchVariable.empty())
        return nullptr;
    EffectVariablePtr variable = DeclareBinding(m_MatchVariable);
    // The default is written to the variable each time a variant that uses this Match is added.
    if (m_MatchDefault >= 0)
        variable->SetInt(m_MatchDefault);
    matchValue = m_MatchValue;
    return variable;
}

void EffectParser::AddVertexVariant(const NamedVertexShader& shader)
{
    int matchValue = 0;
    // Without a Match, the variant goes in with a null variable and match value 0.
    EffectVariablePtr match = TakeMatchVariable(matchValue);
    m_Pass.AddVertexShader(matchValue, match, shader.shader.Get(), shader.declaration.Get());
    m_Pass.SetStreamUsage(shader.streamNames);
}

void EffectParser::AddPixelVariant(IDirect3DPixelShader9* shader)
{
    int matchValue = 0;
    EffectVariablePtr match = TakeMatchVariable(matchValue);
    m_Pass.AddPixelShader(matchValue, match, shader);
}

void EffectParser::ReadShaderCode(const TiXmlElement* element, const CShaderKind& kind)
{
    const TiXmlNode* text = element->FirstChild();
    if (!text || !text->ToText())
        return;
    std::string source = text->Value();
    // Any Type other than HLSL, in any case, is treated as assembly.
    const bool hlsl = AsciiUpper(AttributeText(element, "Type")) == "HLSL";
    CComHolder<ID3DXBuffer> code;
    CComHolder<ID3DXBuffer> errors;
    HRESULT result;
    if (hlsl) {
        // The source is replaced by the preamble plus the code, so FormatShaderErrors echoes lines
        // from the text the compiler actually saw.
        source = kind.vertex ? BuildVertexShaderPreamble(source) : BuildPixelShaderPreamble(source);
        const char* entry = element->Attribute("Entry");
        const char* profile = element->Attribute("Profile");
        // Entry defaults to "main", and the profile defaults to the kind's own (vs_2_0 or ps_2_0).
        result = D3DXCompileShader(source.c_str(), UINT(source.size()), nullptr, nullptr, entry ? entry : "main",
                                   profile ? profile : kind.defaultProfile, 0, code.Receive(), errors.Receive(), nullptr);
    } else {
        result = D3DXAssembleShader(source.c_str(), UINT(source.size()), nullptr, nullptr, 0, code.Receive(),
                                    errors.Receive());
    }

    const std::string report = BufferText(errors);
    // Success needs a good result, a code buffer, and a report that names no error.
    if (FAILED(result) || !code || ReportHoldsError(report)) {
        // Joined rather than formatted: a compiler's report has no length limit, and the error
        // that matters may come last.
        const std::string shown = FormatShaderErrors(source, report);
        AddMessage((kind.vertex ? "Error in vertex shader: " : "Error in pixel shader: \n") + shown + "\n");
        return;
    }
    const DWORD* bytes = static_cast<const DWORD*>(code->GetBufferPointer());
    // Creation failures throw; compile errors above only add a message and skip this shader.
    if (kind.vertex)
        CreateVertexShader(bytes);
    else
        CreatePixelShader(bytes);
}

void EffectParser::CreateVertexShader(const DWORD* code)
{
    IDirect3DDevice9* device = DeviceStateManager::GetInstance()->GetDevice();
    const std::string effectName = m_Effect->GetName();
    NamedVertexShader created;
    // A shader before any declaration of the document has no declaration to run with.
    HRESULT result = D3DERR_INVALIDCALL;
    // m_VertexElements holds the last Declaration read. ParsePass does not clear it, so one from
    // an earlier pass or technique can still be used here.
    if (device && !m_VertexElements.empty())
        result = device->CreateVertexDeclaration(m_VertexElements.data(), created.declaration.Receive());
    if (FAILED(result)) {
        AddMessage(FormatString("Effect %s: Failed to create vertex declaration: %s\n", effectName.c_str(),
                                DXGetErrorString(result)));
        throw ErrorVertexShaderLoading();
    }
    // The device is non-null here, because a successful declaration could only come from a device.
    result = device->CreateVertexShader(code, created.shader.Receive());
    if (FAILED(result)) {
        AddMessage(FormatString("Effect %s: Failed to create vertex shader: %s\n", effectName.c_str(),
                                DXGetErrorString(result)));
        throw ErrorVertexShaderLoading();
    }
    created.streamNames = m_StreamNames;
    AddVertexVariant(created);
    // Named shaders keep their declaration and stream names, so a later Link adds the same pair.
    if (!m_ShaderName.empty())
        m_NamedVertexShaders[m_ShaderName] = created;
}

void EffectParser::CreatePixelShader(const DWORD* code)
{
    IDirect3DDevice9* device = DeviceStateManager::GetInstance()->GetDevice();
    CComHolder<IDirect3DPixelShader9> shader;
    const HRESULT result = device ? device->CreatePixelShader(code, shader.Receive()) : D3DERR_INVALIDCALL;
    if (FAILED(result)) {
        AddMessage(FormatString("Effect %s: Failed to create pixel shader: %s\n", m_Effect->GetName().c_str(),
                                DXGetErrorString(result)));
        throw ErrorPixelShaderLoading();
    }
    AddPixelVariant(shader.Get());
    // A named pixel shader is kept in the map, so later Link attributes can add it as a variant.
    if (!m_ShaderName.empty())
        m_NamedPixelShaders[m_ShaderName] = shader;
}

void EffectParser::ReadDeclaration(const TiXmlElement* element)
{
    m_StreamIndex = 0;
    m_VertexElements.clear();
    m_StreamNames.clear();
    m_UsageIndices.clear();
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        if (IsElement(child, "Stream"))
            ReadStream(child);
    // The D3DDECL_END terminator is required: CreateVertexDeclaration reads elements until it
    // finds one.
    m_VertexElements.push_back(D3DDECL_END());
}

void EffectParser::ReadStream(const TiXmlElement* element)
{
    // Offsets start again in each stream; the stream index counts Stream elements in document
    // order.
    m_StreamOffset = 0;
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        if (IsElement(child, "Register"))
            ReadStreamRegister(child);
    ++m_StreamIndex;
}

void EffectParser::ReadStreamRegister(const TiXmlElement* element)
{
    const char* semantics = element->Attribute("Semantics");
    if (!semantics) {
        AddMessage("Error in Declaration->Stream->Register->Semantics: empty value\n");
        return;
    }
    // The number only has to be there: elements are laid out in document order.
    const char* number = element->Attribute("Number");
    if (ParseIntOrMinusOne(number) == -1) {
        AddMessage(FormatString("Error in Declaration->Stream->Register->Number: Find %s; Expected Integer\n",
                                number ? number : ""));
        return;
    }
    const std::string typeText = AttributeText(element, "Type");
    std::string typeExpected, usageExpected;
    const BYTE type = VertexDeclTypeFromName(typeText, typeExpected);
    const BYTE usage = VertexDeclUsageFromName(semantics, usageExpected);
    // Each semantic counts its own uses, so two TEXCOORD registers get indexes 0 and 1. The count
    // goes up even for a register that is then refused.
    const BYTE usageIndex = m_UsageIndices[usage]++;
    if (!typeExpected.empty())
        AddMessage(FormatString("Error in Declaration->Stream->Register->Type: Find %s; Expected one of: %s\n",
                                typeText.c_str(), typeExpected.c_str()));
    if (!usageExpected.empty())
        AddMessage(FormatString("Error in Declaration->Stream->Register->Semantic: Find %s; Expected one of: %s\n",
                                semantics, usageExpected.c_str()));
    if (typeExpected.empty() && usageExpected.empty()) {
        m_VertexElements.push_back(
            {WORD(m_StreamIndex), m_StreamOffset, type, D3DDECLMETHOD_DEFAULT, usage, usageIndex});
        // The offset grows by VertexDeclTypeSize of each accepted element, so the elements sit
        // back to back within the stream.
        m_StreamOffset = WORD(m_StreamOffset + VertexDeclTypeSize(type));
    }
    // Semantics are recorded even for refused registers, so m_StreamNames can hold more entries
    // than the declaration has elements.
    m_StreamNames.push_back(semantics);
}
