#include "Engine/Effects/EffectParser.h"

#include "Engine/Effects/Effect.h"

#include <tinyxml.h>

namespace {

char AsciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool EqualIgnoringAsciiCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (AsciiUpper(*a) != AsciiUpper(*b))
            return false;
    return *a == *b;
}

} // namespace

bool EffectParser::IsElement(const TiXmlElement* element, const char* name)
{
    return element && EqualIgnoringAsciiCase(element->Value(), name);
}

std::string EffectParser::GetElementText(const TiXmlElement* element)
{
    const TiXmlNode* child = element ? element->FirstChild() : nullptr;
    if (!child || !child->ToText())
        return {};
    return child->Value();
}

bool EffectParser::ParseVariableReference(const std::string& text, std::string& name)
{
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
    const std::string copy(text, length);
    TiXmlDocument document;
    document.Parse(copy.c_str());
    m_WellFormed = !document.Error();
    return ReadDocument(document);
}

bool EffectParser::ReadDocument(const TiXmlDocument& document)
{
    m_Messages.clear();
    bool found = false;
    for (const TiXmlElement* element = document.FirstChildElement(); element;
         element = element->NextSiblingElement()) {
        if (IsElement(element, "Effect")) {
            found = true;
            ReadEffect(element);
        }
    }
    return found;
}

void EffectParser::ReadEffect(const TiXmlElement* element)
{
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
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
    m_Technique.Reset();
    m_Technique.SetEffectName(m_Effect->GetName().c_str());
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
            return;
        }
    }
    m_Effect->AddTechnique(m_Technique);
}

bool EffectParser::ParsePass(const TiXmlElement* element)
{
    m_Pass.Clear();
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        if (IsElement(child, "Disabled"))
            return false;
    return true;
}
