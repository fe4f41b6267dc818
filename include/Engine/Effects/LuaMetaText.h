#pragma once
// A text whose <lua> ... </lua> blocks are replaced by what each block prints. The text is
// split once into literal parts and blocks; every update runs all blocks, in order, in one
// fresh Lua state of the host, and joins literals and block outputs into the output.

#include "Engine/Effects/LuaScriptHost.h"

#include <string>
#include <vector>

class CLuaMetaText {
public:
    struct CBlock {
        std::string code;
        std::string output;
    };
    struct CPart {
        bool isBlock;
        int index; // into the literals or the blocks
    };

    void SetHost(LuaScriptHost* host) { m_Host = host; }
    LuaScriptHost* GetHost() const { return m_Host; }
    void SetText(const char* text, size_t length);
    void SetTags(const std::string& openTag, const std::string& closeTag);
    // Splits the text; a block ends at the first close tag after its open tag, and an open tag
    // without a close tag after it begins plain text.
    void Parse();
    // Runs the blocks with the given variables and builds the output. Answers the names the
    // blocks read from "Variable" that the table lacks (they read 0).
    LuaNameSet Update(const LuaVariableTable& variables);

    bool HasBlocks() const { return !m_Blocks.empty(); }
    bool IsUpdated() const { return m_Updated; }
    void ClearOutput();
    const std::string& GetSource() const { return m_Source; }
    const std::string& GetOutput() const { return m_Output; }
    const std::vector<std::string>& GetLiterals() const { return m_Literals; }
    const std::vector<CBlock>& GetBlocks() const { return m_Blocks; }
    const std::vector<CPart>& GetOrder() const { return m_Order; }

private:
    void AddLiteral(std::string text);
    void AddBlock(std::string code);
    lua_State* FreshState();

    bool m_Updated = false;
    LuaScriptHost* m_Host = nullptr;
    std::string m_OpenTag = "<lua>";
    std::string m_CloseTag = "</lua>";
    std::string m_Source;
    std::string m_Output;
    std::vector<std::string> m_Literals;
    std::vector<CBlock> m_Blocks;
    std::vector<CPart> m_Order;
};
