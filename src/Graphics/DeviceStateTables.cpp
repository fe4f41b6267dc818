/*
 * Three tables of Direct3D 9 states (render, texture-stage and sampler) pair each state number
 * with a log name and the value a new device starts with. Each table has a count computed from the
 * array's own size. Callers walk a table up to its count. Texture-stage defaults go through
 * TextureStageStateDefault, which overrides a few entries by stage. The two name lookups scan a
 * table from the start and fall back to "Unknown". Everything here is constant data with no
 * mutable state.
 */
#include "DeviceStateTables.h"

namespace {

// Float-valued render states travel as the raw bits of the float in a DWORD, so float defaults are
// written as IEEE-754 bit patterns rather than float literals; a literal 1 here would mean a tiny
// denormal, not 1.0f.
constexpr DWORD kOne = 0x3F800000;       // 1.0f
constexpr DWORD kSixtyFour = 0x42800000; // 64.0f

} // namespace

// Lookups scan the whole array, so entries need no particular order and a new state can go
// anywhere. A duplicate number would make FindName return only the first entry's name. Float
// states such as FogEnd, PointSize and the tessellation levels use the bit-pattern constants
// above, while FogStart and other zero defaults can use a plain 0 because 0.0f is all zero bits.
const CStateInfo kRenderStates[] = {
    {D3DRS_ZENABLE, "ZEnable", D3DZB_TRUE},
    {D3DRS_FILLMODE, "FillMode", D3DFILL_SOLID},
    {D3DRS_SHADEMODE, "ShadeMode", D3DSHADE_GOURAUD},
    {D3DRS_ZWRITEENABLE, "ZWriteEnable", TRUE},
    {D3DRS_ALPHATESTENABLE, "AlphaTestEnable", FALSE},
    {D3DRS_LASTPIXEL, "LastPixel", TRUE},
    {D3DRS_SRCBLEND, "SrcBlend", D3DBLEND_ONE},
    {D3DRS_DESTBLEND, "DestBlend", D3DBLEND_ZERO},
    {D3DRS_CULLMODE, "CullMode", D3DCULL_CCW},
    {D3DRS_ZFUNC, "ZFunc", D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, "AlphaRef", 0},
    {D3DRS_ALPHAFUNC, "AlphaFunc", D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, "DitherEnable", FALSE},
    {D3DRS_ALPHABLENDENABLE, "AlphaBlendEnable", FALSE},
    {D3DRS_FOGENABLE, "FogEnable", FALSE},
    {D3DRS_SPECULARENABLE, "SpecularEnable", FALSE},
    {D3DRS_FOGCOLOR, "FogColor", 0},
    {D3DRS_FOGTABLEMODE, "FogTableMode", D3DFOG_NONE},
    {D3DRS_FOGSTART, "FogStart", 0},
    {D3DRS_FOGEND, "FogEnd", kOne},
    {D3DRS_FOGDENSITY, "FogDensity", kOne},
    {D3DRS_RANGEFOGENABLE, "RangeFogEnable", FALSE},
    {D3DRS_STENCILENABLE, "StencilEnable", FALSE},
    {D3DRS_STENCILFAIL, "StencilFail", D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, "StencilZFail", D3DSTENCILOP_KEEP},
    {D3DRS_STENCILPASS, "StencilPass", D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, "StencilFunc", D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, "StencilRef", 0},
    {D3DRS_STENCILMASK, "StencilMask", 0xFFFFFFFF},
    {D3DRS_STENCILWRITEMASK, "StencilWriteMask", 0xFFFFFFFF},
    {D3DRS_TEXTUREFACTOR, "TextureFactor", 0xFFFFFFFF},
    {D3DRS_WRAP0, "Wrap0", 0},
    {D3DRS_WRAP1, "Wrap1", 0},
    {D3DRS_WRAP2, "Wrap2", 0},
    {D3DRS_WRAP3, "Wrap3", 0},
    {D3DRS_WRAP4, "Wrap4", 0},
    {D3DRS_WRAP5, "Wrap5", 0},
    {D3DRS_WRAP6, "Wrap6", 0},
    {D3DRS_WRAP7, "Wrap7", 0},
    {D3DRS_CLIPPING, "Clipping", TRUE},
    {D3DRS_LIGHTING, "Lighting", TRUE},
    {D3DRS_AMBIENT, "Ambient", 0},
    {D3DRS_FOGVERTEXMODE, "FogVertexMode", D3DFOG_NONE},
    {D3DRS_COLORVERTEX, "ColorVertex", TRUE},
    {D3DRS_LOCALVIEWER, "LocalViewer", TRUE},
    {D3DRS_NORMALIZENORMALS, "NormalizeNormals", FALSE},
    {D3DRS_DIFFUSEMATERIALSOURCE, "DiffuseMaterialSource", D3DMCS_COLOR1},
    {D3DRS_SPECULARMATERIALSOURCE, "SpecularMaterialSource", D3DMCS_COLOR2},
    {D3DRS_AMBIENTMATERIALSOURCE, "AmbientMaterialSource", D3DMCS_MATERIAL},
    {D3DRS_EMISSIVEMATERIALSOURCE, "EmissiveMaterialSource", D3DMCS_MATERIAL},
    {D3DRS_VERTEXBLEND, "VertexBlend", D3DVBF_DISABLE},
    {D3DRS_CLIPPLANEENABLE, "ClipPlaneEnable", 0},
    {D3DRS_POINTSIZE, "PointSize", kOne},
    {D3DRS_POINTSIZE_MIN, "PointSizeMin", kOne},
    {D3DRS_POINTSPRITEENABLE, "PointSpriteEnable", FALSE},
    {D3DRS_POINTSCALEENABLE, "PointScaleEnable", FALSE},
    {D3DRS_POINTSCALE_A, "PointScaleA", kOne},
    {D3DRS_POINTSCALE_B, "PointScaleB", 0},
    {D3DRS_POINTSCALE_C, "PointScaleC", 0},
    {D3DRS_MULTISAMPLEANTIALIAS, "MultiSampleAntiAlias", TRUE},
    {D3DRS_MULTISAMPLEMASK, "MultiSampleMask", 0xFFFFFFFF},
    {D3DRS_PATCHEDGESTYLE, "PatchEdgeStyle", D3DPATCHEDGE_DISCRETE},
    {D3DRS_DEBUGMONITORTOKEN, "DebugMonitorToken", 0xBAADCAFE},
    {D3DRS_POINTSIZE_MAX, "PointSizeMax", kSixtyFour},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, "IndexedVertexBlendEnable", FALSE},
    {D3DRS_COLORWRITEENABLE, "ColorWriteEnable", 0xF},
    {D3DRS_TWEENFACTOR, "TweenFactor", 0},
    {D3DRS_BLENDOP, "BlendOp", D3DBLENDOP_ADD},
    {D3DRS_POSITIONDEGREE, "PositionDegree", D3DDEGREE_CUBIC},
    {D3DRS_NORMALDEGREE, "NormalDegree", D3DDEGREE_LINEAR},
    {D3DRS_SCISSORTESTENABLE, "ScissorTestEnable", FALSE},
    {D3DRS_SLOPESCALEDEPTHBIAS, "SlopeScaleDepthBias", 0},
    {D3DRS_ANTIALIASEDLINEENABLE, "AntialiasedLineEnable", FALSE},
    {D3DRS_MINTESSELLATIONLEVEL, "MinTessellationLevel", kOne},
    {D3DRS_MAXTESSELLATIONLEVEL, "MaxTessellationLevel", kOne},
    {D3DRS_ADAPTIVETESS_X, "AdaptiveTessX", 0},
    {D3DRS_ADAPTIVETESS_Y, "AdaptiveTessY", 0},
    {D3DRS_ADAPTIVETESS_Z, "AdaptiveTessZ", kOne},
    {D3DRS_ADAPTIVETESS_W, "AdaptiveTessW", 0},
    {D3DRS_ENABLEADAPTIVETESSELLATION, "EnableAdaptiveTessellation", FALSE},
    {D3DRS_TWOSIDEDSTENCILMODE, "TwoSidedStencilMode", FALSE},
    {D3DRS_CCW_STENCILFAIL, "CCWStencilFail", D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILZFAIL, "CCWStencilZFail", D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILPASS, "CCWStencilPass", D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILFUNC, "CCWStencilFunc", D3DCMP_ALWAYS},
    {D3DRS_COLORWRITEENABLE1, "ColorWriteEnable1", 0xF},
    {D3DRS_COLORWRITEENABLE2, "ColorWriteEnable2", 0xF},
    {D3DRS_COLORWRITEENABLE3, "ColorWriteEnable3", 0xF},
    {D3DRS_BLENDFACTOR, "BlendFactor", 0xFFFFFFFF},
    {D3DRS_SRGBWRITEENABLE, "SRGBWriteEnable", FALSE},
    {D3DRS_DEPTHBIAS, "DepthBias", 0},
    {D3DRS_WRAP8, "Wrap8", 0},
    {D3DRS_WRAP9, "Wrap9", 0},
    {D3DRS_WRAP10, "Wrap10", 0},
    {D3DRS_WRAP11, "Wrap11", 0},
    {D3DRS_WRAP12, "Wrap12", 0},
    {D3DRS_WRAP13, "Wrap13", 0},
    {D3DRS_WRAP14, "Wrap14", 0},
    {D3DRS_WRAP15, "Wrap15", 0},
    {D3DRS_SEPARATEALPHABLENDENABLE, "SeparateAlphaBlendEnable", FALSE},
    {D3DRS_SRCBLENDALPHA, "SrcBlendAlpha", D3DBLEND_ONE},
    {D3DRS_DESTBLENDALPHA, "DestBlendAlpha", D3DBLEND_ZERO},
    {D3DRS_BLENDOPALPHA, "BlendOpAlpha", D3DBLENDOP_ADD},
};
// Derived from the array itself, so it stays right when entries are added or removed. The header
// declares the array without a size, so other files cannot use sizeof on it and must use this
// count as the loop bound.
const size_t kRenderStateInfoCount = sizeof(kRenderStates) / sizeof(kRenderStates[0]);

// Stage defaults that depend on the stage are filled in by TextureStageStateDefault.
const CStateInfo kTextureStageStates[] = {
    {D3DTSS_COLOROP, "ColorOp", D3DTOP_DISABLE},
    {D3DTSS_COLORARG1, "ColorArg1", D3DTA_TEXTURE},
    {D3DTSS_COLORARG2, "ColorArg2", D3DTA_CURRENT},
    {D3DTSS_ALPHAOP, "AlphaOp", D3DTOP_DISABLE},
    {D3DTSS_ALPHAARG1, "AlphaArg1", D3DTA_TEXTURE},
    {D3DTSS_ALPHAARG2, "AlphaArg2", D3DTA_CURRENT},
    {D3DTSS_BUMPENVMAT00, "BumpEnvMat00", 0},
    {D3DTSS_BUMPENVMAT01, "BumpEnvMat01", 0},
    {D3DTSS_BUMPENVMAT10, "BumpEnvMat10", 0},
    {D3DTSS_BUMPENVMAT11, "BumpEnvMat11", 0},
    {D3DTSS_TEXCOORDINDEX, "TexCoordIndex", 0},
    {D3DTSS_BUMPENVLSCALE, "BumpEnvLScale", 0},
    {D3DTSS_BUMPENVLOFFSET, "BumpEnvLOffset", 0},
    {D3DTSS_TEXTURETRANSFORMFLAGS, "TextureTransformFlags", D3DTTFF_DISABLE},
    {D3DTSS_COLORARG0, "ColorArg0", D3DTA_CURRENT},
    {D3DTSS_ALPHAARG0, "AlphaArg0", D3DTA_CURRENT},
    {D3DTSS_RESULTARG, "ResultArg", D3DTA_CURRENT},
    {D3DTSS_CONSTANT, "Constant", 0},
};
// Bound for loops over kTextureStageStates, computed the same way as the render-state count.
const size_t kTextureStageStateInfoCount = sizeof(kTextureStageStates) / sizeof(kTextureStageStates[0]);

// One set of values serves every sampler. Filtering starts as point sampling with mipmapping off,
// and addressing wraps on all three axes.
const CStateInfo kSamplerStates[] = {
    {D3DSAMP_ADDRESSU, "AddressU", D3DTADDRESS_WRAP},
    {D3DSAMP_ADDRESSV, "AddressV", D3DTADDRESS_WRAP},
    {D3DSAMP_ADDRESSW, "AddressW", D3DTADDRESS_WRAP},
    {D3DSAMP_BORDERCOLOR, "BorderColor", 0},
    {D3DSAMP_MAGFILTER, "MagFilter", D3DTEXF_POINT},
    {D3DSAMP_MINFILTER, "MinFilter", D3DTEXF_POINT},
    {D3DSAMP_MIPFILTER, "MipFilter", D3DTEXF_NONE},
    {D3DSAMP_MIPMAPLODBIAS, "MipMapLodBias", 0},
    {D3DSAMP_MAXMIPLEVEL, "MaxMipLevel", 0},
    {D3DSAMP_MAXANISOTROPY, "MaxAnisotropy", 1},
    {D3DSAMP_SRGBTEXTURE, "SRGBTexture", 0},
    {D3DSAMP_ELEMENTINDEX, "ElementIndex", 0},
    {D3DSAMP_DMAPOFFSET, "DMapOffset", 0},
};
// Bound for loops over kSamplerStates; any code walking the sampler table depends on it.
const size_t kSamplerStateInfoCount = sizeof(kSamplerStates) / sizeof(kSamplerStates[0]);

// Takes the whole table entry rather than just the number, so the fallback can be the entry's own
// deviceDefault. For example, stage 3 gives 3 for TexCoordIndex and the table's D3DTOP_DISABLE for
// ColorOp, while stage 0 gives 0 and D3DTOP_MODULATE.
DWORD TextureStageStateDefault(const CStateInfo& info, DWORD stage)
{
    // Checked before the stage-0 cases so every stage, stage 0 included, reads its own coordinate
    // set. For stage 0 this returns 0, which matches the table value anyway.
    if (info.number == D3DTSS_TEXCOORDINDEX)
        return stage;
    // Only stage 0 starts enabled. The table holds the disabled value, which is what stages 1 and
    // up keep.
    if (stage == 0 && info.number == D3DTSS_COLOROP)
        return D3DTOP_MODULATE;
    // Stage 0's alpha passes the first argument through, which the table sets to the texture.
    if (stage == 0 && info.number == D3DTSS_ALPHAOP)
        return D3DTOP_SELECTARG1;
    // Every other texture-stage state has the same default on every stage.
    return info.deviceDefault;
}

namespace {

// Linear search over count entries, so the first match wins. With a count of 0 the table pointer
// is never read.
const char* FindName(const CStateInfo* table, size_t count, DWORD number)
{
    for (size_t i = 0; i < count; ++i)
        if (table[i].number == number)
            return table[i].name;
    // A string literal, so the result is never null and callers may keep the pointer as long as
    // they like.
    return "Unknown";
}

} // namespace

// The parameter is a plain DWORD, so any number missing from kRenderStates, valid or not, yields
// "Unknown".
const char* RenderStateName(DWORD state)
{
    return FindName(kRenderStates, kRenderStateInfoCount, state);
}

// The name does not depend on the stage: the same state on any stage gives the same string.
const char* TextureStageStateName(DWORD type)
{
    return FindName(kTextureStageStates, kTextureStageStateInfoCount, type);
}
