/*
 * Writes a snapshot of the current Direct3D 9 device state into a folder: text files for render
 * states, texture-stage states of eight stages, transforms, material and shader pointers, plus BMP
 * images of each level of the bound textures. Static tables pair each state constant with a
 * printed name and a value kind, and ValueText turns a raw DWORD into text by that kind, using
 * runs of consecutive names and a few special values. The public name and value functions look
 * states up in those tables. RenderInfoDump creates the folder and then calls the per-file dumpers
 * in a fixed order.
 */
#include "Engine/Scene/RenderDump.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Utils/ComHolder.h"
#include "Engine/Utils/FormatString.h"

#include <d3dx9tex.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// How a state's value is printed.
enum EValueKind { kBool, kHex, kFloat, kFill, kShade, kBlend, kCull, kCompare, kFog, kStencilOp, kMaterialSource,
                  kVertexBlend, kPatchEdge, kBlendOp, kTextureOp, kTextureArg, kTransformFlags, kAddress, kFilter,
                  // kUndefined is used only for states absent from a table; ValueText then prints
                  // the state number instead of the value.
                  kUndefined };

// One row of a state table: the Direct3D state constant, the name written to the dump, and how
// ValueText formats its value.
struct CStateEntry {
    DWORD state;
    const char* name;
    EValueKind kind;
};

// The render states of the render-state file, in its order.
const CStateEntry kRenderStates[] = {
    {D3DRS_ZENABLE, "ZEnable", kBool},
    {D3DRS_FILLMODE, "FillMode", kFill},
    {D3DRS_SHADEMODE, "ShadeMode", kShade},
    {D3DRS_ZWRITEENABLE, "ZWriteEnable", kBool},
    {D3DRS_ALPHATESTENABLE, "AlphaTestEnable", kBool},
    {D3DRS_LASTPIXEL, "LastPixel", kBool},
    {D3DRS_SRCBLEND, "SrcBlend", kBlend},
    {D3DRS_DESTBLEND, "DestBlend", kBlend},
    {D3DRS_CULLMODE, "CullMode", kCull},
    {D3DRS_ZFUNC, "ZFunc", kCompare},
    {D3DRS_ALPHAREF, "AlphaRef", kHex},
    {D3DRS_ALPHAFUNC, "AlphaFunc", kCompare},
    {D3DRS_DITHERENABLE, "DitherEnable", kBool},
    {D3DRS_ALPHABLENDENABLE, "AlphaBlendEnable", kBool},
    {D3DRS_FOGENABLE, "FogEnable", kBool},
    {D3DRS_SPECULARENABLE, "SpecularEnable", kBool},
    {D3DRS_FOGCOLOR, "FogColor", kHex},
    {D3DRS_FOGTABLEMODE, "FogTableMode", kFog},
    {D3DRS_FOGSTART, "FogStart", kFloat},
    {D3DRS_FOGEND, "FogEnd", kFloat},
    {D3DRS_FOGDENSITY, "FogDensity", kFloat},
    {D3DRS_DEPTHBIAS, "DepthBias", kHex},
    {D3DRS_RANGEFOGENABLE, "RangeFogEnable", kBool},
    {D3DRS_STENCILENABLE, "StencilEnable", kBool},
    {D3DRS_STENCILFAIL, "StencilFail", kStencilOp},
    {D3DRS_STENCILZFAIL, "StencilZFail", kStencilOp},
    {D3DRS_STENCILPASS, "StencilPass", kStencilOp},
    {D3DRS_STENCILFUNC, "StencilFunc", kCompare},
    {D3DRS_STENCILREF, "StencilRef", kHex},
    {D3DRS_STENCILMASK, "StencilMask", kHex},
    {D3DRS_STENCILWRITEMASK, "StencilWriteMask", kHex},
    {D3DRS_TEXTUREFACTOR, "TextureFactor", kHex},
    {D3DRS_WRAP0, "Wrap0", kHex},
    {D3DRS_WRAP1, "Wrap1", kHex},
    {D3DRS_WRAP2, "Wrap2", kHex},
    {D3DRS_WRAP3, "Wrap3", kHex},
    {D3DRS_WRAP4, "Wrap4", kHex},
    {D3DRS_WRAP5, "Wrap5", kHex},
    {D3DRS_WRAP6, "Wrap6", kHex},
    {D3DRS_WRAP7, "Wrap7", kHex},
    {D3DRS_CLIPPING, "Clipping", kBool},
    {D3DRS_LIGHTING, "Lighting", kBool},
    {D3DRS_AMBIENT, "Ambient", kHex},
    {D3DRS_FOGVERTEXMODE, "FogVertexMode", kFog},
    {D3DRS_COLORVERTEX, "ColorVertex", kBool},
    {D3DRS_LOCALVIEWER, "LocalViewer", kBool},
    {D3DRS_NORMALIZENORMALS, "NormalizeNormals", kBool},
    {D3DRS_DIFFUSEMATERIALSOURCE, "DiffuseMaterialSource", kMaterialSource},
    {D3DRS_SPECULARMATERIALSOURCE, "SpecularMaterialSource", kMaterialSource},
    {D3DRS_AMBIENTMATERIALSOURCE, "AmbientMaterialSource", kMaterialSource},
    {D3DRS_EMISSIVEMATERIALSOURCE, "EmissiveMaterialSource", kMaterialSource},
    {D3DRS_VERTEXBLEND, "VertexBlend", kVertexBlend},
    {D3DRS_CLIPPLANEENABLE, "ClipPlaneEnable", kBool},
    {D3DRS_POINTSIZE, "PointSize", kFloat},
    {D3DRS_POINTSIZE_MIN, "PointSizeMin", kFloat},
    {D3DRS_POINTSPRITEENABLE, "PointSpriteEnable", kBool},
    {D3DRS_POINTSCALEENABLE, "PointScaleEnable", kBool},
    {D3DRS_POINTSCALE_A, "PointScaleA", kFloat},
    {D3DRS_POINTSCALE_B, "PointScaleB", kFloat},
    {D3DRS_POINTSCALE_C, "PointScaleC", kFloat},
    {D3DRS_MULTISAMPLEANTIALIAS, "MultisampleAntialias", kBool},
    {D3DRS_MULTISAMPLEMASK, "MustisampleMask", kHex},
    {D3DRS_PATCHEDGESTYLE, "PatchEdgeStyle", kPatchEdge},
    {D3DRS_DEBUGMONITORTOKEN, "DebugMonitorToken", kBool},
    {D3DRS_POINTSIZE_MAX, "PointSizeMax", kFloat},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, "IndexedVertexBlendEnable", kBool},
    {D3DRS_COLORWRITEENABLE, "ColorWriteEnable", kBool},
    {D3DRS_TWEENFACTOR, "TweenFactor", kFloat},
    {D3DRS_BLENDOP, "BlendOp", kBlendOp},
};

// The texture-stage states of the texture-stage file, in its order.
const CStateEntry kTextureStageStates[] = {
    {D3DTSS_COLOROP, "ColorOp", kTextureOp},
    {D3DTSS_COLORARG1, "ColorArg1", kTextureArg},
    {D3DTSS_COLORARG2, "ColorArg2", kTextureArg},
    {D3DTSS_ALPHAOP, "AlphaOp", kTextureOp},
    {D3DTSS_ALPHAARG1, "AlphaArg1", kTextureArg},
    {D3DTSS_ALPHAARG2, "AlphaArg2", kTextureArg},
    {D3DTSS_BUMPENVMAT00, "BumpenvMat00", kFloat},
    {D3DTSS_BUMPENVMAT01, "BumpenvMat01", kFloat},
    {D3DTSS_BUMPENVMAT10, "BumpenvMat10", kFloat},
    {D3DTSS_BUMPENVMAT11, "BumpenvMat11", kFloat},
    {D3DTSS_TEXCOORDINDEX, "TexcoordIndex", kHex},
    {D3DTSS_BUMPENVLSCALE, "BumpenvScale", kFloat},
    {D3DTSS_BUMPENVLOFFSET, "BumpenvLoffSet", kFloat},
    {D3DTSS_TEXTURETRANSFORMFLAGS, "TextureTransformFlags", kTransformFlags},
    {D3DTSS_COLORARG0, "ColorArg0", kTextureArg},
    {D3DTSS_ALPHAARG0, "AlphaArg0", kTextureArg},
    {D3DTSS_RESULTARG, "ResultArg", kTextureArg},
};

// None of the dump functions below reads this table; only SamplerStateName and
// SamplerStateValueText use it.
const CStateEntry kSamplerStates[] = {
    {D3DSAMP_ADDRESSU, "AddressU", kAddress},   {D3DSAMP_ADDRESSV, "AddressV", kAddress},
    {D3DSAMP_ADDRESSW, "AddressW", kAddress},   {D3DSAMP_BORDERCOLOR, "BorderColor", kHex},
    {D3DSAMP_MAGFILTER, "MagFilter", kFilter},  {D3DSAMP_MINFILTER, "MinFilter", kFilter},
    {D3DSAMP_MIPFILTER, "MipFilter", kFilter},  {D3DSAMP_MIPMAPLODBIAS, "MipMapLodBias", kFloat},
    {D3DSAMP_MAXMIPLEVEL, "MaxMipLevel", kHex}, {D3DSAMP_MAXANISOTROPY, "MaxAnisotropy", kHex},
};

// Names of consecutive values from a first value.
struct CValueNames {
    // Value that names[0] stands for, so a value v maps to names[v - first].
    DWORD first;
    std::vector<const char*> names;
};

// Kinds without a run (bool, hex, float, undefined) get the empty kNone, so the range test in
// ValueText never matches for them. The tables are function-local statics, built once on the first
// call. Example: kCompare starts at 1, so value 3 maps to names[2], Equal.
const CValueNames& ValueNames(EValueKind kind)
{
    static const CValueNames kFillNames = {1, {"Point", "WireFrame", "Solid"}};
    static const CValueNames kShadeNames = {1, {"Flat", "Gouraud", "Phong"}};
    static const CValueNames kBlendNames = {1,
                                            {"Zero", "One", "SrcColor", "InvSrcColor", "SrcAlpha", "InvSrcAlpha",
                                             "DestAlpha", "InvDestAlpha", "DestColor", "InvDestColor", "SrcAlphaSat",
                                             "BothSrcAlpha", "BothInvSrcAlpha"}};
    static const CValueNames kCullNames = {1, {"None", "Front", "Back"}};
    static const CValueNames kCompareNames = {
        1, {"Never", "Less", "Equal", "LessEqual", "Greater", "NotEqual", "GreaterEqual", "Always"}};
    static const CValueNames kFogNames = {0, {"None", "Exp", "Exp2", "Linear"}};
    static const CValueNames kStencilNames = {1,
                                              {"Keep", "Zero", "Replace", "IncrSat", "DecrSat", "Invert", "Incr", "Decr"}};
    static const CValueNames kSourceNames = {0, {"Material", "Diffuse", "Specular"}};
    static const CValueNames kVertexBlendNames = {0, {"Disable", "1Weights", "2Weights", "3Weights"}};
    static const CValueNames kPatchNames = {0, {"Discrete", "Continuous"}};
    static const CValueNames kBlendOpNames = {1, {"Add", "Subtract", "RevSubtract", "Min", "Max"}};
    static const CValueNames kOpNames = {
        1,
        {"Disable", "SelectArg1", "SelectArg2", "Modulate", "Modulate2x", "Modulate4x", "Add", "AddSigned",
         "AddSigned2x", "Subtract", "AddSmooth", "BlendDiffuseAlpha", "BlendTextureAlpha", "BlendFactorAlpha",
         "BlendTextureAlphaPM", "BlendCurrentAlpha", "Premodulate", "ModulateAlpha_AddColor",
         "ModulateAlpha_AddAlpha", "ModulateInvAlpha_AddColor", "ModulateInvColor_AddAlpha", "BumpenvMap",
         "BumpenvMapLuminance", "DotProduct3", "MultiplyAdd", "Lerp"}};
    static const CValueNames kArgNames = {0, {"Diffuse", "Current", "Texture", "TFactor", "Specular", "Temp"}};
    static const CValueNames kFlagNames = {0, {"Disable", "Count1", "Count2", "Count3", "Count4"}};
    static const CValueNames kAddressNames = {1, {"Wrap", "Mirror", "Clamp", "Border", "MirrorOnce"}};
    static const CValueNames kFilterNames = {0, {"None", "Point", "Linear", "Anisotropic"}};
    static const CValueNames kNone = {0, {}};
    switch (kind) {
    case kFill: return kFillNames;
    case kShade: return kShadeNames;
    case kBlend: return kBlendNames;
    case kCull: return kCullNames;
    case kCompare: return kCompareNames;
    case kFog: return kFogNames;
    case kStencilOp: return kStencilNames;
    case kMaterialSource: return kSourceNames;
    case kVertexBlend: return kVertexBlendNames;
    case kPatchEdge: return kPatchNames;
    case kBlendOp: return kBlendOpNames;
    case kTextureOp: return kOpNames;
    case kTextureArg: return kArgNames;
    case kTransformFlags: return kFlagNames;
    case kAddress: return kAddressNames;
    case kFilter: return kFilterNames;
    default: return kNone;
    }
}

// Values past the consecutive runs of the tables.
const char* SpecialValueName(EValueKind kind, DWORD value)
{
    switch (kind) {
    // These are checked before the run tables, so a special value takes its name here even if it
    // also fell inside a run.
    case kVertexBlend: return value == D3DVBF_TWEENING ? "Tweening" : value == D3DVBF_0WEIGHTS ? "0Weights" : nullptr;
    case kTextureArg:
        // Only exact matches are named; a texture argument with a modifier bit or'ed onto it is
        // neither a special value nor inside the 0..5 run, so it ends up as an empty string.
        return value == D3DTA_SELECTMASK   ? "SelectMask"
               : value == D3DTA_COMPLEMENT ? "Complement"
               : value == D3DTA_ALPHAREPLICATE ? "AlphaReplicate"
                                               : nullptr;
    case kTransformFlags: return value == D3DTTFF_PROJECTED ? "Projected" : nullptr;
    default: return nullptr;
    }
}

// Direct3D keeps float states such as FogStart in DWORD slots; memcpy reinterprets the bits
// without the aliasing problems of a pointer cast.
float AsFloat(DWORD value)
{
    float f;
    std::memcpy(&f, &value, sizeof(f));
    return f;
}

// Tries the fixed kinds first, then the special values, then the consecutive run; any other value
// yields an empty string. Example: kBlend with value 5 gives names[4], SrcAlpha, while value 0
// lies below first (1) and gives an empty string.
std::string ValueText(EValueKind kind, DWORD state, DWORD value)
{
    switch (kind) {
    case kBool: return value ? "True" : "False";
    case kHex: return FormatString("0x%08x", unsigned(value));
    case kFloat: return FormatString("%f", double(AsFloat(value)));
    case kUndefined: return FormatString("Undefined: %u", unsigned(state));
    default: break;
    }
    if (const char* special = SpecialValueName(kind, value))
        return special;
    const CValueNames& names = ValueNames(kind);
    // value >= first is tested before subtracting, so the unsigned difference cannot wrap around.
    if (value >= names.first && value - names.first < names.names.size())
        return names.names[value - names.first];
    return std::string();
}

// Linear search returning the first entry with this state, or nullptr when the table has none.
const CStateEntry* Find(const CStateEntry* begin, const CStateEntry* end, DWORD state)
{
    for (const CStateEntry* entry = begin; entry != end; ++entry)
        if (entry->state == state)
            return entry;
    return nullptr;
}

// N is deduced from the array, so callers pass the table itself; a state missing from the table
// prints as "Undefined: " followed by its number.
template <size_t N>
std::string NameOf(const CStateEntry (&table)[N], DWORD state)
{
    const CStateEntry* entry = Find(table, table + N, state);
    return entry ? entry->name : FormatString("Undefined: %u", unsigned(state));
}

// A state missing from the table goes through kUndefined, so its value text also shows the state
// number rather than the value.
template <size_t N>
std::string ValueOf(const CStateEntry (&table)[N], DWORD state, DWORD value)
{
    const CStateEntry* entry = Find(table, table + N, state);
    return ValueText(entry ? entry->kind : kUndefined, state, value);
}

// Each call asks the manager's singleton again; nothing here keeps the device pointer.
IDirect3DDevice9* Device() { return DeviceStateManager::GetInstance()->GetDevice(); }

// A file of the dump, written in text mode; nothing when the path is too long for Windows or
// the file cannot be opened.
class CDumpFile {
public:
    // A path of MAX_PATH characters or more leaves m_File null without trying to open it; "wt"
    // opens for writing in text mode with the Microsoft C runtime.
    explicit CDumpFile(const std::string& path)
        : m_File(path.size() < MAX_PATH ? std::fopen(path.c_str(), "wt") : nullptr)
    {
    }
    ~CDumpFile()
    {
        if (m_File)
            std::fclose(m_File);
    }
    // Not copyable, so the FILE is closed exactly once, by the one owner.
    CDumpFile(const CDumpFile&) = delete;
    CDumpFile& operator=(const CDumpFile&) = delete;

    // Callers test this before writing, because Write hands m_File to fputs without a check.
    explicit operator bool() const { return m_File != nullptr; }
    void Write(const std::string& text) { std::fputs(text.c_str(), m_File); }

private:
    FILE* m_File;
};

// Four lines of four values, each value followed by a space; m(row, column) reads row-major
// through D3DXMATRIX's operator().
std::string RowsText(const D3DXMATRIX& m)
{
    std::string text;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            text += FormatString("%f ", double(m(row, column)));
        text += "\n";
    }
    return text;
}

// The name, then the components in R G B A order, on one line.
std::string ColourLine(const char* name, const D3DCOLORVALUE& c)
{
    return std::string(name) +
           FormatString(": R:%f G:%f B:%f A:%f\n", double(c.r), double(c.g), double(c.b), double(c.a));
}

// A null surface or an overlong path is skipped; the HRESULT of SaveSurfaceAsBmp is not used.
void SaveLevel(IDirect3DSurface9* surface, const std::string& path)
{
    if (surface && path.size() < MAX_PATH)
        SaveSurfaceAsBmp(surface, path);
}

// Plain textures produce Texture_<stage>_<level>.bmp and cube textures
// Texture_<stage>_<face>_<level>.bmp; any other texture type writes nothing. Example: stage 1,
// face 3, level 0 of a cube gives Texture_1_NegY_0.bmp.
void DumpTexture(IDirect3DBaseTexture9* texture, unsigned stage, const std::string& folder)
{
    // Listed in the order of D3DCUBEMAP_FACES, so the index face is also passed as the face enum
    // value.
    static const char* const kFaces[6] = {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"};
    const DWORD levels = texture->GetLevelCount();
    if (texture->GetType() == D3DRTYPE_TEXTURE) {
        auto* plain = static_cast<IDirect3DTexture9*>(texture);
        for (DWORD level = 0; level < levels; ++level) {
            CComHolder<IDirect3DSurface9> surface;
            // A level whose surface cannot be fetched is skipped; the holder releases the surface
            // at the end of each iteration.
            if (SUCCEEDED(plain->GetSurfaceLevel(level, surface.Receive())))
                SaveLevel(surface.Get(), folder + FormatString("\\Texture_%u_%u.bmp", stage, unsigned(level)));
        }
    } else if (texture->GetType() == D3DRTYPE_CUBETEXTURE) {
        auto* cube = static_cast<IDirect3DCubeTexture9*>(texture);
        for (DWORD level = 0; level < levels; ++level)
            for (int face = 0; face < 6; ++face) {
                CComHolder<IDirect3DSurface9> surface;
                if (SUCCEEDED(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), level, surface.Receive())))
                    SaveLevel(surface.Get(),
                              folder + FormatString("\\Texture_%u_%s_%u.bmp", stage, kFaces[face], unsigned(level)));
            }
    }
}

} // namespace

// ---- Names and values ----

std::string RenderStateName(DWORD state) { return NameOf(kRenderStates, state); }
std::string RenderStateValueText(DWORD state, DWORD value) { return ValueOf(kRenderStates, state, value); }
// Texture-stage lookups use their own table, so the same number names a different state here than
// in the render-state table.
std::string TextureStageStateName(DWORD type) { return NameOf(kTextureStageStates, type); }
std::string TextureStageStateValueText(DWORD type, DWORD value) { return ValueOf(kTextureStageStates, type, value); }
std::string SamplerStateName(DWORD state) { return NameOf(kSamplerStates, state); }
std::string SamplerStateValueText(DWORD state, DWORD value) { return ValueOf(kSamplerStates, state, value); }

// View, projection and texture transforms are matched by their constants; numbers 256 to 259 are
// named World and World1 to World3 (258 gives World2). Anything else is Undefined.
std::string TransformName(DWORD type)
{
    if (type == D3DTS_VIEW)
        return "View";
    if (type == D3DTS_PROJECTION)
        return "Projection";
    if (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7)
        return FormatString("Texture%u", unsigned(type - D3DTS_TEXTURE0));
    if (type == 256)
        return "World";
    if (type >= 257 && type <= 259)
        return FormatString("World%u", unsigned(type - 256));
    return "Undefined";
}

// Reads the sixteen floats row-major from _11 onward, with commas between them and a newline after
// every fourth; unlike RowsText, a row has no trailing separator.
std::string MatrixText(const D3DXMATRIX& matrix)
{
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text += FormatString("%f", double((&matrix._11)[i]));
        text += i % 4 == 3 ? "\n" : ", ";
    }
    return text;
}

// value starts at 0, so if GetRenderState fails the text describes zero.
std::string RenderStateText(IDirect3DDevice9* device, D3DRENDERSTATETYPE state)
{
    DWORD value = 0;
    device->GetRenderState(state, &value);
    return RenderStateValueText(state, value);
}

// As with render states, a failed read prints the text for zero.
std::string TextureStageStateText(IDirect3DDevice9* device, DWORD stage, D3DTEXTURESTAGESTATETYPE type)
{
    DWORD value = 0;
    device->GetTextureStageState(stage, type, &value);
    return TextureStageStateValueText(type, value);
}

// Saves the whole surface (null rectangle) as BMP with no palette through D3DX, returning its
// HRESULT.
HRESULT SaveSurfaceAsBmp(IDirect3DSurface9* surface, const std::string& path)
{
    return D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, surface, nullptr, nullptr);
}

// ---- The dump ----

void DumpRenderStates(const std::string& path)
{
    // Each dump opens its own file and writes nothing if that fails.
    CDumpFile file(path);
    if (!file)
        return;
    // One "Name = value" line per state, in table order.
    for (const CStateEntry& entry : kRenderStates)
        file.Write(std::string(entry.name) + " = " + RenderStateText(Device(), D3DRENDERSTATETYPE(entry.state)) + "\n");
}

void DumpTextureStageStates(const std::string& path)
{
    CDumpFile file(path);
    if (!file)
        return;
    // Eight stages, each a "Stage:" header followed by tab-indented state lines.
    for (DWORD stage = 0; stage < 8; ++stage) {
        file.Write(FormatString("Stage: %u\n", unsigned(stage)));
        for (const CStateEntry& entry : kTextureStageStates)
            file.Write(std::string("\t") + entry.name + " = " +
                       TextureStageStateText(Device(), stage, D3DTEXTURESTAGESTATETYPE(entry.state)) + "\n");
    }
}

void DumpTransforms(const std::string& path)
{
    CDumpFile file(path);
    if (!file)
        return;
    // Matrices come from the manager's GetTransform, not from the device.
    const DeviceStateManager& states = *DeviceStateManager::GetInstance();
    file.Write("World:\n" + RowsText(*states.GetTransform(D3DTS_WORLD)));
    file.Write("View:\n" + RowsText(*states.GetTransform(D3DTS_VIEW)));
    file.Write("Projections:\n" + RowsText(*states.GetTransform(D3DTS_PROJECTION)));
    // Texture matrices are labelled with two-digit indices, Texture00 to Texture07.
    for (int i = 0; i < 8; ++i)
        file.Write(FormatString("Texture%02i:\n", i) +
                   RowsText(*states.GetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + i))));
}

// Stops at the first stage without a texture.
void DumpTextures(const std::string& folder)
{
    for (unsigned stage = 0; stage < 8; ++stage) {
        CComHolder<IDirect3DBaseTexture9> texture;
        // A failed GetTexture ends the loop as well, so textures bound past such a stage are not
        // saved.
        if (FAILED(Device()->GetTexture(stage, texture.Receive())) || !texture)
            return;
        DumpTexture(texture.Get(), stage, folder);
    }
}

void DumpMaterial(const std::string& path)
{
    CDumpFile file(path);
    if (!file)
        return;
    // Zeroed first, so a failed GetMaterial writes zeros.
    D3DMATERIAL9 material = {};
    Device()->GetMaterial(&material);
    file.Write(ColourLine("Ambient", material.Ambient));
    file.Write(ColourLine("Diffuse", material.Diffuse));
    file.Write(ColourLine("Emissive", material.Emissive));
    file.Write(ColourLine("Specular", material.Specular));
    file.Write(FormatString("Power: %f\n", double(material.Power)));
}

void DumpShaders(const std::string& path)
{
    CDumpFile file(path);
    if (!file)
        return;
    // The holders release the references that GetVertexShader and GetPixelShader add.
    CComHolder<IDirect3DVertexShader9> vertexShader;
    CComHolder<IDirect3DPixelShader9> pixelShader;
    Device()->GetVertexShader(vertexShader.Receive());
    Device()->GetPixelShader(pixelShader.Receive());
    // Only the interface addresses are written, null when no shader is set.
    file.Write(FormatString("VertexShader: 0x%p\n", static_cast<void*>(vertexShader.Get())));
    file.Write(FormatString("PixelShader: 0x%p\n", static_cast<void*>(pixelShader.Get())));
}

// Does nothing without a device or with a folder path of MAX_PATH characters or more. The result
// of CreateDirectoryA is ignored, so an existing folder is reused; if the folder cannot exist,
// every file open fails and nothing is written. A file name appended to a folder near MAX_PATH can
// still produce a path that CDumpFile refuses.
void RenderInfoDump(const std::string& folder)
{
    if (!Device() || folder.size() >= MAX_PATH)
        return;
    CreateDirectoryA(folder.c_str(), nullptr);
    DumpRenderStates(folder + "\\RenderStates.txt");
    DumpTextureStageStates(folder + "\\TextureStageStates.txt");
    DumpTransforms(folder + "\\Matrices.txt");
    DumpTextures(folder);
    DumpMaterial(folder + "\\Material.txt");
    DumpShaders(folder + "\\Shaders.txt");
}
