#pragma once
// The effect file reader: turns one effect document (XML) into the name, conditions and
// techniques of an Effect. It never logs; it collects its problems as messages, which its
// caller logs under the file's name. One reader reads one document.
//
// Element names are compared ignoring ASCII case; attribute names exactly. Elements the
// reader does not know are skipped. This reader walks the structure (effects, names,
// conditions, techniques, passes, Disabled); what a pass holds is not read here.

#include "Engine/Effects/Pass.h"
#include "Engine/Effects/Technique.h"

#include <string>
#include <vector>

class Effect;
class TiXmlDocument;
class TiXmlElement;

class EffectParser {
public:
    // Reads the document into the effect. True when the text holds at least one top-level
    // Effect element; problems inside it are in the messages.
    bool ParseText(const char* text, size_t length, Effect* effect);
    // Whether the last text was well-formed XML; the reader reads what was parsed either way.
    bool IsWellFormed() const { return m_WellFormed; }
    // Reads a Condition element's Texture children into the effect's conditions.
    void ReadCondition(const TiXmlElement* element, Effect* effect);

    const std::vector<std::string>& GetMessages() const { return m_Messages; }
    void AddMessage(const std::string& message) { m_Messages.push_back(message); }

    // The text of the element's first child when that child is text (CDATA included).
    static std::string GetElementText(const TiXmlElement* element);
    // "Variable:" (any case) followed by the name, exactly as written.
    static bool ParseVariableReference(const std::string& text, std::string& name);
    static bool IsElement(const TiXmlElement* element, const char* name);

private:
    bool ReadDocument(const TiXmlDocument& document);
    void ReadEffect(const TiXmlElement* element);
    void ParseTechnique(const TiXmlElement* element);
    // False when the pass is disabled.
    bool ParsePass(const TiXmlElement* element);

    std::vector<std::string> m_Messages;
    Effect* m_Effect = nullptr;
    Technique m_Technique;
    Pass m_Pass;
    int m_PassIndex = 0;
    bool m_WellFormed = false;
};
