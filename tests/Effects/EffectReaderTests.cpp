// The effect file reader without a device: document structure, states and their keyword
// tables, constants and their registers, declarations, and compiler reports.
#include "Engine/Effects/Effect.h"
#include "Engine/Effects/EffectKeywords.h"
#include "Engine/Effects/EffectParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// One read's outcome: the effect filled, the reader's messages copied after the read, and whether
// the text held an effect element.
struct CReading {
    Effect effect;
    std::vector<std::string> messages;
    bool found = false;
};

// Reads the text into a fresh effect with a fresh reader; the reader stays for preamble checks.
void Read(const std::string& text, CReading& reading, EffectParser& parser)
{
    // ParseText's return value becomes found. The messages are copied so they outlive a reader
    // that goes out of scope.
    reading.found = parser.ParseText(text.data(), text.size(), &reading.effect);
    reading.messages = parser.GetMessages();
}

std::unique_ptr<CReading> Read(const std::string& text)
{
    // A one-off read with its own reader, for tests that need no preamble afterwards.
    auto reading = std::make_unique<CReading>();
    EffectParser parser;
    Read(text, *reading, parser);
    return reading;
}

std::string InPass(const std::string& body)
{
    // Wraps a body in effect E, technique T and one pass, so FirstPass reaches the body's
    // bindings.
    return "<Effect><Name>E</Name><Technique><Name>T</Name><Pass>" + body + "</Pass></Technique></Effect>";
}

const Pass& FirstPass(const CReading& reading)
{
    // Requires at least one technique with at least one pass.
    return reading.effect.GetTechnique(0).GetPass(0);
}

DWORD FloatBits(float value)
{
    // Float state values are kept as the float's bit pattern in a DWORD. FloatBits(0.5f) is
    // therefore what a state written as 0.5 must hold.
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::string Messages(const CReading& reading)
{
    // Joins the messages with '|' so a failure report prints them on one line.
    std::string all;
    for (const std::string& message : reading.messages)
        all += message + "|";
    return all;
}

} // namespace

TEST(EffectReader, DocumentStructureReadsTheSameInAnyElementCase)
{
    // The same document three ways, each read alike and with no messages. The first uses mixed
    // case with an unknown Description element. The second is all lower case. The third is all
    // upper case behind an XML declaration and a comment.
    const char* documents[] = {
        "<Effect><Name>A</Name><Description>any</Description><Technique><Name>T</Name><Pass/></Technique></Effect>",
        "<effect><name>A</name><technique><name>T</name><pass></pass></technique></effect>",
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><!-- c --><EFFECT><NAME>A</NAME><TECHNIQUE><NAME>T</NAME>"
        "<PASS/></TECHNIQUE></EFFECT>",
    };
    for (const char* document : documents) {
        auto reading = Read(document);
        EXPECT_TRUE(reading->found) << document;
        EXPECT_EQ(reading->effect.GetName(), "A") << document;
        ASSERT_EQ(reading->effect.GetTechniqueCount(), 1) << document;
        EXPECT_EQ(reading->effect.GetTechnique(0).GetName(), "T") << document;
        EXPECT_EQ(reading->effect.GetTechnique(0).GetPassCount(), 1) << document;
        EXPECT_TRUE(reading->messages.empty()) << document;
    }

    // Two effect elements in one text fill one effect. The later name replaces the earlier,
    // techniques add up to two, and the condition comes from the second element, whose Texture
    // carries Type="Cube".
    auto twoEffects = Read("<Effect><Name>A</Name><Technique><Name>T1</Name></Technique></Effect>"
                           "<Effect><Name>B</Name><Condition><Texture Type=\"Cube\">Environment</Texture></Condition>"
                           "<Technique><Name>T2</Name></Technique></Effect>");
    EXPECT_EQ(twoEffects->effect.GetName(), "B");
    EXPECT_EQ(twoEffects->effect.GetTechniqueCount(), 2);
    ASSERT_EQ(twoEffects->effect.GetConditions().size(), 1u);
    EXPECT_EQ(twoEffects->effect.GetConditions()[0].type, "Cube");

    // A document of another kind is neither an effect nor an error.
    auto notAnEffect = Read("<Languages><Var/></Languages>");
    EXPECT_FALSE(notAnEffect->found);
    EXPECT_TRUE(notAnEffect->messages.empty());
}

TEST(EffectReader, KeywordTablesListEveryKeyInByteOrder)
{
    // Each case calls a lookup with a name or value its table lacks. The lookup writes the
    // expected-keys text into the string, which is compared whole.
    struct CCase {
        const char* what;
        std::function<void(std::string&)> fail;
        const char* keys;
    } cases[] = {
        {"texture-stage states", [](std::string& e) { TextureStageStateFromName("x", e); },
         "ALPHAARG0, ALPHAARG1, ALPHAARG2, ALPHAOP, BUMPENVLOFFSET, BUMPENVLSCALE, BUMPENVMAT00, BUMPENVMAT01, "
         "BUMPENVMAT10, BUMPENVMAT11, COLORARG0, COLORARG1, COLORARG2, COLOROP, RESULTARG, TEXCOORDINDEX, "
         "TEXTURETRANSFORMFLAGS"},
        {"texture operations", [](std::string& e) { ParseTextureStageStateValue(D3DTSS_COLOROP, "x", e); },
         "ADD, ADDSIGNED, ADDSIGNED2X, ADDSMOOTH, BLENDCURRENTALPHA, BLENDDIFFUSEALPHA, BLENDFACTORALPHA, "
         "BLENDTEXTUREALPHA, BLENDTEXTUREALPHAPM, BUMPENVMAP, BUMPENVMAPLUMINANCE, DISABLE, DOTPRODUCT3, LERP, "
         "MODULATE, MODULATE2X, MODULATE4X, MODULATEALPHAADDCOLOR, MODULATECOLORADDALPHA, MODULATEINVALPHAADDCOLOR, "
         "MODULATEINVCOLORADDALPHA, MULTIPLYADD, PREMODULATE, SELECTARG1, SELECTARG2, SUBTRACT"},
        {"texture arguments", [](std::string& e) { ParseTextureStageStateValue(D3DTSS_RESULTARG, "x", e); },
         "CURRENT, DIFFUSE, SELECTMASK, SPECULAR, TEMP, TEXTURE, TFACTOR"},
        {"transform flags", [](std::string& e) { ParseTextureStageStateValue(D3DTSS_TEXTURETRANSFORMFLAGS, "x", e); },
         "COUNT1, COUNT1|PROJECTED, COUNT2, COUNT2|PROJECTED, COUNT3, COUNT3|PROJECTED, COUNT4, COUNT4|PROJECTED, "
         "DISABLE, PROJECTED"},
        {"coordinate generation", [](std::string& e) { ParseTextureStageStateValue(D3DTSS_TEXCOORDINDEX, "x", e); },
         "Dec or Hex number or CAMERASPACENORMAL, CAMERASPACEPOSITION, CAMERASPACEREFLECTIONVECTOR"},
        {"sampler states", [](std::string& e) { SamplerStateFromName("x", e); },
         "ADDRESSU, ADDRESSV, ADDRESSW, BORDERCOLOR, MAGFILTER, MAXANISOTROPY, MAXMIPLEVEL, MINFILTER, MIPFILTER, "
         "MIPMAPLODBIAS"},
        {"address modes", [](std::string& e) { ParseSamplerStateValue(D3DSAMP_ADDRESSW, "x", e); },
         "BORDER, CLAMP, MIRROR, MIRRORONCE, WRAP"},
        {"filters", [](std::string& e) { ParseSamplerStateValue(D3DSAMP_MIPFILTER, "x", e); },
         "ANISOTROPIC, LINEAR, NONE, POINT"},
        {"render states", [](std::string& e) { RenderStateFromName("ScissorTestEnable", e); },
         "ALPHABLENDENABLE, ALPHAFUNC, ALPHAREF, ALPHATESTENABLE, AMBIENT, AMBIENTMATERIALSOURCE, BLENDOP, CLIPPING, "
         "CLIPPLANEENABLE, COLORVERTEX, COLORWRITEENABLE, CULLMODE, DEBUGMONITORTOKEN, DEPTHBIAS, DESTBLEND, "
         "DIFFUSEMATERIALSOURCE, DITHERENABLE, EMISSIVEMATERIALSOURCE, FILLMODE, FOGCOLOR, FOGDENSITY, FOGENABLE, "
         "FOGEND, FOGSTART, FOGTABLEMODE, FOGVERTEXMODE, INDEXEDVERTEXBLENDENABLE, LASTPIXEL, LIGHTING, LOCALVIEWER, "
         "MULTISAMPLEANTIALIAS, MULTISAMPLEMASK, NORMALIZENORMALS, PATCHEDGESTYLE, POINTSCALEA, POINTSCALEB, "
         "POINTSCALEC, POINTSCALEENABLE, POINTSIZE, POINTSIZEMAX, POINTSIZEMIN, POINTSPRITEENABLE, RANGEFOGENABLE, "
         "SHADEMODE, SPECULARENABLE, SPECULARMATERIALSOURCE, SRCBLEND, STENCILENABLE, STENCILFAIL, STENCILFUNC, "
         "STENCILMASK, STENCILPASS, STENCILREF, STENCILWRITEMASK, STENCILZFAIL, TEXTUREFACTOR, TWEENFACTOR, "
         "VERTEXBLEND, WRAP0, WRAP1, WRAP2, WRAP3, WRAP4, WRAP5, WRAP6, WRAP7, ZENABLE, ZFUNC, ZWRITEENABLE"},
        {"blend factors", [](std::string& e) { ParseRenderStateValue(D3DRS_DESTBLEND, "x", e); },
         "BOTHINVSRCALPHA, BOTHSRCALPHA, DESTALPHA, DESTCOLOR, INVDESTALPHA, INVDESTCOLOR, INVSRCALPHA, INVSRCCOLOR, "
         "ONE, SRCALPHA, SRCALPHASAT, SRCCOLOR, ZERO"},
        {"comparisons", [](std::string& e) { ParseRenderStateValue(D3DRS_STENCILFUNC, "x", e); },
         "ALWAYS, EQUAL, GREATER, GREATEREQUAL, LESS, LESSEQUAL, NEVER, NOTEQUAL"},
        {"stencil operations", [](std::string& e) { ParseRenderStateValue(D3DRS_STENCILZFAIL, "x", e); },
         "DECR, DECRSAT, INCR, INCRSAT, INVERT, KEEP, REPLACE, ZERO"},
        {"vertex blend", [](std::string& e) { ParseRenderStateValue(D3DRS_VERTEXBLEND, "x", e); },
         "0WEIGHTS, 1WEIGHTS, 2WEIGHTS, 3WEIGHTS, DISABLE, TWEENING"},
        {"transforms", [](std::string& e) { TransformFromName("World", e); },
         "PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, TEXTURE6, TEXTURE7, VIEW"},
        {"declaration types", [](std::string& e) { VertexDeclTypeFromName("Float5", e); },
         "COLOR, FLOAT1, FLOAT2, FLOAT3, FLOAT4, SHORT2, SHORT4, UBYTE4"},
        {"declaration usages", [](std::string& e) { VertexDeclUsageFromName("Psize", e); },
         "BINORMAL, BLENDINDICES, BLENDWEIGHT, COLOR, NORMAL, POSITION, TANGENT, TEXCOORD"},
        {"constant types", [](std::string& e) { ShaderConstantTypeFromName("Float3", e); },
         "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\""},
    };
    // Keys are upper case and sorted by byte. WRAP7 precedes ZENABLE, digits precede letters
    // (0WEIGHTS before DISABLE), and a key precedes its longer form (COUNT1 before
    // COUNT1|PROJECTED). Texture coordinates name numbers first, and constant types keep their own
    // fixed wording.
    for (const CCase& c : cases) {
        std::string expected;
        c.fail(expected);
        EXPECT_EQ(expected, c.keys) << c.what;
    }
}

TEST(EffectReader, StateValuesAreReadByTheirKind)
{
    // Where the state element sits: in a texture stage, in a sampler, or directly in the pass.
    enum EWhere { kStage, kSampler, kRender };
    // An expectedState of 0 marks a case that must fail with no binding and exactly one message.
    // That message is either the text given or, when message is null, the unknown-state text
    // listing the table for that kind.
    struct CCase {
        EWhere where;
        const char* state;
        const char* value;
        DWORD expectedState;
        DWORD expectedValue;
        const char* message; // instead of a binding
    } cases[] = {
        {kStage, "colorop", "modulate2x", D3DTSS_COLOROP, D3DTOP_MODULATE2X, nullptr},
        {kStage, "ColorOp", "Modulate3X", 0, 0,
         "Error: Find: Modulate3X; expected: ADD, ADDSIGNED, ADDSIGNED2X, ADDSMOOTH, BLENDCURRENTALPHA, "
         "BLENDDIFFUSEALPHA, BLENDFACTORALPHA, BLENDTEXTUREALPHA, BLENDTEXTUREALPHAPM, BUMPENVMAP, "
         "BUMPENVMAPLUMINANCE, DISABLE, DOTPRODUCT3, LERP, MODULATE, MODULATE2X, MODULATE4X, MODULATEALPHAADDCOLOR, "
         "MODULATECOLORADDALPHA, MODULATEINVALPHAADDCOLOR, MODULATEINVCOLORADDALPHA, MULTIPLYADD, PREMODULATE, "
         "SELECTARG1, SELECTARG2, SUBTRACT."},
        {kStage, "ALPHAARG2", "TFactor", D3DTSS_ALPHAARG2, D3DTA_TFACTOR, nullptr},
        {kStage, "TEXCOORDINDEX", "1", D3DTSS_TEXCOORDINDEX, 1, nullptr},
        {kStage, "TEXCOORDINDEX", "CameraSpacePosition", D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION, nullptr},
        {kStage, "TEXCOORDINDEX", "0x10001", D3DTSS_TEXCOORDINDEX, 0x10001, nullptr},
        {kStage, "BUMPENVMAT01", "0.5", D3DTSS_BUMPENVMAT01, FloatBits(0.5f), nullptr},
        {kStage, "TextureTransformFlags", "Count2|Projected", D3DTSS_TEXTURETRANSFORMFLAGS,
         D3DTTFF_COUNT2 | D3DTTFF_PROJECTED, nullptr},
        {kStage, "TEXTURETRANSFORMFLAGS", "Count2 | Projected", 0, 0, "Error: Find: Count2 | Projected; expected: "
         "COUNT1, COUNT1|PROJECTED, COUNT2, COUNT2|PROJECTED, COUNT3, COUNT3|PROJECTED, COUNT4, COUNT4|PROJECTED, "
         "DISABLE, PROJECTED."},
        {kStage, "Wrap0", "1", 0, 0, nullptr},
        {kSampler, "AddressU", "clamp", D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP, nullptr},
        {kSampler, "MINFILTER", "Anisotropic", D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC, nullptr},
        {kSampler, "MIPMAPLODBIAS", "-1.5", D3DSAMP_MIPMAPLODBIAS, FloatBits(-1.5f), nullptr},
        {kSampler, "BORDERCOLOR", "0xFFFF0000", D3DSAMP_BORDERCOLOR, 0xFFFF0000, nullptr},
        {kSampler, "MAXANISOTROPY", "016", D3DSAMP_MAXANISOTROPY, 14, nullptr},
        {kRender, "ALPHABLENDENABLE", "true", D3DRS_ALPHABLENDENABLE, TRUE, nullptr},
        {kRender, "ZWRITEENABLE", "False", D3DRS_ZWRITEENABLE, FALSE, nullptr},
        {kRender, "ALPHABLENDENABLE", "1", 0, 0, "Error: Find: 1; expected: TRUE or FALSE."},
        {kRender, "TEXTUREFACTOR", "0xFF808080", D3DRS_TEXTUREFACTOR, 0xFF808080, nullptr},
        {kRender, "FOGCOLOR", "4294967295", D3DRS_FOGCOLOR, 0xFFFFFFFF, nullptr},
        {kRender, "ALPHAREF", " 128 and more", D3DRS_ALPHAREF, 128, nullptr},
        {kRender, "STENCILREF", "-1", D3DRS_STENCILREF, 0xFFFFFFFF, nullptr},
        {kRender, "AMBIENT", "grey", 0, 0, "Error: Find: grey; expected: dec or hex number."},
        {kRender, "DEPTHBIAS", "-0.0001", D3DRS_DEPTHBIAS, FloatBits(-0.0001f), nullptr},
        {kRender, "FOGEND", "far", 0, 0, "Error: Find: far; expected: float number."},
        {kRender, "SRCBLEND", "SrcAlpha", D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, nullptr},
        {kRender, "ZENABLE", "usew", D3DRS_ZENABLE, D3DZB_USEW, nullptr},
        {kRender, "ZENABLE", "1", 0, 0, "Error: Find: 1; expected: FALSE, TRUE, USEW."},
        {kRender, "FILLMODE", "WireFrame", D3DRS_FILLMODE, D3DFILL_WIREFRAME, nullptr},
        {kRender, "SHADEMODE", "Phong", D3DRS_SHADEMODE, D3DSHADE_PHONG, nullptr},
        {kRender, "CULLMODE", "CCW", D3DRS_CULLMODE, D3DCULL_CCW, nullptr},
        {kRender, "ALPHAFUNC", "GreaterEqual", D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL, nullptr},
        {kRender, "FOGVERTEXMODE", "Exp2", D3DRS_FOGVERTEXMODE, D3DFOG_EXP2, nullptr},
        {kRender, "STENCILPASS", "IncrSat", D3DRS_STENCILPASS, D3DSTENCILOP_INCRSAT, nullptr},
        {kRender, "EMISSIVEMATERIALSOURCE", "Color2", D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_COLOR2, nullptr},
        {kRender, "VERTEXBLEND", "0Weights", D3DRS_VERTEXBLEND, D3DVBF_0WEIGHTS, nullptr},
        {kRender, "PATCHEDGESTYLE", "Continuous", D3DRS_PATCHEDGESTYLE, D3DPATCHEDGE_CONTINUOUS, nullptr},
        {kRender, "DEBUGMONITORTOKEN", "Disable", D3DRS_DEBUGMONITORTOKEN, D3DDMT_DISABLE, nullptr},
        {kRender, "BLENDOP", "RevSubtract", D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT, nullptr},
        {kRender, "POINTSIZE_MIN", "1", 0, 0, nullptr},
    };
    // Numbers take decimal or 0x hex, and a leading 0 reads as octal: 016 is 1*8+6 = 14. -1 wraps
    // to 0xFFFFFFFF, and text after the leading number is dropped, so " 128 and more" gives 128.
    // Floats give their bits, and keywords match in any case. TRUE-or-FALSE states refuse 1, and a
    // flag pair must be written without spaces around '|'.
    for (const CCase& c : cases) {
        // Stage and sampler states are written into the second of two stages, so every binding
        // must report stage 1; render states go straight into the pass.
        const std::string element = std::string("State=\"") + c.state + "\" Value=\"" + c.value + "\"/>";
        const char* open = c.where == kStage ? "<Stage/><Stage><TextureStageState "
                           : c.where == kSampler ? "<Stage/><Stage><SamplerState "
                                                 : "<RenderState ";
        // Stage and sampler elements close their stage; a render state stands alone in the pass.
        auto reading = Read(InPass(open + element + (c.where == kRender ? "" : "</Stage>")));
        const std::string what = std::string(c.state) + "=" + c.value;
        ASSERT_EQ(reading->effect.GetTechniqueCount(), 1) << what;
        const Pass& pass = FirstPass(*reading);
        // Bindings of all three kinds are gathered together, so a state read into the wrong kind
        // also fails the comparison.
        std::vector<std::pair<DWORD, DWORD>> bindings;
        for (const auto& b : pass.GetTextureStageStates()) {
            EXPECT_EQ(b.stage, 1) << what;
            bindings.push_back({DWORD(b.state), DWORD(b.variable->GetInt())});
        }
        for (const auto& b : pass.GetSamplerStates()) {
            EXPECT_EQ(b.stage, 1) << what;
            bindings.push_back({DWORD(b.state), DWORD(b.variable->GetInt())});
        }
        for (const auto& b : pass.GetRenderStates())
            bindings.push_back({DWORD(b.state), DWORD(b.variable->GetInt())});

        if (c.expectedState) {
            EXPECT_EQ(bindings, (std::vector<std::pair<DWORD, DWORD>>{{c.expectedState, c.expectedValue}})) << what;
            EXPECT_TRUE(reading->messages.empty()) << what << ": " << Messages(*reading);
            if (!bindings.empty()) {
                // Whichever list holds the single binding supplies the variable: render states
                // first, then samplers, then texture stages.
                const EffectVariablePtr& variable = pass.GetRenderStates().empty()
                                                         ? (pass.GetSamplerStates().empty()
                                                                ? pass.GetTextureStageStates()[0].variable
                                                                : pass.GetSamplerStates()[0].variable)
                                                         : pass.GetRenderStates()[0].variable;
                EXPECT_TRUE(reading->effect.GetTechnique(0).GetVariables().empty()) << what << ": literals are private";
                // A literal's own variable carries a name beginning with Local.
                EXPECT_EQ(variable->GetName().rfind("Local", 0), 0u) << what;
            }
        } else {
            EXPECT_TRUE(bindings.empty()) << what;
            ASSERT_EQ(reading->messages.size(), 1u) << what;
            // Cases without message text are unknown state names, such as Wrap0 among
            // texture-stage states or POINTSIZE_MIN among render states. Their message must start
            // with the Find text for that name.
            if (c.message)
                EXPECT_EQ(reading->messages[0], c.message) << what;
            else
                EXPECT_EQ(reading->messages[0].rfind(std::string("Error: Find: ") + c.state + "; expected: ", 0), 0u)
                    << what << ": an unknown state lists its table";
        }
    }
}

TEST(EffectReader, VariableReferencesBindTheTechniquesVariables)
{
    // Colour is referenced from a render state in the first pass and a texture-stage state in the
    // second, with the prefix written in two cases. colour differs from it only in case. The
    // Transform elements cover an empty name, a name that is not a transform and a value that is
    // not a variable.
    auto reading = Read(
        "<Effect><Name>E</Name><Technique><Name>T</Name>"
        "<Pass><RenderState State=\"TEXTUREFACTOR\" Value=\"Variable:Colour\"/></Pass>"
        "<Pass><Stage><TextureStageState State=\"COLOROP\" Value=\"variable:Colour\"/>"
        "<Texture Value=\"Variable:Diffuse\"/><SamplerState State=\"ADDRESSU\" Value=\"VARIABLE:Address\"/></Stage>"
        "<Stage><Texture Value=\"Diffuse\"/></Stage>"
        "<RenderState State=\"AMBIENT\" Value=\"Variable:colour\"/>"
        "<Transform State=\"Texture0\" Value=\"Variable:\"/>"
        "<Transform State=\"World\" Value=\"Variable:World\"/>"
        "<Transform State=\"Texture1\" Value=\"Identity\"/></Pass>"
        "</Technique></Effect>");
    const Technique& technique = reading->effect.GetTechnique(0);
    ASSERT_EQ(technique.GetPassCount(), 2);
    const Pass& first = technique.GetPass(0);
    const Pass& second = technique.GetPass(1);
    EXPECT_EQ(first.GetRenderStates()[0].variable, second.GetTextureStageStates()[0].variable)
        << "one name, one variable, whatever case the prefix has";
    EXPECT_NE(second.GetRenderStates()[0].variable, first.GetRenderStates()[0].variable) << "names keep their case";
    EXPECT_EQ(second.GetTextures()[0].variable->GetName(), "Diffuse");
    EXPECT_EQ(second.GetSamplerStates()[0].variable->GetName(), "Address");
    // Of three Transform elements only Texture0 binds. World is not a transform key and Identity
    // lacks the Variable: prefix, and each gives a message.
    ASSERT_EQ(second.GetTransforms().size(), 1u);
    EXPECT_EQ(second.GetTransforms()[0].transform, D3DTS_TEXTURE0);
    EXPECT_EQ(second.GetTransforms()[0].variable->GetName(), "") << "\"Variable:\" alone names the empty name";
    // Pass 1 uses Colour through its texture stage and colour through AMBIENT. Pass 0 has no
    // texture, so Diffuse is not used there.
    EXPECT_TRUE(technique.IsVariableUsedInPass(0, "Colour"));
    EXPECT_TRUE(technique.IsVariableUsedInPass(1, "Colour"));
    EXPECT_TRUE(technique.IsVariableUsedInPass(1, "colour"));
    EXPECT_FALSE(technique.IsVariableUsedInPass(0, "Diffuse"));
    // The plain Diffuse of the second stage warns and binds nothing. Transform messages end in a
    // newline and spell Find and Expected differently from state messages.
    EXPECT_EQ(reading->messages,
              (std::vector<std::string>{"Warning: Texture value is not a variable(\"Diffuse\").",
                                        "Error: Find World; Expected: PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, "
                                        "TEXTURE3, TEXTURE4, TEXTURE5, TEXTURE6, TEXTURE7, VIEW\n",
                                        "Transformation value must be variable\n"}));
}

TEST(EffectReader, DisabledEndsAStageDropsAPassOrATechnique)
{
    // Inside a stage, Disabled drops the states after it and keeps those before. Stage 1 loses
    // Add; stage 2 keeps Lerp for COLOROP and loses ALPHAOP. In a pass or a technique it drops the
    // whole element, wherever it stands.
    auto reading = Read(
        "<Effect><Name>E</Name>"
        "<Technique><Name>Stages</Name><Pass>"
        "<Stage><TextureStageState State=\"COLOROP\" Value=\"Modulate\"/></Stage>"
        "<Stage><Disabled/><TextureStageState State=\"COLOROP\" Value=\"Add\"/></Stage>"
        "<Stage><TextureStageState State=\"COLOROP\" Value=\"Lerp\"/><Disabled/>"
        "<TextureStageState State=\"ALPHAOP\" Value=\"Lerp\"/></Stage>"
        "</Pass></Technique>"
        "<Technique><Name>Passes</Name>"
        "<Pass><RenderState State=\"AMBIENT\" Value=\"Variable:A\"/></Pass>"
        "<Pass><RenderState State=\"AMBIENT\" Value=\"Variable:B\"/><Disabled/></Pass>"
        "<Pass><RenderState State=\"AMBIENT\" Value=\"Variable:C\"/></Pass></Technique>"
        "<Technique><Name>Dropped</Name><Pass/><Pass/><Disabled/></Technique>"
        "<Technique><Name>NineStages</Name><Pass>"
        "<Stage/><Stage/><Stage/><Stage/><Stage/><Stage/><Stage/>"
        "<Stage><Texture Value=\"Variable:Last\"/></Stage>"
        "<Stage><Texture Value=\"Variable:Ninth\"/><SamplerState State=\"ADDRESSU\" Value=\"Wrap\"/></Stage>"
        "</Pass></Technique>"
        "</Effect>");
    // Dropped is gone, leaving Stages, Passes and NineStages.
    ASSERT_EQ(reading->effect.GetTechniqueCount(), 3);

    std::vector<std::pair<int, DWORD>> stages;
    for (const auto& b : reading->effect.GetTechnique(0).GetPass(0).GetTextureStageStates())
        stages.push_back({b.stage, DWORD(b.variable->GetInt())});
    // Stage 0 keeps Modulate, stage 1 has nothing left, and stage 2 keeps Lerp.
    EXPECT_EQ(stages, (std::vector<std::pair<int, DWORD>>{{0, D3DTOP_MODULATE}, {2, D3DTOP_LERP}}));

    const Technique& passes = reading->effect.GetTechnique(1);
    // Pass B goes although its state stood before Disabled, so pass C moves up to index 1.
    ASSERT_EQ(passes.GetPassCount(), 2);
    EXPECT_EQ(passes.GetPass(1).GetRenderStates()[0].variable->GetName(), "C");
    EXPECT_TRUE(passes.IsVariableUsedInPass(1, "C")) << "the dropped pass gives up its index";

    // A ninth stage would index past the eight stages of the pass and the state cache.
    const Pass& nine = reading->effect.GetTechnique(2).GetPass(0);
    // Stages 0 to 7 are kept, so the texture of stage 7 survives. The ninth stage, index 8, loses
    // both its texture and its sampler state and leaves one message.
    ASSERT_EQ(nine.GetTextures().size(), 1u);
    EXPECT_EQ(nine.GetTextures()[0].stage, 7);
    EXPECT_TRUE(nine.GetSamplerStates().empty());
    EXPECT_EQ(reading->messages,
              std::vector<std::string>{"Error: Stage 8 is past the last texture stage 7; it is skipped."});
}

TEST(EffectReader, ShaderConstantsTakeRegistersInDocumentOrder)
{
    // Kept outside Read so the preamble of the last pass read can be built afterwards.
    EffectParser parser;
    CReading reading;
    Read(InPass("<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:World\"/>"
                "<VertexShaderConstant Type=\"float4\" Value=\"Variable:Eye\" Params=\"Eye\" ParamW=\"EyeW\"/>"
                "<VertexShaderConstant Register=\"10\" Type=\"Matrix\" Value=\"Variable:View\"/>"
                "<VertexShaderConstant Type=\"Float4\" Value=\"(0.5, 0.5,0.5,  0.25\"/>"
                "<VertexShaderConstant Register=\"30\" Type=\"MatrixArray4x3\" ArraySize=\"20\" "
                "Value=\"Variable:Bones\"/>"
                "<VertexShaderConstant Type=\"Float3\" Value=\"Variable:Ignored\"/>"
                "<VertexShaderConstant Type=\"Float4Array\" ArraySize=\"1\" Value=\"Variable:One\"/>"
                "<VertexShaderConstant Register=\"far\" Type=\"MatrixArray\" ArraySize=\"2\" Value=\"Variable:M\"/>"
                "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:AfterBadRegister\"/>"
                "<VertexShaderConstant Type=\"Float4\" Value=\"0.5\"/>"
                "<VertexShaderConstant Register=\"0\" Type=\"Float4Array\" ArraySize=\"100000\" Value=\"Variable:Big\"/>"
                "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:Eye\"/>"
                "<PixelShaderConstant Type=\"Float4\" Value=\"(1,2,3,4)\"/>"
                "<PixelShaderConstant Type=\"matrix\" Value=\"Variable:Tint\"/>"),
         reading, parser);
    const Pass& pass = FirstPass(reading);

    // One constant binding reduced to what the test compares: start register, type, variable name
    // and element count.
    struct CConstant {
        int reg;
        ShaderConstantType type;
        std::string name;
        int elementCount;
        bool operator==(const CConstant& o) const
        {
            return reg == o.reg && type == o.type && name == o.name && elementCount == o.elementCount;
        }
    };
    // Without a Register attribute, a constant starts where the previous one ended. World, a
    // matrix, takes c0 to c3, so Eye lands at c4. View is placed at c10, and its four registers
    // put the literal at c14. Bones, 20 float4x3 matrices at three registers each, covers c30 to
    // c89, so One follows at c90. Float3 is refused and takes no register.
    auto constants = [](const std::vector<Pass::CShaderConstantBinding>& bindings) {
        std::vector<CConstant> list;
        for (const auto& b : bindings)
            list.push_back({b.reg, b.type, b.variable->GetName(), b.elementCount});
        return list;
    };
    // Literal values are private copies, named as the reader's value; after "far": -1 + 8 registers, so the next constant without a Register lands at 7.
    EXPECT_EQ(constants(pass.GetVertexShaderConstants()),
              (std::vector<CConstant>{{0, SCTMatrix, "World", 1},
                                      {4, SCTFloat4, "Eye", 1},
                                      {10, SCTMatrix, "View", 1},
                                      {14, SCTFloat4, "", 0},
                                      {30, SCTMatrixArray4x3, "Bones", 60},
                                      {90, SCTFloat4Array, "One", 1},
                                      {7, SCTFloat4, "AfterBadRegister", 1},
                                      {0, SCTFloat4Array, "Big", 256}}));
    // Pixel constants count their own registers from 0: Eye at c0, the literal at c1, and Tint at
    // c2, since the type matrix is read in any case.
    EXPECT_EQ(constants(pass.GetPixelShaderConstants()),
              (std::vector<CConstant>{{0, SCTFloat4, "Eye", 1},
                                      {1, SCTFloat4, "", 0},
                                      {2, SCTMatrix, "Tint", 1}}));

    const Technique& technique = reading.effect.GetTechnique(0);
    // The literal's four components are read from text with uneven spaces and no closing
    // parenthesis.
    EXPECT_EQ(pass.GetVertexShaderConstants()[3].variable->GetVector(), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.25f}));
    // Bones is held as a vector array of 60 entries, 20 matrices at three registers each; the
    // preamble below declares it by its ArraySize of 20.
    const TechniqueVariable& bones = technique.GetVariables().at("Bones");
    EXPECT_EQ(bones.variable->GetKind(), TVVectorArray);
    EXPECT_EQ(bones.variable->GetCapacity(), 60u);
    EXPECT_EQ(technique.GetVariables().count("M"), 0u) << "a constant without its register binds nothing";
    // The first three components take the name in Params, and the fourth takes the one in ParamW.
    EXPECT_EQ(technique.GetVariables().at("Eye").tuningParameter, (TuningNames{"Eye", "Eye", "Eye", "EyeW"}));

    // Four of the constants above give a message. Big is still bound with 256 elements although
    // its ArraySize of 100000 is refused, and the preamble declares Big[256].
    EXPECT_EQ(reading.messages,
              (std::vector<std::string>{
                  "Error in VertexShaderConstant->Type: Find Float3; Expected \"Matrix\", \"Float4\", \"MatrixArray\", "
                  "\"MatrixArray4x3\" or \"Float4Array\"\n",
                  "Error in VertexShaderConstant->Register: Find far; Expected Integer\n",
                  "Error in VertexShaderConstant->Value: Find 0.5; Expected variable or vector\n",
                  "Error in VertexShaderConstant->ArraySize: Find 100000; Expected 0 to 256\n"}));

    // What HLSL code of this pass is compiled behind: the variable-bound constants, literals
    // left to the code.
    EXPECT_EQ(parser.BuildVertexShaderPreamble("SOURCE"),
              "float4x4 World : register(c0);\n"
              "float4 Eye : register(c4);\n"
              "float4x4 View : register(c10);\n"
              "float4x3 Bones[20] : register(c30);\n"
              "float4 One : register(c90);\n"
              "float4 AfterBadRegister : register(c7);\n"
              "float4 Big[256] : register(c0);\n"
              "SOURCE");
}

TEST(EffectReader, PixelShaderPreambleDeclaresTexturesThenConstants)
{
    EffectParser parser;
    CReading reading;
    // Textures sit in stages 0 and 2 with an empty stage between them. The vertex constant must
    // not appear in the pixel preamble.
    Read(InPass("<Stage><Texture Value=\"Variable:Diffuse\"/></Stage><Stage/>"
                "<Stage><Texture Value=\"Variable:Light\"/></Stage>"
                "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:ViewProjectionMatrix\"/>"
                "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:EyePosition\"/>"
                "<PixelShaderConstant Type=\"MatrixArray\" ArraySize=\"3\" Value=\"Variable:Frames\"/>"),
         reading, parser);
    // Each sampler takes the register of its stage, so Light is s2. Constant registers count from
    // c0, with Frames after the single register of EyePosition. A blank line ends each section.
    EXPECT_EQ(parser.BuildPixelShaderPreamble("SOURCE"),
              "sampler Diffuse : register(s0);\n"
              "sampler Light : register(s2);\n"
              "\n"
              "float4 EyePosition : register(c0);\n"
              "float4x4 Frames[3] : register(c1);\n"
              "\n"
              "SOURCE");

    // The declarations belong to their pass.
    Read("<Effect><Technique><Pass><Stage><Texture Value=\"Variable:D\"/></Stage></Pass><Pass/></Technique></Effect>",
         reading, parser);
    // The reused reader builds from the last pass it read, the empty second one, so only the two
    // section breaks stand before the source.
    EXPECT_EQ(parser.BuildPixelShaderPreamble("S"), "\n\nS");
}

TEST(EffectReader, DeclarationRegistersAreChecked)
{
    // Each Register is wrong in one way: no Semantics, a negative Number, no Number, an unknown
    // Type, then an unknown semantic. Then come two links to shaders that do not exist, and a
    // Match whose Value lacks the Variable: prefix or whose Equal is not an integer.
    auto reading = Read(InPass("<VertexShader><Declaration><Stream>"
                               "<Register Number=\"0\" Type=\"Float3\"/>"
                               "<Register Number=\"-1\" Type=\"Float3\" Semantics=\"Position\"/>"
                               "<Register Type=\"Float3\" Semantics=\"Position\"/>"
                               "<Register Number=\"2\" Type=\"Float5\" Semantics=\"Normal\"/>"
                               "<Register Number=\"3\" Type=\"Float2\" Semantics=\"PSize\"/>"
                               "</Stream></Declaration></VertexShader>"
                               "<VertexShader Link=\"Missing\"/><PixelShader Link=\"Missing\"/>"
                               "<PixelShader><Match Value=\"Mode\" Equal=\"1\"/>"
                               "<Match Value=\"Variable:Mode\" Equal=\"one\"/></PixelShader>"));
    // Messages come in document order, one per fault; the missing Number shows as nothing after
    // Find.
    EXPECT_EQ(reading->messages,
              (std::vector<std::string>{
                  "Error in Declaration->Stream->Register->Semantics: empty value\n",
                  "Error in Declaration->Stream->Register->Number: Find -1; Expected Integer\n",
                  "Error in Declaration->Stream->Register->Number: Find ; Expected Integer\n",
                  "Error in Declaration->Stream->Register->Type: Find Float5; Expected one of: COLOR, FLOAT1, FLOAT2, "
                  "FLOAT3, FLOAT4, SHORT2, SHORT4, UBYTE4\n",
                  "Error in Declaration->Stream->Register->Semantic: Find PSize; Expected one of: BINORMAL, "
                  "BLENDINDICES, BLENDWEIGHT, COLOR, NORMAL, POSITION, TANGENT, TEXCOORD\n",
                  "Can't find link to vertex shader Missing\n",
                  "Can't find link to pixel shader Missing\n",
                  "Expected variable in 'Value' attribute\n",
                  "Expected integer in 'Equal' attribute\n",
              }));
    EXPECT_EQ(reading->effect.GetTechniqueCount(), 1) << "none of these costs the technique";
}

TEST(ShaderErrors, CompilerReportsNameTheirSourceLine)
{
    const std::string source = "float4 A : register(c0);\r\nfloat4 B : register(c1);\r\nfloat4 main() : COLOR\r\n"
                               "{ return A + C; }\r\n";
    struct CCase {
        const char* what;
        std::string report;
        std::string formatted;
    } cases[] = {
        {"a line and column", "memory(4,14): error X3004: undeclared identifier 'C'\n",
         "memory(4,14): error X3004: undeclared identifier 'C'\n{ return A + C; }\n              ^\n"},
        {"pieces without a place are left out", "memory(3,1): warning X3206: w\r\ncompilation failed; no code\n",
         "memory(3,1): warning X3206: w\nfloat4 main() : COLOR\n ^\n"},
        {"line 0 and lines past the end name no line", "a(0,3): error X1\nb(9,1): error X2\n",
         "a(0,3): error X1\nb(9,1): error X2\n"},
        {"a column past the line keeps the caret on it", "(2,999): error X3\n",
         "(2,999): error X3\nfloat4 B : register(c1);\n" + std::string(24, ' ') + "^\n"},
        {"Wine's HLSL report stands as it is",
         "<anonymous>:4:14: E5005: Variable \"C\" is not defined.\n",
         "<anonymous>:4:14: E5005: Variable \"C\" is not defined.\n"},
        {"Wine's assembler report stands as it is", "Line 2: Error \"syntax error\" from bison\n",
         "Line 2: Error \"syntax error\" from bison\n"},
        {"no report", "", ""},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(FormatShaderErrors(source, c.report), c.formatted) << c.what;
}

namespace {

std::string Nested(const std::string& element, size_t depth)
{
    // depth opening tags, then depth closing tags, so the innermost element sits depth levels
    // down; Nested("x", 2) is <x><x></x></x>.
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += "<" + element + ">";
    for (size_t i = 0; i < depth; ++i)
        text += "</" + element + ">";
    return text;
}

std::string Repeated(const std::string& text, size_t count)
{
    // count copies of text back to back; 0 gives the empty string.
    std::string all;
    for (size_t i = 0; i < count; ++i)
        all += text;
    return all;
}

} // namespace

TEST(EffectReader, DeepNestingIsRefusedBeforeParsing)
{
    const std::string refused = "Error: elements nest deeper than 256 levels; the document is not read\n";
    // The bound of 256 levels counts the Effect element. 255 nested Techniques inside Effect make
    // 256 levels and are read; 256 make 257, and the whole document is refused with one message
    // and no effect name.
    struct CCase {
        const char* what;
        std::string text;
        bool found;
        std::vector<std::string> messages;
    } cases[] = {
        {"unknown elements 10,000 deep", "<Effect><Name>E</Name>" + Nested("Deep", 10000) + "</Effect>", false, {refused}},
        {"passes 10,000 deep", InPass(Nested("Pass", 10000)), false, {refused}},
        {"one level past the bound", "<Effect><Name>E</Name>" + Nested("Technique", 256) + "</Effect>", false, {refused}},
        {"techniques at the bound", "<Effect><Name>E</Name>" + Nested("Technique", 255) + "</Effect>", true, {}},
        {"comments, CDATA, declarations and empty elements hold no depth",
         "<?xml version=\"1.0\"?><!DOCTYPE x><Effect><Name>E</Name><!--" + Nested("x", 300) +
             "--><Description><![CDATA[" + Nested("y", 300) + "]]></Description>" + Repeated("<Empty/>", 300) +
             Repeated("<Empty Value='a>b'/>", 300) + "</Effect>",
         true, {}},
    };
    // Tags inside a comment or CDATA are plain text, and self-closing elements open no level. A
    // '>' inside a quoted attribute value does not end its tag.
    for (const CCase& c : cases) {
        const auto reading = Read(c.text);
        EXPECT_EQ(reading->found, c.found) << c.what;
        EXPECT_EQ(reading->messages, c.messages) << c.what;
        // A refused document leaves the effect unnamed; a document that is read names it E.
        EXPECT_EQ(reading->effect.GetName(), c.found ? "E" : "") << c.what;
    }
}

TEST(EffectReader, MessagesOfOneDocumentAreBounded)
{
    // A damaged pass of 100,000 unknown states, each message listing the whole key table.
    const auto reading = Read(InPass(Repeated("<RenderState State=\"Bogus\" Value=\"1\"/>", 100000) +
                                     "<RenderState State=\"ZENABLE\" Value=\"TRUE\"/>"));
    // After kMaxMessages messages the rest are counted into one closing line. 100,000 errors with
    // 99,900 left out means kMaxMessages is 100 here; the valid ZENABLE adds no message.
    ASSERT_EQ(reading->messages.size(), EffectParser::kMaxMessages + 1);
    const std::string first = reading->messages.front();
    EXPECT_EQ(first.rfind("Error: Find: Bogus; expected: ALPHABLENDENABLE, ALPHAFUNC, ", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 13), "ZWRITEENABLE.") << "the text the reader always gave";
    // The last kept message is still the full text of the first.
    EXPECT_EQ(reading->messages[EffectParser::kMaxMessages - 1], first);
    EXPECT_EQ(reading->messages.back(), "99900 more messages of this document were left out\n");
    ASSERT_EQ(FirstPass(*reading).GetRenderStates().size(), 1u) << "reading went on past the left-out messages";
}
