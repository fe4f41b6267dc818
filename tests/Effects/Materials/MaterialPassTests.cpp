// Techniques and passes on the device: the pass count, omni lighting with its ambient pass set
// and one pass set per light enabled for the object drawn (depth writes and bias read back, the
// picture adding up every light once), plain techniques, selection by name, tangents, and a
// material without effect.
#include "MaterialTestSupport.h"

#include <cstring>

namespace {

using MaterialPasses = MaterialFixture;

// Declares a single float3 position in register 0, the only input of the flat vertex shader.
const char kPositionDeclaration[] =
    "<Declaration><Stream><Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/></Stream></Declaration>";

// A full-target quad in a colour: the given pixel shader constant, or a literal.
std::string FlatPass(const std::string& colour, bool additive)
{
    // With additive passes blended One/One, each pass's colour adds onto the target, so the middle
    // pixel is the sum of every pass drawn. Otherwise blending is off.
    const std::string blend = additive ? "<RenderState State=\"ALPHABLENDENABLE\" Value=\"TRUE\"/>"
                                         "<RenderState State=\"SRCBLEND\" Value=\"One\"/>"
                                         "<RenderState State=\"DESTBLEND\" Value=\"One\"/>"
                                       : "<RenderState State=\"ALPHABLENDENABLE\" Value=\"FALSE\"/>";
    // Depth test and lighting are off. The colour goes into pixel shader constant c0, the vertex
    // shader passes positions through unchanged, and the pixel shader outputs c0.
    return blend + "<RenderState State=\"ZENABLE\" Value=\"FALSE\"/><RenderState State=\"LIGHTING\" Value=\"FALSE\"/>" +
           "<PixelShaderConstant Type=\"Float4\" Value=\"" + colour + "\"/>" + "<VertexShader>" + kPositionDeclaration +
           "<Code><![CDATA[vs_2_0\ndcl_position v0\nmov oPos, v0\n]]></Code></VertexShader>"
           "<PixelShader><Code><![CDATA[ps_2_0\nmov oC0, c0\n]]></Code></PixelShader>";
}

DWORD Bits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// What one pass left on the device, and which light it drew.
struct CPassRecord {
    DWORD zWrite;
    DWORD depthBias;
    // Light passes take this from the LightPosition variable after the pass is applied. Ambient
    // passes leave it at 0.
    float lightX; // the x of "LightPosition"; 0 for the ambient pass
    bool operator==(const CPassRecord& o) const
    {
        return zWrite == o.zWrite && depthBias == o.depthBias && lightX == o.lightX;
    }
};

std::ostream& operator<<(std::ostream& out, const CPassRecord& r)
{
    return out << "{z " << r.zWrite << ", bias " << r.depthBias << ", light " << r.lightX << "}";
}

class MaterialPassesOnDevice : public MaterialFixture {
protected:
    // Loads five point lights into the device slots. Each light's x of 10 × (slot + 1) tells which
    // light a pass read, so slot 0 reads 10 and slot 4 reads 50.
    void SetUp() override
    {
        MaterialFixture::SetUp();
        // Omni passes read the lights of the device's slots: five lights, x = 10 × (slot + 1).
        for (DWORD slot = 0; slot < 5; ++slot) {
            D3DLIGHT9 light = {};
            light.Type = D3DLIGHT_POINT;
            light.Range = 100;
            light.Position = D3DXVECTOR3(10.0f * float(slot + 1), 0, 0);
            // Slot 0 adds 0.25 red per pass, which over two passes is 0.5 red, or about 0x80 on
            // the target.
            light.Diffuse = kColours[slot];
            light.Attenuation0 = 1;
            DeviceStateManager::GetInstance()->SetLight(slot, light);
        }
    }

    void TearDown() override
    {
        // Clears the shaders and declaration left by the passes from the real device before the
        // fixture tears down.
        Real()->SetPixelShader(nullptr);
        Real()->SetVertexShader(nullptr);
        Real()->SetVertexDeclaration(nullptr);
        MaterialFixture::TearDown();
    }

    IDirect3DDevice9* Real() const { return m_TestDevice.Device(); }

    void EnableSlots(std::initializer_list<DWORD> slots)
    {
        DeviceStateManager* states = DeviceStateManager::GetInstance();
        // Disables every slot first, so lights from an earlier case do not carry into the next.
        for (DWORD slot = 0; slot < DeviceStateManager::kLightCount; ++slot)
            states->LightEnable(slot, FALSE);
        for (DWORD slot : slots)
            states->LightEnable(slot, TRUE);
    }

    // Draws every pass as the mesh does (one state scope per pass) over a black target;
    // records each pass and answers the colour in the middle.
    uint32_t Draw(Material& material, std::vector<CPassRecord>& records)
    {
        struct CVertex {
            float x, y, z;
        } quad[] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}};
        DeviceStateManager* states = DeviceStateManager::GetInstance();
        // The target starts black, so the read-back colour comes only from the passes.
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        Real()->BeginScene();
        const int passes = material.GetPassCount();
        for (int pass = 0; pass < passes; ++pass) {
            // Each pass runs inside its own push and pop of device states, so every pass starts
            // again from the object's states.
            states->PushStates();
            EXPECT_EQ(material.ApplyPass(&m_Device, pass), S_OK);
            CPassRecord record = {};
            Real()->GetRenderState(D3DRS_ZWRITEENABLE, &record.zWrite);
            Real()->GetRenderState(D3DRS_DEPTHBIAS, &record.depthBias);
            // Passes at or past the ambient technique's pass count are light passes. Only they
            // record the light's x.
            if (pass >= material.GetAmbientTechnique()->GetPassCount())
                record.lightX = material.GetTechnique()->GetVariable("LightPosition")->GetVector()[0];
            records.push_back(record);
            Real()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CVertex));
            states->PopStates();
        }
        Real()->EndScene();
        const std::vector<uint32_t> pixels = m_TestDevice.ReadBackBuffer();
        // pixels.size()/2 is the start of the middle row for an even height, and adding Width()/2
        // reaches the centre. An empty read-back gives 0, and the mask drops alpha.
        return pixels.empty() ? 0 : pixels[pixels.size() / 2 + m_TestDevice.Width() / 2] & 0xFFFFFF;
    }

    // Each light adds a quarter of one channel per pass (so half over its two passes).
    static constexpr D3DCOLORVALUE kColours[5] = {
        {0.25f, 0, 0, 1}, {0, 0.25f, 0, 1}, {0, 0, 0.25f, 1}, {0.125f, 0, 0, 1}, {0, 0.125f, 0, 1}};
};

} // namespace

// The ambient effect draws a 0.125 grey. The omni effect draws two additive passes per enabled
// light, in the light's diffuse colour.
TEST_F(MaterialPassesOnDevice, OmniMaterialsDrawEachEnabledLightOnce)
{
    WriteEffect("ambient.xml",
                EffectText("AmbientFlat", Condition({}), TechniqueText("Ambient", {FlatPass("(0.125, 0.125, 0.125, 1)", false)})));
    const std::string lit = FlatPass("Variable:LightMaterialDiffuse", true);
    WriteEffect("omni.xml", EffectText("OmniFlat", Condition({}), TechniqueText("OmniPass", {lit, lit})));
    Material material;
    material.SetEffectPattern("Omni.*");
    material.SetAmbientEffectPattern("Ambient.*");
    // Light passes are expected to carry this bias, stored as its float bits.
    SetMultipassDepthBias(0.002f);
    const DWORD bias = Bits(0.002f);
    // The object's own states, which omni passes replace.
    DeviceStateManager::GetInstance()->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // The object asks for no depth writes and a bias of 0.5. The omni passes are expected to
    // override both: the ambient pass writes depth with no bias, and every light pass writes no
    // depth and uses the multipass bias.
    DeviceStateManager::GetInstance()->SetRenderState(D3DRS_DEPTHBIAS, Bits(0.5f));

    struct CCase {
        const char* what;
        std::initializer_list<DWORD> slots;
        std::vector<CPassRecord> passes;
        uint32_t colour;
    } cases[] = {
        {"three lights",
         {0, 1, 2},
         {{TRUE, 0, 0}, {FALSE, bias, 10}, {FALSE, bias, 10}, {FALSE, bias, 20}, {FALSE, bias, 20},
          {FALSE, bias, 30}, {FALSE, bias, 30}},
         0xA0A0A0},
        {"slots 1 and 4", {1, 4}, {{TRUE, 0, 0}, {FALSE, bias, 20}, {FALSE, bias, 20}, {FALSE, bias, 50}, {FALSE, bias, 50}},
         0x20E020},
        {"one light", {2}, {{TRUE, 0, 0}, {FALSE, bias, 30}, {FALSE, bias, 30}}, 0x2020A0},
        {"no light", {}, {{TRUE, 0, 0}}, 0x202020},
        {"three lights again",
         {0, 3, 4},
         {{TRUE, 0, 0}, {FALSE, bias, 10}, {FALSE, bias, 10}, {FALSE, bias, 40}, {FALSE, bias, 40},
          {FALSE, bias, 50}, {FALSE, bias, 50}},
         0xE06020},
    };
    CLogWatch log;
    for (const CCase& c : cases) {
        EnableSlots(c.slots);
        std::vector<CPassRecord> records;
        const uint32_t colour = Draw(material, records);
        EXPECT_EQ(records, c.passes) << c.what;
        EXPECT_TRUE(NearColour(colour, c.colour, 3)) << c.what << ": " << std::hex << colour;
    }
    EXPECT_TRUE(material.IsOmni());
    // None of the cases may log a failure.
    EXPECT_EQ(log.Text().find("FAILED"), std::string::npos) << log.Text();
    // Puts the multipass bias back to 0.001 after the cases.
    SetMultipassDepthBias(0.001f);
}

TEST_F(MaterialPassesOnDevice, PlainTechniquesLeaveDepthStatesToTheObject)
{
    WriteEffect("three.xml", EffectText("BasicThree", Condition({}),
                                        TechniqueText("Three", {FlatPass("(0.25, 0, 0, 1)", true),
                                                                FlatPass("(0, 0.25, 0, 1)", true),
                                                                FlatPass("(0, 0, 0.25, 1)", true)})));
    Material material;
    EnableSlots({0, 1});
    DeviceStateManager* states = DeviceStateManager::GetInstance();
    states->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    states->SetRenderState(D3DRS_DEPTHBIAS, Bits(0.5f));
    // Three additive passes of 0.25, one per channel, give 0.25 × 255 ≈ 0x40 in each channel.
    EXPECT_EQ(material.GetPassCount(), 3);
    std::vector<CPassRecord> records;
    struct CVertex {
        float x, y, z;
    } quad[] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}};
    Real()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    Real()->BeginScene();
    for (int pass = 0; pass < 3; ++pass) {
        states->PushStates();
        ASSERT_EQ(material.ApplyPass(&m_Device, pass), S_OK);
        DWORD zWrite = 0, bias = 0, cull = 0;
        Real()->GetRenderState(D3DRS_ZWRITEENABLE, &zWrite);
        Real()->GetRenderState(D3DRS_DEPTHBIAS, &bias);
        Real()->GetRenderState(D3DRS_CULLMODE, &cull);
        // A technique that is not omni leaves depth writes and bias exactly as the object set
        // them.
        EXPECT_EQ(zWrite, DWORD(FALSE)) << pass;
        EXPECT_EQ(bias, Bits(0.5f)) << pass;
        EXPECT_EQ(cull, DWORD(D3DCULL_NONE)) << "the default material is two-sided";
        Real()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CVertex));
        states->PopStates();
    }
    Real()->EndScene();
    const std::vector<uint32_t> pixels = m_TestDevice.ReadBackBuffer();
    ASSERT_FALSE(pixels.empty());
    EXPECT_TRUE(NearColour(pixels[pixels.size() / 2 + m_TestDevice.Width() / 2] & 0xFFFFFF, 0x404040, 3));
    EXPECT_FALSE(material.IsOmni());

    // One-sided materials cull counter-clockwise faces and set their alpha reference.
    ScenePack::Material message = SceneMaterial("OneSided", {});
    // A material that is not two-sided is expected to cull counter-clockwise faces, and its alpha
    // reference reaches the device.
    message.set_twosided(false);
    message.set_alpharef(77);
    Material oneSided(message, m_Images, m_Cache);
    ASSERT_EQ(oneSided.ApplyPass(&m_Device, 0), S_OK);
    DWORD cull = 0, alphaRef = 0;
    Real()->GetRenderState(D3DRS_CULLMODE, &cull);
    Real()->GetRenderState(D3DRS_ALPHAREF, &alphaRef);
    EXPECT_EQ(cull, DWORD(D3DCULL_CCW));
    EXPECT_EQ(alphaRef, 77u);
}

TEST_F(MaterialPassesOnDevice, OmniSetByHandDrawsThePlainTechniqueOncePerLight)
{
    const std::string lit = FlatPass("Variable:LightMaterialDiffuse", true);
    WriteEffect("lit.xml", EffectText("BasicLit", Condition({}), TechniqueText("Lit", {lit, lit})));
    Material material;
    EnableSlots({1, 4});
    EXPECT_EQ(material.GetPassCount(), 2);
    EXPECT_FALSE(material.IsOmni());

    // Setting omni by hand turns the plain technique's passes into per-light passes.
    EXPECT_TRUE(material.GetEffectState().SetOmni());
    EXPECT_TRUE(material.IsOmni());
    SetMultipassDepthBias(0.002f);
    const DWORD bias = Bits(0.002f);
    std::vector<CPassRecord> records;
    // There is no ambient technique here, so every pass records its light's x.
    const uint32_t colour = Draw(material, records);
    // No ambient passes: the first light pass writes depth, each light's values reach its passes.
    EXPECT_EQ(records, (std::vector<CPassRecord>{{TRUE, 0, 20}, {FALSE, bias, 20}, {FALSE, bias, 50}, {FALSE, bias, 50}}));
    EXPECT_TRUE(NearColour(colour, 0x00BF00, 3)) << std::hex << colour;
    SetMultipassDepthBias(0.001f);

    // The next selection follows the technique's name again.
    material.SetEffectPattern("Basic.*");
    // Setting the pattern selects again, so omni is dropped and the two plain passes come back.
    EXPECT_EQ(material.GetPassCount(), 2);
    EXPECT_FALSE(material.IsOmni());
}

// Calls made directly on the effect state change nothing until Reselect runs. After a reselect,
// the state is not ready, is flagged newly selected and has no technique name until it is set up
// again.
TEST_F(MaterialPasses, ReselectChoosesForThePatternAndMapsOfNow)
{
    WriteEffect("one.xml", EffectText("BasicOne", Condition({}), TechniqueText("One", {""})));
    WriteEffect("two.xml", EffectText("OtherTwo", Condition({}), TechniqueText("Two", {"", ""})));
    WriteEffect("diffuse.xml", EffectText("OtherDiffuse", Condition({"Diffuse"}), TechniqueText("Three", {"", "", ""})));
    Material material;
    ASSERT_TRUE(material.GetTechnique());
    MaterialEffect& state = material.GetEffectState();
    ASSERT_TRUE(state.IsReady());
    // The name must be gone after the next reselect, so GetTechniqueName is expected to be empty.
    ASSERT_TRUE(material.SelectTechnique("One")) << "a name the reselection must forget";

    struct CCase {
        const char* pattern;
        bool diffuse;
        const char* effect;
        const char* technique;
        int passes;
    } cases[] = {
        {"Other.*", false, "OtherTwo", "Two", 2},
        {"Other.*", true, "OtherDiffuse", "Three", 3},
        {"Basic.*", false, "BasicOne", "One", 1},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.effect);
        // Through the state alone: the material is not told, so only the reselection changes anything.
        state.SetEffectPattern(c.pattern);
        state.SetMapPresent(kMapKindDiffuse, c.diffuse);
        state.Reselect();
        EXPECT_EQ(state.GetEffect().GetName(), c.effect);
        // A reselect clears readiness and the technique name, so SetupTechnique must run before
        // the passes can be counted.
        EXPECT_FALSE(state.IsReady());
        EXPECT_TRUE(state.IsNewlySelected());
        EXPECT_EQ(state.GetTechniqueName(), "");
        ASSERT_EQ(state.SetupTechnique(), S_OK);
        ASSERT_TRUE(state.GetTechnique());
        EXPECT_EQ(state.GetTechnique()->GetName(), c.technique);
        EXPECT_EQ(state.GetPassCount(), c.passes);
    }

    // A pattern nothing matches keeps the effect the state had, not ready until set up again.
    CLogWatch log;
    state.SetEffectPattern("Missing.*");
    state.Reselect();
    // The effect kept is the one from the last case. The state stays unready and a failure is
    // logged.
    EXPECT_EQ(state.GetEffect().GetName(), "BasicOne");
    EXPECT_FALSE(state.IsReady());
    EXPECT_NE(log.Text().find("FAILED to find suitable effect \"Missing.*\""), std::string::npos) << log.Text();
}

TEST_F(MaterialPasses, TechniquesSelectedByNameLastUntilTheNextUpdate)
{
    WriteEffect("two.xml", EffectText("BasicTwo", Condition({}),
                                      TechniqueText("First", {""}) + TechniqueText("Second", {"", ""})));
    Material material;
    ASSERT_TRUE(material.GetTechnique());
    EXPECT_EQ(material.GetTechnique()->GetName(), "First");
    EXPECT_TRUE(material.SelectTechnique("Second"));
    // Selecting the technique already in use, or a name the effect lacks, returns false and leaves
    // the selection unchanged.
    EXPECT_FALSE(material.SelectTechnique("Second")) << "already selected";
    EXPECT_FALSE(material.SelectTechnique("Third"));
    EXPECT_EQ(material.GetTechnique()->GetName(), "Second");
    EXPECT_EQ(material.GetPassCount(), 2);

    material.SetEffectPattern("Basic.*");
    // A new pattern sets up again, which takes the first technique and clears the remembered name.
    EXPECT_EQ(material.GetTechnique()->GetName(), "First") << "every set-up takes the first technique";
    EXPECT_EQ(material.GetEffectState().GetTechniqueName(), "");
    EXPECT_TRUE(material.SelectTechnique("Second"));
}

TEST_F(MaterialPasses, TangentsAreAskedOfTheStateTheMaterialHas)
{
    WriteEffect("bump.xml", EffectText("BasicBump", Condition({}),
                                       TechniqueText("T", {"<VertexShader><Declaration><Stream>"
                                                           "<Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/>"
                                                           "<Register Number=\"1\" Type=\"Float3\" Semantics=\"Tangent\"/>"
                                                           "</Stream></Declaration><Code><![CDATA[vs_2_0\n"
                                                           "dcl_position v0\nmov oPos, v0\n]]></Code></VertexShader>"})));
    Material material;
    // With no technique set up yet, tangents are not needed and the material is dirty.
    // GetTechnique sets up the technique, whose declaration has a Tangent register.
    EXPECT_FALSE(material.NeedsTangents()) << "not drawn yet: no technique";
    EXPECT_TRUE(material.IsDirty());
    ASSERT_TRUE(material.GetTechnique());
    EXPECT_TRUE(material.NeedsTangents());
}

TEST_F(MaterialPasses, WithoutEffectOrTechniqueNothingIsDrawn)
{
    WriteEffect("empty.xml", EffectText("BasicEmpty", Condition({}), ""));
    CLogWatch log;
    Material empty;
    EXPECT_EQ(empty.GetPassCount(), 0);
    // An effect with no technique gives zero passes and E_FAIL, and logs one line naming the
    // effect.
    EXPECT_EQ(empty.ApplyPass(&m_Device, 0), E_FAIL);
    EXPECT_EQ(log.Text(), "Can't find valid technique in selected effect BasicEmpty\n");

    // The effect state on its own falls back to the untextured diffuse colour and names the
    // object drawn once.
    struct CObject : IDrawnObject {
        std::string GetInformationName() const override { return "Teapot01"; }
    } teapot;
    // The failure message names the object being drawn, taken from here.
    SetCurrentDrawnObject(&teapot);
    Material lost;
    lost.SetEffectPattern("Glass.*");
    // Counting passes makes the state select, and the Glass pattern matches no effect.
    lost.GetPassCount();
    CLogWatch passLog;
    lost.GetEffectState().ApplyPass(0);
    // A second pass adds nothing to the log, so the failure is reported only once.
    lost.GetEffectState().ApplyPass(0);
    EXPECT_EQ(passLog.Text(), "Teapot01: FAILED to find suitable effect \"Glass.*\" with maps:\n");
    DWORD colourOp = 0, colourArg = 0, stage1 = 0;
    m_TestDevice.Device()->GetTextureStageState(0, D3DTSS_COLOROP, &colourOp);
    m_TestDevice.Device()->GetTextureStageState(0, D3DTSS_COLORARG1, &colourArg);
    m_TestDevice.Device()->GetTextureStageState(1, D3DTSS_COLOROP, &stage1);
    // The fallback draws stage 0 with the diffuse colour alone and disables stage 1.
    EXPECT_EQ(colourOp, DWORD(D3DTOP_SELECTARG1));
    EXPECT_EQ(colourArg, DWORD(D3DTA_DIFFUSE));
    EXPECT_EQ(stage1, DWORD(D3DTOP_DISABLE));
}
