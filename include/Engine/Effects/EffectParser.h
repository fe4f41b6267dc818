#pragma once
// The effect file reader: turns one effect document (XML) into the name, conditions and
// techniques of an Effect, creating the pass's shaders and vertex declarations on the device
// of the device state cache. It never logs; it collects its problems as messages, which its
// caller logs under the file's name. One reader reads one document.
//
// Element names are compared ignoring ASCII case; attribute names exactly. Elements the
// reader does not know are skipped. A problem costs the smallest thing around it (a state,
// a constant, a stage's rest, a shader variant); a shader or declaration that the device
// refuses costs its whole technique.
//
// Within a pass, shader constants take registers one after another in document order, and
// an HLSL shader is compiled behind declarations of the pass's variable-bound constants and
// textures read before its code. Named shaders can be linked from any later shader element
// of the same document.

#include "Engine/Effects/Pass.h"
#include "Engine/Effects/Technique.h"
#include "Engine/Utils/ComHolder.h"

#include <d3d9.h>

#include <map>
#include <string>
#include <vector>

class Effect;
class TiXmlDocument;
class TiXmlElement;

// Raised inside a technique when the device refuses one of its shaders or declarations; the
// reader drops the technique and goes on with the next one.
struct ErrorShaderLoading {};
struct ErrorVertexShaderLoading : ErrorShaderLoading {};
struct ErrorPixelShaderLoading : ErrorShaderLoading {};

// A variable-bound constant as an HLSL shader of the pass sees it.
struct ShaderConstantDeclaration {
    int reg;
    std::string name;
    std::string typeText; // the "Type" attribute as written
    int count;            // elements: three per matrix for "MatrixArray4x3"
};

// A texture of the pass as an HLSL pixel shader samples it.
struct SamplerDeclaration {
    int stage;
    std::string name;
};

struct NamedVertexShader {
    CComHolder<IDirect3DVertexShader9> shader;
    std::vector<std::string> streamNames;
    CComHolder<IDirect3DVertexDeclaration9> declaration;
};

class EffectParser {
public:
    // Reads the document into the effect. True when the text holds at least one top-level
    // Effect element; problems inside it are in the messages.
    bool ParseText(const char* text, size_t length, Effect* effect);
    // Loads the document from a file on disk; true when it loaded and held an Effect element.
    bool ParseFile(const char* path, Effect* effect);
    // The effect's name from the text's first element.
    void ParseNameBlock(const std::string& text, Effect* effect);
    // Empties the messages and reads the text's first element as a Condition element.
    void ParseConditionBlock(const std::string& text, Effect* effect);
    // Whether the last text was well-formed XML; the reader reads what was parsed either way.
    bool IsWellFormed() const { return m_WellFormed; }
    // Reads a Condition element's Texture children into the effect's conditions.
    void ReadCondition(const TiXmlElement* element, Effect* effect);

    const std::vector<std::string>& GetMessages() const { return m_Messages; }
    // Keeps at most kMaxMessages per document; one more message then says how many were left
    // out (a damaged file can repeat a problem, and each message may list a whole key table).
    void AddMessage(const std::string& message);
    static constexpr size_t kMaxMessages = 100;
    // Deeper documents are refused before they are parsed: the XML parser recurses per level.
    static constexpr size_t kMaxElementDepth = 256;
    static bool IsNestedTooDeep(const std::string& text);

    // The text an HLSL shader of the pass being read is compiled from: declarations of the
    // variable-bound constants (and, for pixel shaders, the textures) read so far, then the
    // source.
    std::string BuildVertexShaderPreamble(const std::string& source) const;
    std::string BuildPixelShaderPreamble(const std::string& source) const;

    // The text of the element's first child when that child is text (CDATA included).
    static std::string GetElementText(const TiXmlElement* element);
    // "Variable:" (any case) followed by the name, exactly as written.
    static bool ParseVariableReference(const std::string& text, std::string& name);
    static bool IsElement(const TiXmlElement* element, const char* name);

private:
    // The parts of the reader that differ between vertex and pixel shaders.
    struct CShaderKind {
        static const CShaderKind kVertex;
        static const CShaderKind kPixel;

        bool vertex;
        const char* constantElement; // in messages: "VertexShaderConstant"
        int EffectParser::*nextRegister;
        std::vector<ShaderConstantDeclaration> EffectParser::*constantDeclarations;
        const char* defaultProfile;
    };

    bool ReadDocument(const TiXmlDocument& document);
    void ReadEffect(const TiXmlElement* element);
    void ParseTechnique(const TiXmlElement* element);
    // False when the technique is disabled.
    bool ReadTechnique(const TiXmlElement* element);
    // False when the pass is disabled.
    bool ParsePass(const TiXmlElement* element);
    void ParseStage(const TiXmlElement* element, int stage);
    void ReadTextureStageState(const TiXmlElement* element, int stage);
    void ReadSamplerState(const TiXmlElement* element, int stage);
    void ReadTexture(const TiXmlElement* element, int stage);
    void ReadRenderState(const TiXmlElement* element);
    void ReadTransform(const TiXmlElement* element);
    // The variable a binding names, declared for the current pass.
    EffectVariablePtr DeclareBinding(const std::string& name);

    void ReadShaderConstant(const TiXmlElement* element, const CShaderKind& kind);
    void ReadShader(const TiXmlElement* element, const CShaderKind& kind);
    void ReadShaderCode(const TiXmlElement* element, const CShaderKind& kind);
    void ReadMatch(const TiXmlElement* element);
    // The current match as a variant's condition: null (always matches) without a Match.
    EffectVariablePtr TakeMatchVariable(int& matchValue);
    void AddVertexVariant(const NamedVertexShader& shader);
    void AddPixelVariant(IDirect3DPixelShader9* shader);
    void ReadDeclaration(const TiXmlElement* element);
    void ReadStream(const TiXmlElement* element);
    void ReadStreamRegister(const TiXmlElement* element);
    // Creates the shader (and for vertex shaders the last declaration read) from compiled
    // code; raises the kind's error after a message when the device refuses.
    void CreateVertexShader(const DWORD* code);
    void CreatePixelShader(const DWORD* code);

    void ClearMessages();
    // False, with a message, when the text's elements nest deeper than kMaxElementDepth.
    bool CheckDepth(const std::string& text);

    std::vector<std::string> m_Messages;
    size_t m_LeftOutMessages = 0;
    Effect* m_Effect = nullptr;
    Technique m_Technique;
    Pass m_Pass;
    int m_PassIndex = 0;
    bool m_WellFormed = false;

    int m_StreamIndex = 0;
    std::vector<D3DVERTEXELEMENT9> m_VertexElements;
    std::vector<std::string> m_StreamNames;
    std::map<BYTE, BYTE> m_UsageIndices;
    WORD m_StreamOffset = 0;
    std::string m_ShaderName;
    int m_VertexRegister = 0;
    int m_PixelRegister = 0;
    std::map<std::string, NamedVertexShader> m_NamedVertexShaders;
    std::map<std::string, CComHolder<IDirect3DPixelShader9>> m_NamedPixelShaders;
    std::string m_MatchVariable;
    int m_MatchValue = 0;
    int m_MatchDefault = -1;
    std::vector<ShaderConstantDeclaration> m_VertexConstantDeclarations;
    std::vector<ShaderConstantDeclaration> m_PixelConstantDeclarations;
    std::vector<SamplerDeclaration> m_SamplerDeclarations;
};

// A compiler's report made readable: every piece naming "(line,column):" is followed by that
// line of the source and a caret under the column. A report with no such piece is returned
// as it stands (other compilers write "file:line:column:" or "Line n:").
std::string FormatShaderErrors(const std::string& source, const std::string& errors);
