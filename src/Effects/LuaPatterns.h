#pragma once
// The pattern functions of the effect states' string library, matched under the block budget.
#include <lua.hpp>

// Replaces string.find, string.match, string.gmatch and string.gsub of the state; runs where
// Lua errors are caught (it allocates).
void ReplacePatternFunctions(lua_State* state);
