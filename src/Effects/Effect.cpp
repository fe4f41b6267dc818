/*
 * Keeps an effect's techniques and its condition list of map name and type pairs, and builds meta
 * effects from a template text. LoadMeta parses the meta text and, if it holds blocks, resets the
 * effect, marks it meta and reads the Name and Condition blocks straight from the source with
 * TinyXML. MakeMetaEffectWithoutStaticVariables later updates the template when it is not yet
 * updated, then has ParseMetaOutput feed the generated output through EffectParser into
 * techniques. FindValidTechnique picks the first technique whose every pass the device validates.
 */
#include "Engine/Effects/Effect.h"

#include "Engine/Effects/EffectParser.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Utils/Log.h"

#include <tinyxml.h>

#include <algorithm>

namespace {

// The first element <block>...</block> at or after from whose content holds no line break:
// what the pattern "(<block>)(.*?)(</block>)" finds, by plain search so that long texts cost
// no recursion. Answers the element's begin and end.
bool FindOneLineElement(const std::string& text, const std::string& block, size_t from, size_t& begin,
                        size_t& end)
{
    const std::string open = "<" + block + ">";
    const std::string close = "</" + block + ">";
    // If an open tag has no close after it, no later open can have one either, so the search ends
    // there. Example: in "<Name>\nA</Name><Name>B</Name>" the first element holds a line break and
    // is skipped; the second gives begin 15 and end 29.
    for (size_t start = text.find(open, from); start != std::string::npos; start = text.find(open, start + 1)) {
        const size_t contentStart = start + open.size();
        const size_t stop = text.find(close, contentStart);
        if (stop == std::string::npos)
            return false;
        const auto contentEnd = text.begin() + static_cast<std::ptrdiff_t>(stop);
        if (std::find_if(text.begin() + static_cast<std::ptrdiff_t>(contentStart), contentEnd,
                         [](char c) { return c == '\n' || c == '\r'; }) != contentEnd)
            continue;
        begin = start;
        end = stop + close.size();
        return true;
    }
    return false;
}

} // namespace

void Effect::AddTechnique(const Technique& technique)
{
    m_Techniques.push_back(technique);
    // The stored copy is tagged with the effect's name as it stands at the time of adding.
    m_Techniques.back().SetEffectName(m_Name.c_str());
}

void Effect::AddCondition(const char* mapName, const char* type)
{
    m_Conditions.push_back({mapName ? mapName : "", type ? type : ""});
}

void Effect::GetConditionNames(std::vector<std::string>& names) const
{
    for (const EffectCondition& condition : m_Conditions)
        names.push_back(condition.mapName);
}

bool Effect::ConditionsEqual(const std::vector<std::string>& maps) const
{
    std::vector<std::string> names;
    GetConditionNames(names);
    return SameMapNames(maps, names);
}

// Taken by value so the sorts leave the callers' vectors alone; order is ignored, so {"Normal",
// "Diffuse"} matches {"Diffuse", "Normal"}.
bool SameMapNames(std::vector<std::string> a, std::vector<std::string> b)
{
    // Counted, not only looked up: a material that names "Diffuse" twice (its diffuse and its
    // diffuse-and-alpha slot) is not made for an effect that names it once beside another map.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

void Effect::ClearContent()
{
    m_Techniques.clear();
    m_Conditions.clear();
}

bool Effect::LoadMeta(const char* text, size_t length)
{
    m_MetaText.SetText(text, length);
    m_MetaText.Parse();
    // On a text with no blocks, the effect's name, content and meta flag stay as they were.
    if (!m_MetaText.HasBlocks())
        return false;
    // The name is cleared first so a missing Name block leaves it empty, and content is cleared
    // before the Condition block is read so the condition read here survives.
    m_Name.clear();
    ClearContent();
    m_IsMeta = true;
    ExtractStaticBlock("Name");
    ExtractStaticBlock("Condition");
    return true;
}

void Effect::ExtractStaticBlock(const std::string& block)
{
    const std::string& source = m_MetaText.GetSource();
    size_t begin = 0, end = 0;
    // Only the first one-line element counts; an element spread over several lines is passed over
    // without a message.
    if (!FindOneLineElement(source, block, 0, begin, end))
        return;

    const std::string element = source.substr(begin, end - begin);
    if (EffectParser::IsNestedTooDeep(element)) {
        LogPrint("Error: the %s block of meta effect %s nests deeper than %u levels\n", block.c_str(),
                 m_Path.c_str(), unsigned(EffectParser::kMaxElementDepth));
        return;
    }
    TiXmlDocument document;
    document.Parse(element.c_str());
    if (block == "Name") {
        m_Name = EffectParser::GetElementText(document.FirstChildElement());
    } else if (block == "Condition") {
        if (const TiXmlElement* root = document.FirstChildElement())
            EffectParser().ReadCondition(root, this);
    } else {
        LogPrint("Error: unknown block name '%s' in meta effect \n", block.c_str());
    }

    // Only Condition is checked for a repeat, searching from the end of the first one; a second
    // Name block goes unreported.
    size_t secondBegin = 0, secondEnd = 0;
    if (block == "Condition" && FindOneLineElement(source, block, end, secondBegin, secondEnd))
        LogPrint("Error: second %s block in meta effect \n", block.c_str());
}

void Effect::ParseMetaOutput()
{
    ClearContent();
    EffectParser parser;
    const std::string& output = m_MetaText.GetOutput();
    parser.ParseText(output.data(), output.size(), this);
    // Messages are logged, yet the output is marked parsed either way, so it is not parsed again
    // until the flag is cleared.
    if (!parser.GetMessages().empty()) {
        LogPrint("Messages on load meta effect %s:\n", m_Name.c_str());
        for (const std::string& message : parser.GetMessages())
            LogPrint("%s\n", message.c_str());
    }
    m_MetaParsed = true;
}

bool Effect::ParseText(const std::string& text)
{
    EffectParser parser;
    const bool read = parser.ParseText(text.data(), text.size(), this);
    return read && parser.IsWellFormed();
}

Technique* Effect::FindValidTechnique()
{
    DeviceStateManager& states = *DeviceStateManager::GetInstance();
    IDirect3DDevice9* device = states.GetDevice();
    for (Technique& technique : m_Techniques) {
        bool valid = true;
        // Each pass is applied between PushStates and PopStates so the device state after the
        // check is as it was before. The loop stops at the first failing pass, and a technique
        // with no passes counts as valid.
        for (int pass = 0; valid && pass < technique.GetPassCount(); ++pass) {
            states.PushStates();
            technique.ApplyPass(pass);
            DWORD passes = 0;
            valid = device && SUCCEEDED(device->ValidateDevice(&passes));
            states.PopStates();
        }
        if (valid)
            return &technique;
    }
    LogPrint("Error: Can't find valid technique in effect %s\n", m_Name.c_str());
    // A static empty technique shared by all effects is returned, so callers never get null.
    static Technique s_EmptyTechnique;
    return &s_EmptyTechnique;
}

void MakeMetaEffectWithoutStaticVariables(Effect* effect, const LuaVariableTable* variables)
{
    if (!effect || !effect->IsMeta())
        return;
    CLuaMetaText& text = effect->GetMetaText();
    // Clearing the parsed flag before the update makes the new output be parsed below; a null
    // table is read as an empty one, and any variables the update reports back are logged as an
    // error.
    if (!text.IsUpdated()) {
        effect->ClearMetaParsed();
        const LuaVariableTable none;
        if (!text.Update(variables ? *variables : none).empty())
            LogPrint("Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n");
    }
    if (!effect->IsMetaParsed())
        effect->ParseMetaOutput();
}
