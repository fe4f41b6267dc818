/*
 * Expands text that mixes literal parts with Lua blocks set off by an open and a close tag. Parse
 * splits the source into literals and blocks and records their order. Update runs every block in a
 * freshly reset state and catches each block's printed output. It then joins literals and outputs
 * in source order into m_Output. SetText and SetTags only store their input, so Parse has to run
 * again before Update can see new text or tags.
 */
#include "Engine/Effects/LuaMetaText.h"

#include "Engine/Utils/Log.h"

#include <cstring>

namespace {

// Line feeds of printed text become CR LF, as effect files are written.
std::string WithCrLf(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a bare LF gains a CR: "a\nb" becomes "a\r\nb", while "a\r\nb" stays as it is.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            result += '\r';
        result += text[i];
    }
    return result;
}

void RunBlock(LuaScriptHost& host, lua_State* state, const std::string& code)
{
    // Each block gets its own instruction budget, so one slow block cannot use up the next block's
    // allowance.
    host.RestartBudget();
    // Source text only: LuaJIT runs precompiled bytecode without checking it.
    const char* text = code.c_str();
    // The code is also passed as the chunk name, so error messages quote it.
    int result = luaL_loadbufferx(state, text, std::strlen(text), text, "t");
    if (result == 0)
        result = lua_pcall(state, 0, LUA_MULTRET, 0);
    if (result != 0) {
        LogPrint("Error CLuaMetaText::Update in block:\n");
        g_Log.Write(code.c_str());
        g_Log.Write("\n");
        LogPrint("Error message: %s\n",
                 lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : "(the error value is not a string)");
        if (const char* limit = host.LimitReached())
            LogPrint("Error CLuaMetaText::Update: %s\n", limit);
    }
    // Clears the error value and any returned values, so the next block starts on an empty stack.
    lua_settop(state, 0);
}

} // namespace

void CLuaMetaText::SetText(const char* text, size_t length)
{
    m_Source.assign(text, length);
    m_Updated = false;
}

void CLuaMetaText::SetTags(const std::string& openTag, const std::string& closeTag)
{
    m_OpenTag = openTag;
    m_CloseTag = closeTag;
    m_Updated = false;
}

void CLuaMetaText::AddLiteral(std::string text)
{
    if (text.empty())
        return;
    // Empty literals are skipped and never appear in m_Order.
    m_Order.push_back({false, static_cast<int>(m_Literals.size())});
    m_Literals.push_back(std::move(text));
}

void CLuaMetaText::AddBlock(std::string code)
{
    m_Order.push_back({true, static_cast<int>(m_Blocks.size())});
    // An empty block is still recorded, so it keeps its place in the order.
    m_Blocks.push_back({std::move(code), {}});
}

void CLuaMetaText::Parse()
{
    m_Literals.clear();
    m_Blocks.clear();
    m_Order.clear();
    size_t position = 0;
    // With an empty tag nothing is split, and the whole source becomes one literal.
    while (!m_OpenTag.empty() && !m_CloseTag.empty()) {
        const size_t open = m_Source.find(m_OpenTag, position);
        if (open == std::string::npos)
            break;
        const size_t codeStart = open + m_OpenTag.size();
        const size_t close = m_Source.find(m_CloseTag, codeStart);
        // An open tag with no close after it ends the splitting: everything from position on, open
        // tag included, becomes literal text.
        if (close == std::string::npos)
            break;
        AddLiteral(m_Source.substr(position, open - position));
        AddBlock(m_Source.substr(codeStart, close - codeStart));
        position = close + m_CloseTag.size();
    }
    AddLiteral(m_Source.substr(position));
}

lua_State* CLuaMetaText::FreshState()
{
    if (m_Host)
        m_Host->Reset();
    // The state is fetched after Reset, so the blocks never see globals left by an earlier update.
    lua_State* state = m_Host ? m_Host->GetState() : nullptr;
    if (!state)
        LogPrint("Error CLuaMetaText::Update: no Lua state to run the blocks in\n");
    return state;
}

LuaNameSet CLuaMetaText::Update(const LuaVariableTable& variables)
{
    // With no blocks, the host is never reset.
    lua_State* state = m_Blocks.empty() ? nullptr : FreshState();
    ClearLoadedPaths();
    SetCurrentVariables(&variables);
    ClearMissingVariables();
    for (size_t i = 0; i < m_Blocks.size(); ++i) {
        ClearPrintBuffer();
        SetCurrentBlockIndex(static_cast<int>(i));
        if (state)
            RunBlock(*m_Host, state, m_Blocks[i].code);
        // Output is stored even when no state exists or the block fails, so the join below always
        // has one entry per block.
        m_Blocks[i].output = WithCrLf(GetPrintBuffer());
    }
    // The table is the caller's: nothing may read it once the update is over.
    SetCurrentVariables(nullptr);

    m_Output.clear();
    // Indices in m_Order stay valid only until Parse clears the vectors again.
    for (const CPart& part : m_Order)
        m_Output += part.isBlock ? m_Blocks[size_t(part.index)].output : m_Literals[size_t(part.index)];
    m_Updated = true;
    return GetMissingVariables();
}

void CLuaMetaText::ClearOutput()
{
    m_Output.clear();
    m_Updated = false;
}
