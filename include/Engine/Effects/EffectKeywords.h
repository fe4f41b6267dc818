#pragma once
// The words and numbers of effect files: the keyword tables of states, transforms, constant
// types and vertex declarations, and the conversions of attribute values.
//
// Keywords are compared ignoring ASCII case (a copy of the text is upper-cased and looked up
// exactly). A lookup that fails answers 0 and sets expected to what would have been accepted:
// every key of the table in ascending byte order, joined with ", ". The tables are built once,
// on first use.

#include "Engine/Effects/Pass.h"

#include <windows.h>

#include <cstdint>
#include <string>

// ---- Numbers ----
// Numbers are read as the C conversions "%i", "%u" and "%f" read them (white space first, an
// optional sign, what follows the number is ignored), but with a defined result for every
// text: integers keep their low 32 bits, so 0xFF808080 is the value 0xFF808080.

// Decimal, octal with a leading 0 or hexadecimal with 0x. False when no digit was read.
bool ReadInteger(const std::string& text, uint32_t& value);
// Decimal only.
bool ReadDecimal(const std::string& text, uint32_t& value);
bool ReadFloat(const std::string& text, float& value);
// The integer of the text, or -1 when the text is null or holds no number.
int ParseIntOrMinusOne(const char* text);
// "(x, y, z, w)": the text begins with "(", each of the first three numbers is followed
// directly by a comma; the vector goes to the variable. False when four floats were not read.
bool ParseVectorLiteral(const std::string& text, EffectVariable& variable);

// ---- States and transforms ----
DWORD TextureStageStateFromName(const std::string& text, std::string& expected);
DWORD SamplerStateFromName(const std::string& text, std::string& expected);
DWORD RenderStateFromName(const std::string& text, std::string& expected);
DWORD TransformFromName(const std::string& text, std::string& expected);

// The 32-bit value of a state's value text, read by the kind of value the state takes
// (keyword, TRUE or FALSE, integer, float as its bit pattern). expected stays empty on
// success and says what was expected otherwise.
DWORD ParseTextureStageStateValue(DWORD state, const std::string& text, std::string& expected);
DWORD ParseSamplerStateValue(DWORD state, const std::string& text, std::string& expected);
DWORD ParseRenderStateValue(DWORD state, const std::string& text, std::string& expected);

// ---- Shader constants and vertex declarations ----
// "Float4" and any text that is not a type answer SCTFloat4; only the latter sets expected.
ShaderConstantType ShaderConstantTypeFromName(const std::string& text, std::string& expected);
BYTE VertexDeclTypeFromName(const std::string& text, std::string& expected);
BYTE VertexDeclUsageFromName(const std::string& text, std::string& expected);
// Bytes of one element of the declaration type; 0 for any other value.
unsigned VertexDeclTypeSize(BYTE type);
