// Shaders of effect files on the real device: assembly and HLSL code, variants chosen at draw
// time, links, vertex declarations, and what a failing compile or a refusing device costs.
#include "Engine/Effects/Effect.h"
#include "Engine/Effects/EffectParser.h"

#include "GraphicsFixture.h"

#include <d3dx9.h>

namespace {

const char kPositionDeclaration[] =
    "<Declaration><Stream><Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/></Stream></Declaration>";
// The assembly declares the position input and copies it straight to the output position, so
// vertices given in clip coordinates are drawn where they are written.
const char kFlatVertexShader[] = "<Code><![CDATA[vs_2_0\ndcl_position v0\nmov oPos, v0\n]]></Code>";
// With depth testing, culling and lighting off, the quad is drawn whatever its winding and
// whatever the depth buffer holds.
const char kDrawStates[] = "<RenderState State=\"ZENABLE\" Value=\"FALSE\"/><RenderState State=\"CULLMODE\" "
                           "Value=\"NONE\"/><RenderState State=\"LIGHTING\" Value=\"FALSE\"/>";

// The CDATA section keeps the shader source's newlines and characters exactly as written inside
// the XML.
std::string PixelCode(const char* source)
{
    return std::string("<Code><![CDATA[") + source + "]]></Code>";
}

class EffectShaders : public GraphicsFixture {
protected:
    // Unbinds the shaders and the declaration that a pass applied before the base fixture tears
    // down, so nothing set by one test is still bound in the next.
    void TearDown() override
    {
        Real()->SetPixelShader(nullptr);
        Real()->SetVertexShader(nullptr);
        Real()->SetVertexDeclaration(nullptr);
        GraphicsFixture::TearDown();
    }

    // Reads the document; the messages are kept.
    void Read(const std::string& text)
    {
        // A new parser is made on every call and its messages replace the earlier ones, but
        // m_Effect is not cleared, so a test that reads more than once resets it itself.
        EffectParser parser;
        parser.ParseText(text.data(), text.size(), &m_Effect);
        m_Messages = parser.GetMessages();
    }

    // Applies the pass and draws a quad over the whole target; answers the colour in its middle.
    uint32_t Draw(const Pass& pass)
    {
        // Only a position is stored, matching the single Float3 at register 0 of
        // kPositionDeclaration, which gives a 12-byte stride. The four corners at ±1, in strip
        // order, make two triangles that cover the target, and z 0.5 lies inside the depth range.
        struct CVertex {
            float x, y, z;
        } quad[] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}};
        // The grey clear is the colour that any undrawn pixel keeps, which is what the check for a
        // quad moved out of sight expects.
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040, 1.0f, 0);
        Real()->BeginScene();
        pass.Apply();
        Real()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CVertex));
        Real()->EndScene();
        const std::vector<uint32_t> pixels = m_TestDevice.ReadBackBuffer();
        // For a buffer 4 wide and 4 high read row by row, size/2 + width/2 = 8 + 2 = 10, which is
        // row 2, column 2. An empty read-back answers 0.
        return pixels.empty() ? 0 : pixels[pixels.size() / 2 + m_TestDevice.Width() / 2];
    }

    // Every message is followed by a bar, so the output of a failing assertion shows where each
    // message ends. It is empty when there are no messages.
    std::string AllMessages() const
    {
        std::string all;
        for (const std::string& message : m_Messages)
            all += message + "|";
        return all;
    }

    Effect m_Effect;
    std::vector<std::string> m_Messages;
};

// A device that refuses every pixel shader.
class CPixelShaderRefusingDevice : public CForwardingDevice {
public:
    using CForwardingDevice::CForwardingDevice;
    // Every creation fails with out-of-video-memory and leaves the out pointer untouched. The
    // parser's message quotes this code.
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD*, IDirect3DPixelShader9**) override
    {
        return D3DERR_OUTOFVIDEOMEMORY;
    }
};

// A device that reports pixel shaders of another version than the real one.
class CPixelShaderVersionDevice : public CForwardingDevice {
public:
    CPixelShaderVersionDevice(IDirect3DDevice9* device, DWORD version) : CForwardingDevice(device), m_Version(version) {}
    // The real caps are fetched first and only PixelShaderVersion is replaced. The forwarded
    // result is returned unchanged.
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override
    {
        const HRESULT result = CForwardingDevice::GetDeviceCaps(caps);
        caps->PixelShaderVersion = m_Version;
        return result;
    }

private:
    DWORD m_Version;
};

} // namespace

TEST_F(EffectShaders, AssemblyVariantsAreChosenByTheirMatchWhenDrawn)
{
    // Constants without a Register take c0 and c1 in document order, so c0 is Tint and c1 is blue.
    // Of the three pixel codes, the first comes before any Match, the second matches Mode 1 and
    // the third matches Mode 2. The second pass links both named shaders.
    Read(std::string("<Effect><Name>Shaded</Name><Technique><Name>T</Name><Pass>") + kDrawStates +
         "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:Tint\"/>"
         "<PixelShaderConstant Type=\"Float4\" Value=\"(0, 0, 1, 1)\"/>"
         "<VertexShader Name=\"Flat\">" + kPositionDeclaration + kFlatVertexShader + "</VertexShader>"
         "<PixelShader Name=\"Tinted\">" + PixelCode("ps_2_0\nmov oC0, c1\n") +
         "<Match Value=\"Variable:Mode\" Equal=\"1\" Default=\"1\"/>" + PixelCode("ps_2_0\nmov oC0, c0\n") +
         "<Match Value=\"Variable:Mode\" Equal=\"2\"/>" + PixelCode("ps_2_0\nmov oC0, c1\n") + "</PixelShader>"
         "</Pass><Pass>"
         "<VertexShader Link=\"Flat\"/>"
         "<PixelShader Link=\"Tinted\"><Match Value=\"Variable:Mode\" Equal=\"7\"/></PixelShader>"
         "</Pass></Technique></Effect>");
    ASSERT_TRUE(m_Messages.empty()) << AllMessages();
    ASSERT_EQ(m_Effect.GetTechniqueCount(), 1);
    Technique& technique = m_Effect.GetTechnique(0);
    const Pass& first = technique.GetPass(0);
    ASSERT_EQ(first.GetPixelShaders().size(), 3u);
    EXPECT_FALSE(first.GetPixelShaders()[0].matchVariable) << "code before the Match always matches";
    // A Match applies to the code that follows it, so entries 1 and 2 carry the values 1 and 2.
    EXPECT_EQ(first.GetPixelShaders()[1].matchValue, 1);
    EXPECT_EQ(first.GetPixelShaders()[2].matchValue, 2);
    EXPECT_EQ(technique.GetVariable("Mode")->GetInt(), 1) << "the Match's default";

    technique.SetVector("Tint", 1, 0, 0, 1);
    // Entry 0 writes c1 = (0,0,1,1), which is blue, even though Tint is set to red.
    EXPECT_EQ(Draw(first), 0x0000FFu) << "the first variant hides the others";

    // Without the unconditional variant the match decides at each draw.
    Pass conditional;
    // The new pass gets only the two matched entries plus copies of the constants, so c0 still
    // feeds Tint and c1 stays blue.
    conditional.AddPixelShader(first.GetPixelShaders()[1].matchValue, first.GetPixelShaders()[1].matchVariable,
                               first.GetPixelShaders()[1].shader.Get());
    conditional.AddPixelShader(first.GetPixelShaders()[2].matchValue, first.GetPixelShaders()[2].matchVariable,
                               first.GetPixelShaders()[2].shader.Get());
    for (const auto& constant : first.GetPixelShaderConstants())
        conditional.AddPixelShaderConstant(constant.reg, constant.type, constant.variable, constant.elementCount);
    // Mode is still 1, the default, so the variant that writes c0 = Tint = (1,0,0,1) draws red.
    EXPECT_EQ(Draw(conditional), 0xFF0000u);
    technique.SetInt("Mode", 2);
    // The same pass now picks the Mode 2 variant, which writes c1, so the choice is made at each
    // draw and not when the document is read.
    EXPECT_EQ(Draw(conditional), 0x0000FFu);

    // A link reuses the named shaders, under the Match of its own element.
    const Pass& linked = technique.GetPass(1);
    ASSERT_EQ(linked.GetVertexShaders().size(), 1u);
    EXPECT_EQ(linked.GetVertexShaders()[0].shader.Get(), first.GetVertexShaders()[0].shader.Get());
    EXPECT_EQ(linked.GetVertexShaders()[0].declaration.Get(), first.GetVertexShaders()[0].declaration.Get());
    // The linked pass takes its stream use from the linked declaration, which has Position.
    EXPECT_TRUE(linked.UsesStream(kStreamPosition));
    ASSERT_EQ(linked.GetPixelShaders().size(), 1u);
    EXPECT_EQ(linked.GetPixelShaders()[0].shader.Get(), first.GetPixelShaders()[2].shader.Get())
        << "the name stands for the last code read under it";
    // The link's own Match (7) takes the place of the one the code had under the original name.
    EXPECT_EQ(linked.GetPixelShaders()[0].matchValue, 7);
}

TEST_F(EffectShaders, HlslCodeSeesThePassConstantsByName)
{
    // Neither HLSL source declares Offset or Tint; the pass constants supply them by name. The
    // pixel code gives only a lowercase Type, with no Profile or Entry, and it still has to
    // compile, as the empty message list checks.
    Read(std::string("<Effect><Name>Hlsl</Name><Technique><Name>T</Name><Pass>") + kDrawStates +
         "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:Offset\"/>"
         "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:Tint\"/>"
         "<VertexShader>" + kPositionDeclaration +
         "<Code Type=\"HLSL\" Profile=\"vs_2_0\" Entry=\"VSMain\"><![CDATA["
         "float4 VSMain(float4 p : POSITION) : POSITION { return p + Offset; }]]></Code></VertexShader>"
         "<PixelShader><Code Type=\"hlsl\"><![CDATA[float4 main() : COLOR { return Tint; }]]></Code></PixelShader>"
         "</Pass></Technique></Effect>");
    ASSERT_TRUE(m_Messages.empty()) << AllMessages();
    ASSERT_EQ(m_Effect.GetTechniqueCount(), 1);
    Technique& technique = m_Effect.GetTechnique(0);
    // With a zero offset the quad stays where it was and draws Tint, which is green.
    technique.SetVector("Tint", 0, 1, 0, 1);
    technique.SetVector("Offset", 0, 0, 0, 0);
    // Wine's compiler places the constants a shader uses from c0 on, whatever their register()
    // says, so the constants here stand at c0; the preamble test checks the declared registers.
    EXPECT_EQ(Draw(technique.GetPass(0)), 0x00FF00u);
    // Adding 3 to x moves the corners from -1..1 to 2..4, beyond the clip edge at 1, so only the
    // grey clear is left.
    technique.SetVector("Offset", 3, 0, 0, 0);
    EXPECT_EQ(Draw(technique.GetPass(0)), 0x404040u) << "the quad moved out of sight";
}

TEST_F(EffectShaders, CodeThatDoesNotCompileCostsOnlyItsVariant)
{
    // Each pass element holds two codes, one failing and one not. The vertex shader's first code
    // uses the unknown instruction movx on its second line, and its second code is the flat
    // shader. Neither pixel HLSL code produces a shader.
    Read(std::string("<Effect><Name>Broken</Name><Technique><Name>T</Name><Pass>") +
         "<VertexShader>" + kPositionDeclaration +
         "<Code><![CDATA[vs_2_0\nmovx oPos, v0\n]]></Code>" + kFlatVertexShader + "</VertexShader>"
         "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:Tint\"/>"
         "<PixelShader><Code Type=\"HLSL\"><![CDATA[float4 main() : COLOR { return dot(Tint, Tint); }]]></Code>"
         "<Code Type=\"HLSL\"><![CDATA[float4 main() : COLOR { return Tint }]]></Code></PixelShader>"
         "</Pass></Technique></Effect>");
    ASSERT_EQ(m_Effect.GetTechniqueCount(), 1);
    const Pass& pass = m_Effect.GetTechnique(0).GetPass(0);
    // The failed vertex variant is dropped and the flat one is kept.
    EXPECT_EQ(pass.GetVertexShaders().size(), 1u);
    EXPECT_TRUE(pass.GetPixelShaders().empty())
        << "an HLSL compile that answers success with an error in its report made no shader";
    // There is one message per failed code: one for the vertex shader and two for the pixel
    // shader.
    ASSERT_EQ(m_Messages.size(), 3u) << AllMessages();
    EXPECT_EQ(m_Messages[0].rfind("Error in vertex shader: ", 0), 0u) << m_Messages[0];
    EXPECT_NE(m_Messages[0].find("Line 2"), std::string::npos) << "the assembler's own report: " << m_Messages[0];
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(m_Messages[size_t(i)].rfind("Error in pixel shader: \n", 0), 0u) << m_Messages[size_t(i)];
        // The message is longer than its prefix and newlines alone, so the compiler's report text
        // is present.
        EXPECT_GT(m_Messages[size_t(i)].size(), std::string("Error in pixel shader: \n\n").size())
            << "the compiler's report is shown";
    }
}

TEST_F(EffectShaders, ShadersTheDeviceRefusesDropTheirTechnique)
{
    // The first technique has no Declaration, the second has a pixel shader the refusing device
    // turns down, and the third only links to the vertex shader named in the second.
    const std::string document =
        std::string("<Effect><Name>Refused</Name>") +
        "<Technique><Name>NoDeclarationYet</Name><Pass><VertexShader>" + kFlatVertexShader +
        "</VertexShader></Pass></Technique>"
        "<Technique><Name>PixelRefused</Name><Pass><VertexShader Name=\"VS\">" + kPositionDeclaration +
        kFlatVertexShader + "</VertexShader><PixelShader>" + PixelCode("ps_2_0\nmov oC0, c0\n") +
        "</PixelShader></Pass></Technique>"
        "<Technique><Name>Linked</Name><Pass><VertexShader Link=\"VS\"/></Pass></Technique></Effect>";
    CPixelShaderRefusingDevice refusing(Real());
    m_Manager->SetDevice(&refusing);
    Read(document);
    m_Manager->SetDevice(&m_Device);

    EXPECT_EQ(m_Messages, (std::vector<std::string>{
                              "Effect Refused: Failed to create vertex declaration: D3DERR_INVALIDCALL\n",
                              "Effect Refused: Failed to create pixel shader: D3DERR_OUTOFVIDEOMEMORY\n"}));
    // Both techniques that failed are removed, and only Linked is left.
    ASSERT_EQ(m_Effect.GetTechniqueCount(), 1);
    EXPECT_EQ(m_Effect.GetTechnique(0).GetName(), "Linked");
    EXPECT_EQ(m_Effect.GetTechnique(0).GetPass(0).GetVertexShaders().size(), 1u)
        << "shaders named in a dropped technique stay linkable";
}

TEST_F(EffectShaders, DeclarationsLayStreamsOutInDocumentOrder)
{
    // The registers are numbered 7, 1, 2, 3, yet the elements come out in document order. Offsets
    // add up by type size: Float3 takes 12 bytes, so 0, 12, 24; Float2 takes 8, so 32. Type and
    // semantics names are matched whatever their case. The second TexCoord, in stream 1, gets
    // usage index 1.
    Read(std::string("<Effect><Name>Streams</Name><Technique><Name>T</Name><Pass><VertexShader>") +
         "<Declaration><Stream>"
         "<Register Number=\"7\" Type=\"Float3\" Semantics=\"Position\"/>"
         "<Register Number=\"1\" Type=\"float3\" Semantics=\"normal\"/>"
         "<Register Number=\"2\" Type=\"Float2\" Semantics=\"TexCoord\"/>"
         "<Register Number=\"3\" Type=\"Color\" Semantics=\"Tangent\"/></Stream>"
         "<Stream><Register Number=\"4\" Type=\"Float2\" Semantics=\"TexCoord\"/></Stream></Declaration>" +
         kFlatVertexShader + "</VertexShader></Pass>"
         "<Pass><VertexShader><Declaration><Stream><Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/>"
         "<Register Number=\"1\" Type=\"Float2\" Semantics=\"Texcoord\"/></Stream></Declaration>" +
         kFlatVertexShader + "</VertexShader></Pass></Technique></Effect>");
    ASSERT_TRUE(m_Messages.empty()) << AllMessages();
    const Technique& technique = m_Effect.GetTechnique(0);
    const Pass& pass = technique.GetPass(0);
    ASSERT_EQ(pass.GetVertexShaders().size(), 1u);

    // The declaration also returns its D3DDECL_END terminator, hence the extra slot. count is the
    // capacity going in and the number returned coming out.
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
    UINT count = MAXD3DDECLLENGTH + 1;
    ASSERT_EQ(pass.GetVertexShaders()[0].declaration->GetDeclaration(elements, &count), D3D_OK);
    struct CElement {
        WORD stream, offset;
        BYTE type, usage, usageIndex;
        bool operator==(const CElement& o) const
        {
            return stream == o.stream && offset == o.offset && type == o.type && usage == o.usage &&
                   usageIndex == o.usageIndex;
        }
    };
    std::vector<CElement> read;
    // The last element is the terminator and is not compared.
    for (UINT i = 0; i + 1 < count; ++i)
        read.push_back({elements[i].Stream, elements[i].Offset, elements[i].Type, elements[i].Usage,
                        elements[i].UsageIndex});
    EXPECT_EQ(read, (std::vector<CElement>{{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
                                           {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
                                           {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
                                           {0, 32, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TANGENT, 0},
                                           {1, 0, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1}}));
    EXPECT_TRUE(pass.UsesStream(kStreamTexCoord));
    // A Tangent semantic in any pass makes the technique need tangents.
    EXPECT_TRUE(technique.NeedsTangents());

    // "Texcoord" is a usage, but not the name of the texture-coordinate stream.
    const Pass& second = technique.GetPass(1);
    EXPECT_TRUE(second.UsesStream(kStreamPosition));
    EXPECT_FALSE(second.UsesStream(kStreamTexCoord));
}

TEST_F(EffectShaders, ConstantsPastTheDevicesRegistersDropTheirTechnique)
{
    D3DCAPS9 caps = {};
    ASSERT_EQ(Real()->GetDeviceCaps(&caps), D3D_OK);
    ASSERT_GE(caps.PixelShaderVersion, D3DPS_VERSION(3, 0)) << "pixel shaders 3.0 have 224 constant registers";
    const int vertex = int(caps.MaxVertexShaderConst);
    const std::string past = std::string(" are past the device's ");
    auto vertexMessage = [&](long long first, long long last) {
        return "Effect Registers: VertexShaderConstant registers " + std::to_string(first) + " to " +
               std::to_string(last) + past + std::to_string(vertex) + "\n";
    };
    // Messages give the first and last register taken, inclusive, and then the device's register
    // count.
    auto pixelMessage = [&](long long first, long long last, int registers = 224) {
        return "Effect Registers: PixelShaderConstant registers " + std::to_string(first) + " to " +
               std::to_string(last) + past + std::to_string(registers) + "\n";
    };
    struct CCase {
        std::string constants;
        std::vector<std::string> messages; // none: the constant fits and the technique stays
        DWORD pixelShaderVersion = 0;      // what a stand-in device reports; 0: the real device
    } cases[] = {
        {"<VertexShaderConstant Register=\"300\" Type=\"Float4\" Value=\"Variable:A\"/>", {vertexMessage(300, 300)}},
        {"<VertexShaderConstant Register=\"0x7FFFFFFF\" Type=\"Float4\" Value=\"(1,2,3,4)\"/>",
         {vertexMessage(0x7FFFFFFF, 0x7FFFFFFF)}},
        {"<VertexShaderConstant Register=\"-2\" Type=\"Float4\" Value=\"Variable:A\"/>", {vertexMessage(-2, -2)}},
        {"<VertexShaderConstant Register=\"0\" Type=\"Matrix\" ArraySize=\"256\" Value=\"Variable:A\"/>",
         {vertexMessage(0, 1023)}},
        {"<VertexShaderConstant Register=\"" + std::to_string(vertex) + "\" Type=\"Float4\" Value=\"Variable:A\"/>",
         {vertexMessage(vertex, vertex)}},
        {"<VertexShaderConstant Register=\"" + std::to_string(vertex - 1) + "\" Type=\"Float4\" Value=\"Variable:A\"/>",
         {}},
        {"<PixelShaderConstant Register=\"224\" Type=\"Float4\" Value=\"Variable:A\"/>", {pixelMessage(224, 224)}},
        {"<PixelShaderConstant Register=\"220\" Type=\"Float4\" Value=\"Variable:A\"/>"
         "<PixelShaderConstant Type=\"Matrix\" Value=\"Variable:B\"/>",
         {pixelMessage(221, 224)}},
        {"<PixelShaderConstant Register=\"220\" Type=\"Matrix\" Value=\"Variable:B\"/>", {}},
        // Pixel shaders 2.0 have 32 constant registers.
        {"<PixelShaderConstant Register=\"31\" Type=\"Float4\" Value=\"Variable:A\"/>", {}, D3DPS_VERSION(2, 0)},
        {"<PixelShaderConstant Register=\"32\" Type=\"Float4\" Value=\"Variable:A\"/>", {pixelMessage(32, 32, 32)},
         D3DPS_VERSION(2, 0)},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.constants);
        // Read does not clear the effect, so each case starts from an empty one.
        m_Effect = Effect();
        CPixelShaderVersionDevice standIn(Real(), c.pixelShaderVersion);
        if (c.pixelShaderVersion)
            m_Manager->SetDevice(&standIn);
        Read("<Effect><Name>Registers</Name><Technique><Name>Refused</Name><Pass>" + c.constants +
             "</Pass></Technique><Technique><Name>Kept</Name><Pass/></Technique></Effect>");
        m_Manager->SetDevice(&m_Device);
        EXPECT_EQ(m_Messages, c.messages);
        // Only the technique holding the constants is dropped. The empty Kept technique always
        // survives and stays last.
        ASSERT_EQ(m_Effect.GetTechniqueCount(), c.messages.empty() ? 2 : 1);
        EXPECT_EQ(m_Effect.GetTechnique(m_Effect.GetTechniqueCount() - 1).GetName(), "Kept");
    }
}
