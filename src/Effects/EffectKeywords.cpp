/*
 * Turns the words of effect text into Direct3D 9 values: names of texture stage, sampler and
 * render states, transforms, shader constant types, vertex declaration types and usages, and each
 * state's value text by the kind its table row gives. Each table is a std::map keyed by upper-case
 * text, so lookups match whatever case the text was written in once it is upper-cased. A failed
 * lookup returns zero or a default and writes the accepted keys into expected, which callers read
 * for their error message. The number readers accept C-style prefixes and signs and keep only the
 * low 32 bits.
 */
#include "Engine/Effects/EffectKeywords.h"

#include "EffectText.h"

#include <d3d9.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

using CKeywordTable = std::map<std::string, DWORD>;

// What a state's value text is read as.
enum EValueKind {
    kValueKeyword, // a key of the state's value table
    kValueBoolean, // TRUE or FALSE
    kValueInteger,
    kValueFloat,         // stored as the float's bit pattern
    kValueTexCoordIndex, // an integer, else a coordinate-generation key
};

// One row of a state table: the Direct3D state id, how its value text is read, and for keyword
// values the table of accepted words.
struct CStateKey {
    DWORD state;
    EValueKind kind;
    // Null for the other kinds; ParseValue dereferences it only for kValueKeyword.
    const CKeywordTable* values; // for kValueKeyword
};

using CStateTable = std::map<std::string, CStateKey>;

// Keys come in std::map order, sorted by byte compare, so Filters() gives "ANISOTROPIC, LINEAR,
// NONE, POINT".
template <class Table>
std::string KeyList(const Table& table)
{
    std::string list;
    for (const auto& entry : table) {
        if (!list.empty())
            list += ", ";
        list += entry.first;
    }
    return list;
}

// The value of the key, or 0 and the key list in expected.
template <class Table, class Value>
Value LookUp(const Table& table, const std::string& text, std::string& expected, Value (*take)(const typename Table::mapped_type&))
{
    // Every key is stored in upper case, so "clamp" finds "CLAMP".
    auto entry = table.find(AsciiUpper(text));
    if (entry == table.end()) {
        // expected is written only on a miss, so a caller tells a failure from a genuine zero by
        // passing it in empty and checking it afterwards.
        expected = KeyList(table);
        return Value();
    }
    return take(entry->second);
}

// Adaptors that let one LookUp read either a plain value table or a state table.
DWORD TakeDword(const DWORD& value) { return value; }
DWORD TakeState(const CStateKey& key) { return key.state; }

// ---- Value tables ----

const CKeywordTable& TextureOps()
{
    // Built on first call, so a state table that stores its address always gets a finished table.
    static const CKeywordTable table = {
        {"DISABLE", D3DTOP_DISABLE},
        {"SELECTARG1", D3DTOP_SELECTARG1},
        {"SELECTARG2", D3DTOP_SELECTARG2},
        {"MODULATE", D3DTOP_MODULATE},
        {"MODULATE2X", D3DTOP_MODULATE2X},
        {"MODULATE4X", D3DTOP_MODULATE4X},
        {"ADD", D3DTOP_ADD},
        {"ADDSIGNED", D3DTOP_ADDSIGNED},
        {"ADDSIGNED2X", D3DTOP_ADDSIGNED2X},
        {"SUBTRACT", D3DTOP_SUBTRACT},
        {"ADDSMOOTH", D3DTOP_ADDSMOOTH},
        {"BLENDDIFFUSEALPHA", D3DTOP_BLENDDIFFUSEALPHA},
        {"BLENDTEXTUREALPHA", D3DTOP_BLENDTEXTUREALPHA},
        {"BLENDFACTORALPHA", D3DTOP_BLENDFACTORALPHA},
        {"BLENDTEXTUREALPHAPM", D3DTOP_BLENDTEXTUREALPHAPM},
        {"BLENDCURRENTALPHA", D3DTOP_BLENDCURRENTALPHA},
        {"PREMODULATE", D3DTOP_PREMODULATE},
        {"MODULATEALPHAADDCOLOR", D3DTOP_MODULATEALPHA_ADDCOLOR},
        {"MODULATECOLORADDALPHA", D3DTOP_MODULATECOLOR_ADDALPHA},
        {"MODULATEINVALPHAADDCOLOR", D3DTOP_MODULATEINVALPHA_ADDCOLOR},
        {"MODULATEINVCOLORADDALPHA", D3DTOP_MODULATEINVCOLOR_ADDALPHA},
        {"BUMPENVMAP", D3DTOP_BUMPENVMAP},
        {"BUMPENVMAPLUMINANCE", D3DTOP_BUMPENVMAPLUMINANCE},
        {"DOTPRODUCT3", D3DTOP_DOTPRODUCT3},
        {"MULTIPLYADD", D3DTOP_MULTIPLYADD},
        {"LERP", D3DTOP_LERP},
    };
    return table;
}

const CKeywordTable& TextureArgs()
{
    static const CKeywordTable table = {
        {"DIFFUSE", D3DTA_DIFFUSE}, {"CURRENT", D3DTA_CURRENT}, {"TEXTURE", D3DTA_TEXTURE},
        {"TFACTOR", D3DTA_TFACTOR}, {"SPECULAR", D3DTA_SPECULAR}, {"TEMP", D3DTA_TEMP},
        {"SELECTMASK", D3DTA_SELECTMASK},
    };
    return table;
}

const CKeywordTable& CoordinateGeneration()
{
    // Used only by TEXCOORDINDEX values, as the fallback after a number.
    static const CKeywordTable table = {
        {"CAMERASPACENORMAL", D3DTSS_TCI_CAMERASPACENORMAL},
        {"CAMERASPACEPOSITION", D3DTSS_TCI_CAMERASPACEPOSITION},
        {"CAMERASPACEREFLECTIONVECTOR", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR},
    };
    return table;
}

const CKeywordTable& TransformFlags()
{
    // Combined flags are whole keys: "count2|projected" matches, while "COUNT2 | PROJECTED" with
    // spaces does not.
    static const CKeywordTable table = {
        {"DISABLE", D3DTTFF_DISABLE},
        {"COUNT1", D3DTTFF_COUNT1},
        {"COUNT2", D3DTTFF_COUNT2},
        {"COUNT3", D3DTTFF_COUNT3},
        {"COUNT4", D3DTTFF_COUNT4},
        {"PROJECTED", D3DTTFF_PROJECTED},
        {"COUNT1|PROJECTED", D3DTTFF_COUNT1 | D3DTTFF_PROJECTED},
        {"COUNT2|PROJECTED", D3DTTFF_COUNT2 | D3DTTFF_PROJECTED},
        {"COUNT3|PROJECTED", D3DTTFF_COUNT3 | D3DTTFF_PROJECTED},
        {"COUNT4|PROJECTED", D3DTTFF_COUNT4 | D3DTTFF_PROJECTED},
    };
    return table;
}

const CKeywordTable& AddressModes()
{
    static const CKeywordTable table = {
        {"WRAP", D3DTADDRESS_WRAP},     {"MIRROR", D3DTADDRESS_MIRROR},
        {"CLAMP", D3DTADDRESS_CLAMP},   {"BORDER", D3DTADDRESS_BORDER},
        {"MIRRORONCE", D3DTADDRESS_MIRRORONCE},
    };
    return table;
}

const CKeywordTable& Filters()
{
    static const CKeywordTable table = {
        {"NONE", D3DTEXF_NONE}, {"POINT", D3DTEXF_POINT}, {"LINEAR", D3DTEXF_LINEAR}, {"ANISOTROPIC", D3DTEXF_ANISOTROPIC},
    };
    return table;
}

// Value tables of the render states that take keywords.
const CKeywordTable kZBuffer = {{"FALSE", D3DZB_FALSE}, {"TRUE", D3DZB_TRUE}, {"USEW", D3DZB_USEW}};
const CKeywordTable kFillModes = {{"POINT", D3DFILL_POINT}, {"WIREFRAME", D3DFILL_WIREFRAME}, {"SOLID", D3DFILL_SOLID}};
const CKeywordTable kShadeModes = {{"FLAT", D3DSHADE_FLAT}, {"GOURAUD", D3DSHADE_GOURAUD}, {"PHONG", D3DSHADE_PHONG}};
const CKeywordTable kBlends = {
    {"ZERO", D3DBLEND_ZERO},
    {"ONE", D3DBLEND_ONE},
    {"SRCCOLOR", D3DBLEND_SRCCOLOR},
    {"INVSRCCOLOR", D3DBLEND_INVSRCCOLOR},
    {"SRCALPHA", D3DBLEND_SRCALPHA},
    {"INVSRCALPHA", D3DBLEND_INVSRCALPHA},
    {"DESTALPHA", D3DBLEND_DESTALPHA},
    {"INVDESTALPHA", D3DBLEND_INVDESTALPHA},
    {"DESTCOLOR", D3DBLEND_DESTCOLOR},
    {"INVDESTCOLOR", D3DBLEND_INVDESTCOLOR},
    {"SRCALPHASAT", D3DBLEND_SRCALPHASAT},
    {"BOTHSRCALPHA", D3DBLEND_BOTHSRCALPHA},
    {"BOTHINVSRCALPHA", D3DBLEND_BOTHINVSRCALPHA},
};
const CKeywordTable kCullModes = {{"NONE", D3DCULL_NONE}, {"CW", D3DCULL_CW}, {"CCW", D3DCULL_CCW}};
const CKeywordTable kComparisons = {
    {"NEVER", D3DCMP_NEVER},     {"LESS", D3DCMP_LESS},         {"EQUAL", D3DCMP_EQUAL},
    {"LESSEQUAL", D3DCMP_LESSEQUAL}, {"GREATER", D3DCMP_GREATER}, {"NOTEQUAL", D3DCMP_NOTEQUAL},
    {"GREATEREQUAL", D3DCMP_GREATEREQUAL}, {"ALWAYS", D3DCMP_ALWAYS},
};
const CKeywordTable kFogModes = {
    {"NONE", D3DFOG_NONE}, {"EXP", D3DFOG_EXP}, {"EXP2", D3DFOG_EXP2}, {"LINEAR", D3DFOG_LINEAR}};
const CKeywordTable kStencilOps = {
    {"KEEP", D3DSTENCILOP_KEEP},       {"ZERO", D3DSTENCILOP_ZERO},       {"REPLACE", D3DSTENCILOP_REPLACE},
    {"INCRSAT", D3DSTENCILOP_INCRSAT}, {"DECRSAT", D3DSTENCILOP_DECRSAT}, {"INVERT", D3DSTENCILOP_INVERT},
    {"INCR", D3DSTENCILOP_INCR},       {"DECR", D3DSTENCILOP_DECR},
};
const CKeywordTable kMaterialSources = {{"MATERIAL", D3DMCS_MATERIAL}, {"COLOR1", D3DMCS_COLOR1}, {"COLOR2", D3DMCS_COLOR2}};
// Some keys start with digits, such as "2WEIGHTS"; the match is on exact text, so "2 WEIGHTS"
// misses.
const CKeywordTable kVertexBlends = {
    {"DISABLE", D3DVBF_DISABLE},   {"1WEIGHTS", D3DVBF_1WEIGHTS}, {"2WEIGHTS", D3DVBF_2WEIGHTS},
    {"3WEIGHTS", D3DVBF_3WEIGHTS}, {"TWEENING", D3DVBF_TWEENING}, {"0WEIGHTS", D3DVBF_0WEIGHTS},
};
const CKeywordTable kPatchEdges = {{"DISCRETE", D3DPATCHEDGE_DISCRETE}, {"CONTINUOUS", D3DPATCHEDGE_CONTINUOUS}};
const CKeywordTable kDebugMonitor = {{"ENABLE", D3DDMT_ENABLE}, {"DISABLE", D3DDMT_DISABLE}};
const CKeywordTable kBlendOps = {
    {"ADD", D3DBLENDOP_ADD}, {"SUBTRACT", D3DBLENDOP_SUBTRACT}, {"REVSUBTRACT", D3DBLENDOP_REVSUBTRACT},
    {"MIN", D3DBLENDOP_MIN}, {"MAX", D3DBLENDOP_MAX},
};

// ---- State tables ----

const CStateTable& TextureStageStates()
{
    // Several states share one value table: COLORARG1, ALPHAARG2 and RESULTARG all read
    // TextureArgs keys. TEXCOORDINDEX is read as a number first and only then as a
    // coordinate-generation key.
    static const CStateTable table = {
        {"COLOROP", {D3DTSS_COLOROP, kValueKeyword, &TextureOps()}},
        {"COLORARG1", {D3DTSS_COLORARG1, kValueKeyword, &TextureArgs()}},
        {"COLORARG2", {D3DTSS_COLORARG2, kValueKeyword, &TextureArgs()}},
        {"ALPHAOP", {D3DTSS_ALPHAOP, kValueKeyword, &TextureOps()}},
        {"ALPHAARG1", {D3DTSS_ALPHAARG1, kValueKeyword, &TextureArgs()}},
        {"ALPHAARG2", {D3DTSS_ALPHAARG2, kValueKeyword, &TextureArgs()}},
        {"BUMPENVMAT00", {D3DTSS_BUMPENVMAT00, kValueFloat, nullptr}},
        {"BUMPENVMAT01", {D3DTSS_BUMPENVMAT01, kValueFloat, nullptr}},
        {"BUMPENVMAT10", {D3DTSS_BUMPENVMAT10, kValueFloat, nullptr}},
        {"BUMPENVMAT11", {D3DTSS_BUMPENVMAT11, kValueFloat, nullptr}},
        {"TEXCOORDINDEX", {D3DTSS_TEXCOORDINDEX, kValueTexCoordIndex, nullptr}},
        {"BUMPENVLSCALE", {D3DTSS_BUMPENVLSCALE, kValueFloat, nullptr}},
        {"BUMPENVLOFFSET", {D3DTSS_BUMPENVLOFFSET, kValueFloat, nullptr}},
        {"TEXTURETRANSFORMFLAGS", {D3DTSS_TEXTURETRANSFORMFLAGS, kValueKeyword, &TransformFlags()}},
        {"COLORARG0", {D3DTSS_COLORARG0, kValueKeyword, &TextureArgs()}},
        {"ALPHAARG0", {D3DTSS_ALPHAARG0, kValueKeyword, &TextureArgs()}},
        {"RESULTARG", {D3DTSS_RESULTARG, kValueKeyword, &TextureArgs()}},
    };
    return table;
}

const CStateTable& SamplerStates()
{
    // BORDERCOLOR is a plain integer, so a color is written as a number such as 0xFF000000.
    static const CStateTable table = {
        {"ADDRESSU", {D3DSAMP_ADDRESSU, kValueKeyword, &AddressModes()}},
        {"ADDRESSV", {D3DSAMP_ADDRESSV, kValueKeyword, &AddressModes()}},
        {"ADDRESSW", {D3DSAMP_ADDRESSW, kValueKeyword, &AddressModes()}},
        {"BORDERCOLOR", {D3DSAMP_BORDERCOLOR, kValueInteger, nullptr}},
        {"MAGFILTER", {D3DSAMP_MAGFILTER, kValueKeyword, &Filters()}},
        {"MINFILTER", {D3DSAMP_MINFILTER, kValueKeyword, &Filters()}},
        {"MIPFILTER", {D3DSAMP_MIPFILTER, kValueKeyword, &Filters()}},
        {"MIPMAPLODBIAS", {D3DSAMP_MIPMAPLODBIAS, kValueFloat, nullptr}},
        {"MAXMIPLEVEL", {D3DSAMP_MAXMIPLEVEL, kValueInteger, nullptr}},
        {"MAXANISOTROPY", {D3DSAMP_MAXANISOTROPY, kValueInteger, nullptr}},
    };
    return table;
}

const CStateTable& RenderStates()
{
    // Built once by an immediately called lambda; add stores through operator[], so a repeated key
    // would keep its last row, and the table pointer defaults to null for the non-keyword kinds.
    static const CStateTable table = [] {
        CStateTable states;
        auto add = [&states](const char* key, D3DRENDERSTATETYPE state, EValueKind kind,
                             const CKeywordTable* values = nullptr) { states[key] = {DWORD(state), kind, values}; };
        add("ZWRITEENABLE", D3DRS_ZWRITEENABLE, kValueBoolean);
        add("ALPHATESTENABLE", D3DRS_ALPHATESTENABLE, kValueBoolean);
        add("LASTPIXEL", D3DRS_LASTPIXEL, kValueBoolean);
        add("DITHERENABLE", D3DRS_DITHERENABLE, kValueBoolean);
        add("ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE, kValueBoolean);
        add("FOGENABLE", D3DRS_FOGENABLE, kValueBoolean);
        add("SPECULARENABLE", D3DRS_SPECULARENABLE, kValueBoolean);
        add("RANGEFOGENABLE", D3DRS_RANGEFOGENABLE, kValueBoolean);
        add("STENCILENABLE", D3DRS_STENCILENABLE, kValueBoolean);
        add("CLIPPING", D3DRS_CLIPPING, kValueBoolean);
        add("LIGHTING", D3DRS_LIGHTING, kValueBoolean);
        add("COLORVERTEX", D3DRS_COLORVERTEX, kValueBoolean);
        add("LOCALVIEWER", D3DRS_LOCALVIEWER, kValueBoolean);
        add("NORMALIZENORMALS", D3DRS_NORMALIZENORMALS, kValueBoolean);
        add("POINTSPRITEENABLE", D3DRS_POINTSPRITEENABLE, kValueBoolean);
        add("POINTSCALEENABLE", D3DRS_POINTSCALEENABLE, kValueBoolean);
        add("MULTISAMPLEANTIALIAS", D3DRS_MULTISAMPLEANTIALIAS, kValueBoolean);
        add("INDEXEDVERTEXBLENDENABLE", D3DRS_INDEXEDVERTEXBLENDENABLE, kValueBoolean);

        // Integer states go through ReadInteger, so hex such as "0xFF808080" and a negative "-1",
        // stored as 0xFFFFFFFF, are accepted.
        add("ALPHAREF", D3DRS_ALPHAREF, kValueInteger);
        add("FOGCOLOR", D3DRS_FOGCOLOR, kValueInteger);
        add("STENCILREF", D3DRS_STENCILREF, kValueInteger);
        add("STENCILMASK", D3DRS_STENCILMASK, kValueInteger);
        add("STENCILWRITEMASK", D3DRS_STENCILWRITEMASK, kValueInteger);
        add("TEXTUREFACTOR", D3DRS_TEXTUREFACTOR, kValueInteger);
        add("WRAP0", D3DRS_WRAP0, kValueInteger);
        add("WRAP1", D3DRS_WRAP1, kValueInteger);
        add("WRAP2", D3DRS_WRAP2, kValueInteger);
        add("WRAP3", D3DRS_WRAP3, kValueInteger);
        add("WRAP4", D3DRS_WRAP4, kValueInteger);
        add("WRAP5", D3DRS_WRAP5, kValueInteger);
        add("WRAP6", D3DRS_WRAP6, kValueInteger);
        add("WRAP7", D3DRS_WRAP7, kValueInteger);
        add("AMBIENT", D3DRS_AMBIENT, kValueInteger);
        add("CLIPPLANEENABLE", D3DRS_CLIPPLANEENABLE, kValueInteger);
        add("MULTISAMPLEMASK", D3DRS_MULTISAMPLEMASK, kValueInteger);
        add("COLORWRITEENABLE", D3DRS_COLORWRITEENABLE, kValueInteger);

        // Float states are stored as the float's bits: "1.0" becomes 0x3F800000.
        add("FOGSTART", D3DRS_FOGSTART, kValueFloat);
        add("FOGEND", D3DRS_FOGEND, kValueFloat);
        add("FOGDENSITY", D3DRS_FOGDENSITY, kValueFloat);
        add("POINTSIZE", D3DRS_POINTSIZE, kValueFloat);
        add("POINTSIZEMIN", D3DRS_POINTSIZE_MIN, kValueFloat);
        add("POINTSCALEA", D3DRS_POINTSCALE_A, kValueFloat);
        add("POINTSCALEB", D3DRS_POINTSCALE_B, kValueFloat);
        add("POINTSCALEC", D3DRS_POINTSCALE_C, kValueFloat);
        add("POINTSIZEMAX", D3DRS_POINTSIZE_MAX, kValueFloat);
        add("TWEENFACTOR", D3DRS_TWEENFACTOR, kValueFloat);
        add("DEPTHBIAS", D3DRS_DEPTHBIAS, kValueFloat);

        add("ZENABLE", D3DRS_ZENABLE, kValueKeyword, &kZBuffer);
        add("FILLMODE", D3DRS_FILLMODE, kValueKeyword, &kFillModes);
        add("SHADEMODE", D3DRS_SHADEMODE, kValueKeyword, &kShadeModes);
        add("SRCBLEND", D3DRS_SRCBLEND, kValueKeyword, &kBlends);
        add("DESTBLEND", D3DRS_DESTBLEND, kValueKeyword, &kBlends);
        add("CULLMODE", D3DRS_CULLMODE, kValueKeyword, &kCullModes);
        add("ZFUNC", D3DRS_ZFUNC, kValueKeyword, &kComparisons);
        add("ALPHAFUNC", D3DRS_ALPHAFUNC, kValueKeyword, &kComparisons);
        add("STENCILFUNC", D3DRS_STENCILFUNC, kValueKeyword, &kComparisons);
        add("FOGTABLEMODE", D3DRS_FOGTABLEMODE, kValueKeyword, &kFogModes);
        add("FOGVERTEXMODE", D3DRS_FOGVERTEXMODE, kValueKeyword, &kFogModes);
        add("STENCILFAIL", D3DRS_STENCILFAIL, kValueKeyword, &kStencilOps);
        add("STENCILZFAIL", D3DRS_STENCILZFAIL, kValueKeyword, &kStencilOps);
        add("STENCILPASS", D3DRS_STENCILPASS, kValueKeyword, &kStencilOps);
        add("DIFFUSEMATERIALSOURCE", D3DRS_DIFFUSEMATERIALSOURCE, kValueKeyword, &kMaterialSources);
        add("SPECULARMATERIALSOURCE", D3DRS_SPECULARMATERIALSOURCE, kValueKeyword, &kMaterialSources);
        add("AMBIENTMATERIALSOURCE", D3DRS_AMBIENTMATERIALSOURCE, kValueKeyword, &kMaterialSources);
        add("EMISSIVEMATERIALSOURCE", D3DRS_EMISSIVEMATERIALSOURCE, kValueKeyword, &kMaterialSources);
        add("VERTEXBLEND", D3DRS_VERTEXBLEND, kValueKeyword, &kVertexBlends);
        add("PATCHEDGESTYLE", D3DRS_PATCHEDGESTYLE, kValueKeyword, &kPatchEdges);
        add("DEBUGMONITORTOKEN", D3DRS_DEBUGMONITORTOKEN, kValueKeyword, &kDebugMonitor);
        add("BLENDOP", D3DRS_BLENDOP, kValueKeyword, &kBlendOps);
        return states;
    }();
    return table;
}

const CKeywordTable& Transforms()
{
    // Only the view, projection and eight texture transforms have names in this table.
    static const CKeywordTable table = {
        {"VIEW", D3DTS_VIEW},         {"PROJECTION", D3DTS_PROJECTION}, {"TEXTURE0", D3DTS_TEXTURE0},
        {"TEXTURE1", D3DTS_TEXTURE1}, {"TEXTURE2", D3DTS_TEXTURE2},     {"TEXTURE3", D3DTS_TEXTURE3},
        {"TEXTURE4", D3DTS_TEXTURE4}, {"TEXTURE5", D3DTS_TEXTURE5},     {"TEXTURE6", D3DTS_TEXTURE6},
        {"TEXTURE7", D3DTS_TEXTURE7},
    };
    return table;
}

const CKeywordTable& ConstantTypes()
{
    // The ShaderConstantType values are kept as DWORD and cast back in ShaderConstantTypeFromName.
    static const CKeywordTable table = {
        {"FLOAT4", SCTFloat4},           {"MATRIX", SCTMatrix},           {"MATRIXARRAY", SCTMatrixArray},
        {"MATRIXARRAY4X3", SCTMatrixArray4x3}, {"FLOAT4ARRAY", SCTFloat4Array},
    };
    return table;
}

const CKeywordTable& DeclarationTypes()
{
    // Keys follow the D3DDECLTYPE names except COLOR, which stands for D3DDECLTYPE_D3DCOLOR.
    static const CKeywordTable table = {
        {"FLOAT1", D3DDECLTYPE_FLOAT1}, {"FLOAT2", D3DDECLTYPE_FLOAT2}, {"FLOAT3", D3DDECLTYPE_FLOAT3},
        {"FLOAT4", D3DDECLTYPE_FLOAT4}, {"COLOR", D3DDECLTYPE_D3DCOLOR}, {"UBYTE4", D3DDECLTYPE_UBYTE4},
        {"SHORT2", D3DDECLTYPE_SHORT2}, {"SHORT4", D3DDECLTYPE_SHORT4},
    };
    return table;
}

const CKeywordTable& DeclarationUsages()
{
    // COLOR is also a declaration type key; the two tables are separate, so the same word gives a
    // different value depending on which lookup reads it.
    static const CKeywordTable table = {
        {"POSITION", D3DDECLUSAGE_POSITION}, {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT},
        {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES}, {"NORMAL", D3DDECLUSAGE_NORMAL},
        {"TEXCOORD", D3DDECLUSAGE_TEXCOORD}, {"TANGENT", D3DDECLUSAGE_TANGENT},
        {"BINORMAL", D3DDECLUSAGE_BINORMAL}, {"COLOR", D3DDECLUSAGE_COLOR},
    };
    return table;
}

// ---- Numbers ----

bool IsSpace(char c)
{
    // The six whitespace characters of the C locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // 99 is above any base up to 16, so a caller comparing against its base treats it as "not a
    // digit".
    return 99;
}

// Reads an integer in the given base (0: by its prefix), keeping the low 32 bits.
bool ReadWrapped(const std::string& text, unsigned base, uint32_t& value)
{
    // Follows strtoul's layout: leading space, an optional sign, then a base taken from the prefix
    // when base is 0.
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (base == 0) {
        base = 10;
        // A leading 0 means octal and 0x means hex, but hex only when a hex digit follows, so
        // "0x1F" reads 31, "017" reads 15, and "0xg" reads just the 0 in octal.
        if (i < text.size() && text[i] == '0') {
            base = 8;
            if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && DigitValue(text[i + 2]) < 16) {
                base = 16;
                i += 2;
            }
        }
    }
    uint32_t result = 0;
    const size_t first = i;
    // Reading stops at the first non-digit, so trailing text is ignored: "12px" reads 12, and "08"
    // in octal reads 0.
    for (; i < text.size() && unsigned(DigitValue(text[i])) < base; ++i)
        result = result * base + uint32_t(DigitValue(text[i]));
    // With no digits the result is false and value is left untouched.
    if (i == first)
        return false;
    // Negation is also mod 2^32: "-1" gives 0xFFFFFFFF.
    value = negative ? 0u - result : result;
    return true;
}

DWORD FloatBits(float value)
{
    DWORD bits;
    // Copies the four bytes of the float without converting the value, so 0.5f gives 0x3F000000.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

DWORD ParseValue(const CStateKey& key, const std::string& text, std::string& expected)
{
    uint32_t number = 0;
    float real = 0;
    switch (key.kind) {
    case kValueKeyword:
        // Every kValueKeyword row in these tables carries a value table, which this line needs.
        return LookUp(*key.values, text, expected, TakeDword);
    case kValueBoolean: {
        const std::string upper = AsciiUpper(text);
        // Only the words pass: "1" or "yes" fails with "TRUE or FALSE".
        if (upper == "TRUE" || upper == "FALSE")
            return upper == "TRUE" ? 1 : 0;
        expected = "TRUE or FALSE";
        return 0;
    }
    case kValueInteger:
        if (ReadInteger(text, number))
            return number;
        expected = "dec or hex number";
        return 0;
    case kValueFloat:
        if (ReadFloat(text, real))
            return FloatBits(real);
        expected = "float number";
        return 0;
    case kValueTexCoordIndex: {
        // A number wins over a key; keys starts empty and LookUp fills it only on a miss, so an
        // empty keys after the lookup means the key was found. Example: "CameraSpaceNormal" fails
        // as a number and yields D3DTSS_TCI_CAMERASPACENORMAL.
        if (ReadInteger(text, number))
            return number;
        std::string keys;
        const DWORD flag = LookUp(CoordinateGeneration(), text, keys, TakeDword);
        if (keys.empty())
            return flag;
        expected = "Dec or Hex number or " + keys;
        return 0;
    }
    }
    // Reached only by a kind outside the switch; expected stays as it was.
    return 0;
}

// The value of a state's text; a state that is not in the table reads nothing.
DWORD ParseStateValue(const CStateTable& table, DWORD state, const std::string& text, std::string& expected)
{
    // Searched by state id, not name, walking the rows in key order; the first row with that id is
    // used.
    for (const auto& entry : table)
        if (entry.second.state == state)
            return ParseValue(entry.second, text, expected);
    // An id the table lacks reads 0 with this message.
    expected = "a known state";
    return 0;
}

} // namespace

bool ReadInteger(const std::string& text, uint32_t& value)
{
    // Base from the prefix: "0x10" reads 16 and "010" reads 8.
    return ReadWrapped(text, 0, value);
}

bool ReadDecimal(const std::string& text, uint32_t& value)
{
    // Base 10 only: "010" reads 10, and "0x10" reads 0, stopping at the x.
    return ReadWrapped(text, 10, value);
}

bool ReadFloat(const std::string& text, float& value)
{
    // c_str ends in a null, so strtof cannot read past the string.
    const char* start = text.c_str();
    char* end = nullptr;
    // strtof skips leading space and stops at the first character it cannot use, so "2.5f" reads
    // 2.5; only text with no number at all fails, leaving value untouched.
    const float result = std::strtof(start, &end);
    if (end == start)
        return false;
    value = result;
    return true;
}

int ParseIntOrMinusOne(const char* text)
{
    uint32_t value = 0;
    // Null text or text without a leading number gives -1; "3rd" gives 3.
    return text && ReadInteger(text, value) ? int(value) : -1;
}

bool ParseVectorLiteral(const std::string& text, EffectVariable& variable)
{
    const char* at = text.c_str();
    // The literal must start with '(' and no space before it.
    if (*at != '(')
        return false;
    ++at;
    float v[4];
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        // strtof skips spaces before each number, so "(1, 2, 3, 4)" reads; a space before a comma
        // fails, and nothing after the fourth number, the closing ')' included, is read.
        v[i] = std::strtof(at, &end);
        if (end == at)
            return false;
        at = end;
        if (i < 3) {
            if (*at != ',')
                return false;
            ++at;
        }
    }
    // Fewer than four numbers fail before this point, leaving variable as it was.
    variable.SetVector(v[0], v[1], v[2], v[3]);
    return true;
}

DWORD TextureStageStateFromName(const std::string& text, std::string& expected)
{
    // Maps a state name to its Direct3D id, so "AlphaOp" gives D3DTSS_ALPHAOP; a miss gives 0 and
    // the sorted key list.
    return LookUp(TextureStageStates(), text, expected, TakeState);
}

DWORD SamplerStateFromName(const std::string& text, std::string& expected)
{
    return LookUp(SamplerStates(), text, expected, TakeState);
}

DWORD RenderStateFromName(const std::string& text, std::string& expected)
{
    return LookUp(RenderStates(), text, expected, TakeState);
}

DWORD TransformFromName(const std::string& text, std::string& expected)
{
    return LookUp(Transforms(), text, expected, TakeDword);
}

DWORD ParseTextureStageStateValue(DWORD state, const std::string& text, std::string& expected)
{
    return ParseStateValue(TextureStageStates(), state, text, expected);
}

DWORD ParseSamplerStateValue(DWORD state, const std::string& text, std::string& expected)
{
    return ParseStateValue(SamplerStates(), state, text, expected);
}

DWORD ParseRenderStateValue(DWORD state, const std::string& text, std::string& expected)
{
    // The row is found by state id, and its kind decides how the text is read, so ZENABLE with
    // "UseW" gives D3DZB_USEW.
    return ParseStateValue(RenderStates(), state, text, expected);
}

ShaderConstantType ShaderConstantTypeFromName(const std::string& text, std::string& expected)
{
    auto entry = ConstantTypes().find(AsciiUpper(text));
    if (entry == ConstantTypes().end()) {
        // Written out by hand rather than built by KeyList, and the miss returns SCTFloat4, not 0,
        // so only expected shows the failure.
        expected = "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"";
        return SCTFloat4;
    }
    return ShaderConstantType(entry->second);
}

BYTE VertexDeclTypeFromName(const std::string& text, std::string& expected)
{
    // Declaration type and usage values fit in a byte, as a D3DVERTEXELEMENT9 stores them.
    return BYTE(LookUp(DeclarationTypes(), text, expected, TakeDword));
}

BYTE VertexDeclUsageFromName(const std::string& text, std::string& expected)
{
    return BYTE(LookUp(DeclarationUsages(), text, expected, TakeDword));
}

// Bytes per element of a declaration type: FLOAT3 is three 4-byte floats, 12; SHORT2 is two 2-byte
// shorts, 4; COLOR and UBYTE4 are four bytes. Any other type gives 0.
unsigned VertexDeclTypeSize(BYTE type)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1:
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_SHORT2:
        return 4;
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_SHORT4:
        return 8;
    case D3DDECLTYPE_FLOAT3:
        return 12;
    case D3DDECLTYPE_FLOAT4:
        return 16;
    default:
        return 0;
    }
}
