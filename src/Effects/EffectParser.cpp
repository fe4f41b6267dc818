/*
 * Reads the XML text of an effect into an Effect: the name, texture conditions and techniques of
 * each Effect element, and for each technique its passes, stages and state bindings. Each parse
 * entry point first rejects text nested deeper than kMaxElementDepth. It then builds a TinyXML
 * document and walks the elements, matching names without regard to ASCII case. The technique and
 * pass being built live in members that ReadTechnique and ParsePass reset, so only one of each is
 * built at a time. Values written as "Variable:name" become variables declared on the current
 * technique for the current pass index; other values go through the keyword tables. Problems
 * become messages, capped at kMaxMessages, with a count of those left out.
 */
#include "Engine/Effects/EffectParser.h"

#include "Engine/Effects/Effect.h"
#include "Engine/Effects/EffectKeywords.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/XmlNesting.h"

#include "EffectText.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

void EffectParser::AddMessage(const std::string& message)
{
    // Past the cap, messages are only counted; ReadDocument adds one summary line for them.
    if (m_Messages.size() < kMaxMessages)
        m_Messages.push_back(message);
    else
        ++m_LeftOutMessages;
}

void EffectParser::ClearMessages()
{
    m_Messages.clear();
    m_LeftOutMessages = 0;
}

bool EffectParser::IsNestedTooDeep(const std::string& text)
{
    // This runs on the raw text before TinyXML sees it. A depth equal to kMaxElementDepth still
    // passes.
    return XmlElementDepth(text, kMaxElementDepth) > kMaxElementDepth;
}

bool EffectParser::CheckDepth(const std::string& text)
{
    if (!IsNestedTooDeep(text))
        return true;
    // Earlier messages are dropped, so the depth error is the only one reported.
    ClearMessages();
    AddMessage(FormatString("Error: elements nest deeper than %u levels; the document is not read\n",
                            unsigned(kMaxElementDepth)));
    return false;
}

bool EffectParser::IsElement(const TiXmlElement* element, const char* name)
{
    // "effect" and "EFFECT" both match "Effect"; a null element matches nothing.
    return element && EqualIgnoringAsciiCase(element->Value(), name);
}

std::string EffectParser::GetElementText(const TiXmlElement* element)
{
    // Only a text node as the first child counts. An element whose first child is a comment or an
    // element gives an empty string, even if text follows.
    const TiXmlNode* child = element ? element->FirstChild() : nullptr;
    if (!child || !child->ToText())
        return {};
    return child->Value();
}

bool EffectParser::ParseVariableReference(const std::string& text, std::string& name)
{
    // Example: "variable:Diffuse" gives true and "Diffuse". "Variable:" alone gives true and an
    // empty name.
    static const char kPrefix[] = "Variable:";
    const size_t prefixLength = sizeof kPrefix - 1;
    if (text.size() < prefixLength || !EqualIgnoringAsciiCase(text.substr(0, prefixLength).c_str(), kPrefix))
        return false;
    name = text.substr(prefixLength);
    return true;
}

bool EffectParser::ParseText(const char* text, size_t length, Effect* effect)
{
    m_Effect = effect;
    // The copy adds the terminator that CheckDepth and TinyXML's Parse need, since the caller's
    // buffer is a counted range.
    const std::string copy(text, length);
    if (!CheckDepth(copy)) {
        m_WellFormed = false;
        return false;
    }
    TiXmlDocument document;
    document.Parse(copy.c_str());
    // A TinyXML error is recorded but does not stop reading: ReadDocument still reads whatever
    // elements were built before the error.
    m_WellFormed = !document.Error();
    return ReadDocument(document);
}

bool EffectParser::ParseFile(const char* path, Effect* effect)
{
    m_Effect = effect;
    std::ifstream file(path, std::ios::binary);
    // The file is read here for the depth check and read again by LoadFile. A file that cannot be
    // opened gives an empty string, which passes the check and then fails to load.
    if (!CheckDepth(std::string(std::istreambuf_iterator<char>(file), {}))) {
        m_WellFormed = false;
        return false;
    }
    TiXmlDocument document;
    const bool loaded = document.LoadFile(path);
    m_WellFormed = loaded && !document.Error();
    // Elements are read even when loading failed, but the result is then false.
    return ReadDocument(document) && loaded;
}

void EffectParser::ParseNameBlock(const std::string& text, Effect* effect)
{
    if (!CheckDepth(text))
        return;
    TiXmlDocument document;
    document.Parse(text.c_str());
    // The name is taken from the first element's text, whatever that element is called.
    effect->SetName(GetElementText(document.FirstChildElement()));
}

void EffectParser::ParseConditionBlock(const std::string& text, Effect* effect)
{
    // Messages are cleared, so afterwards the list holds only what this block produced.
    ClearMessages();
    if (!CheckDepth(text))
        return;
    TiXmlDocument document;
    document.Parse(text.c_str());
    if (const TiXmlElement* element = document.FirstChildElement())
        ReadCondition(element, effect);
}

bool EffectParser::ReadDocument(const TiXmlDocument& document)
{
    ClearMessages();
    bool found = false;
    for (const TiXmlElement* element = document.FirstChildElement(); element;
         element = element->NextSiblingElement()) {
        // Every Effect element is read into the same m_Effect, so a later Name or technique adds
        // to or replaces what an earlier one set.
        if (IsElement(element, "Effect")) {
            found = true;
            ReadEffect(element);
        }
    }
    // The summary line comes after the cap, so the list can hold kMaxMessages plus one entries.
    if (m_LeftOutMessages)
        m_Messages.push_back(FormatString("%u more messages of this document were left out\n",
                                          unsigned(m_LeftOutMessages)));
    return found;
}

void EffectParser::ReadEffect(const TiXmlElement* element)
{
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        // Child order matters. ReadTechnique copies the effect's name when it starts, so a Name
        // that follows a Technique is not given to that technique.
        if (IsElement(child, "Name"))
            m_Effect->SetName(GetElementText(child));
        else if (IsElement(child, "Condition"))
            ReadCondition(child, m_Effect);
        else if (IsElement(child, "Technique"))
            ParseTechnique(child);
    }
}

void EffectParser::ReadCondition(const TiXmlElement* element, Effect* effect)
{
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (!IsElement(child, "Texture"))
            continue;
        const TiXmlNode* text = child->FirstChild();
        if (text && text->ToText())
            effect->AddCondition(text->Value(), child->Attribute("Type"));
    }
}

void EffectParser::ParseTechnique(const TiXmlElement* element)
{
    try {
        // A technique is added only when no Disabled child was met. Constants and shaders that
        // fail throw, and the whole technique is dropped.
        if (ReadTechnique(element))
            m_Effect->AddTechnique(m_Technique);
    } catch (const ErrorShaderLoading&) {
        // The shader reader has said why; the technique is dropped and the next one is read.
    }
}

bool EffectParser::ReadTechnique(const TiXmlElement* element)
{
    // m_Technique is reused: it is reset here and handed to AddTechnique once it is complete.
    m_Technique.Reset();
    m_Technique.SetEffectName(m_Effect->GetName().c_str());
    // The pass index counts only passes that were kept, and variables are declared against that
    // index.
    m_PassIndex = 0;
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (IsElement(child, "Name")) {
            m_Technique.SetName(GetElementText(child));
        } else if (IsElement(child, "Pass")) {
            if (ParsePass(child)) {
                m_Technique.AddPass(m_Pass);
                ++m_PassIndex;
            }
        } else if (IsElement(child, "Disabled")) {
            // Disabled drops the whole technique, including passes already added to m_Technique.
            return false;
        }
    }
    return true;
}

bool EffectParser::ParsePass(const TiXmlElement* element)
{
    // Register counters and the constant and sampler declarations start fresh with each pass, so
    // each pass's HLSL preamble lists only its own bindings.
    m_Pass.Clear();
    m_VertexConstantDeclarations.clear();
    m_PixelConstantDeclarations.clear();
    m_SamplerDeclarations.clear();
    m_VertexRegister = 0;
    m_PixelRegister = 0;
    // Every Stage element advances the index, including skipped ones, so the third Stage is always
    // stage 2.
    int stage = 0;
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (IsElement(child, "Stage")) {
            // The pass and the state cache hold eight stages; a ninth would index past them.
            if (stage < int(DeviceStateManager::kStageCount))
                ParseStage(child, stage);
            else
                AddMessage(FormatString("Error: Stage %d is past the last texture stage 7; it is skipped.", stage));
            ++stage;
        } else if (IsElement(child, "RenderState")) {
            ReadRenderState(child);
        } else if (IsElement(child, "Transform")) {
            ReadTransform(child);
        } else if (IsElement(child, "VertexShaderConstant")) {
            ReadShaderConstant(child, CShaderKind::kVertex);
        } else if (IsElement(child, "PixelShaderConstant")) {
            ReadShaderConstant(child, CShaderKind::kPixel);
        } else if (IsElement(child, "VertexShader")) {
            ReadShader(child, CShaderKind::kVertex);
        } else if (IsElement(child, "PixelShader")) {
            ReadShader(child, CShaderKind::kPixel);
        } else if (IsElement(child, "Disabled")) {
            // Disabled drops the pass, with everything read into m_Pass before it.
            return false;
        }
    }
    return true;
}

void EffectParser::ParseStage(const TiXmlElement* element, int stage)
{
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (IsElement(child, "TextureStageState"))
            ReadTextureStageState(child, stage);
        else if (IsElement(child, "Texture"))
            ReadTexture(child, stage);
        else if (IsElement(child, "Disabled"))
            return;
        else if (IsElement(child, "SamplerState"))
            ReadSamplerState(child, stage);
    }
}

EffectVariablePtr EffectParser::DeclareBinding(const std::string& name)
{
    // Declared with the current pass index and empty tuning names; GetVariable then returns the
    // technique's variable of that name.
    m_Technique.DeclareVariable(name, m_PassIndex, TuningNames());
    return m_Technique.GetVariable(name);
}

namespace {

// Reads one state element: the state from its key table, the value as a variable reference or
// by the state's value kind; add(state, value, variable) appends the binding.
template <class Add>
void ReadState(EffectParser& parser, const TiXmlElement* element, DWORD (*fromName)(const std::string&, std::string&),
               DWORD (*parseValue)(DWORD, const std::string&, std::string&), Add add)
{
    const std::string stateText = AttributeText(element, "State");
    const std::string valueText = AttributeText(element, "Value");
    std::string expected;
    // A non-empty expected string means the name was not found in the table; it is reported as the
    // list of names that would be accepted.
    const DWORD state = fromName(stateText, expected);
    if (!expected.empty()) {
        parser.AddMessage(FormatString("Error: Find: %s; expected: %s.", stateText.c_str(), expected.c_str()));
        return;
    }
    std::string name;
    // The variable check comes before the value parse, so a variable reference never reaches
    // parseValue, and its state value is 0.
    if (EffectParser::ParseVariableReference(valueText, name)) {
        add(state, 0, &name);
        return;
    }
    const DWORD value = parseValue(state, valueText, expected);
    if (!expected.empty()) {
        parser.AddMessage(FormatString("Error: Find: %s; expected: %s.", valueText.c_str(), expected.c_str()));
        return;
    }
    // A bound variable and a literal value never come together: exactly one of them is passed on.
    add(state, value, nullptr);
}

} // namespace

void EffectParser::ReadTextureStageState(const TiXmlElement* element, int stage)
{
    ReadState(*this, element, TextureStageStateFromName, ParseTextureStageStateValue,
              [this, stage](DWORD state, DWORD value, const std::string* variable) {
                  // Any variable named here is declared on the technique before the state is added
                  // to the pass.
                  m_Pass.AddTextureStageState(stage, int(state), value, variable ? DeclareBinding(*variable) : nullptr);
              });
}

void EffectParser::ReadSamplerState(const TiXmlElement* element, int stage)
{
    ReadState(*this, element, SamplerStateFromName, ParseSamplerStateValue,
              [this, stage](DWORD state, DWORD value, const std::string* variable) {
                  m_Pass.AddSamplerState(stage, int(state), value, variable ? DeclareBinding(*variable) : nullptr);
              });
}

void EffectParser::ReadRenderState(const TiXmlElement* element)
{
    ReadState(*this, element, RenderStateFromName, ParseRenderStateValue,
              [this](DWORD state, DWORD value, const std::string* variable) {
                  m_Pass.AddRenderState(int(state), value, variable ? DeclareBinding(*variable) : nullptr);
              });
}

void EffectParser::ReadTexture(const TiXmlElement* element, int stage)
{
    const std::string value = AttributeText(element, "Value");
    std::string name;
    // Textures can only be bound to variables; a literal value gives a warning and adds nothing.
    if (!ParseVariableReference(value, name)) {
        AddMessage(FormatString("Warning: Texture value is not a variable(\"%s\").", value.c_str()));
        return;
    }
    m_Pass.AddTexture(stage, DeclareBinding(name));
    // Recorded for BuildPixelShaderPreamble. A texture "Variable:Diffuse" in stage 2 becomes
    // "sampler Diffuse : register(s2);".
    m_SamplerDeclarations.push_back({stage, name});
}

void EffectParser::ReadTransform(const TiXmlElement* element)
{
    const std::string stateText = AttributeText(element, "State");
    std::string expected;
    const DWORD transform = TransformFromName(stateText, expected);
    if (!expected.empty()) {
        AddMessage(FormatString("Error: Find %s; Expected: %s\n", stateText.c_str(), expected.c_str()));
        return;
    }
    std::string name;
    // As with textures, a transform needs a variable reference; literal matrices are refused.
    if (!ParseVariableReference(AttributeText(element, "Value"), name)) {
        AddMessage("Transformation value must be variable\n");
        return;
    }
    m_Pass.AddTransform(int(transform), DeclareBinding(name));
}
