/*
 * Checks that Pass, Technique and Effect put their bindings onto a real Direct3D 9 device: render,
 * stage and sampler states, textures, transforms, shader variants and shader constants. SetUp
 * assembles two pixel shaders and one vertex shader, and makes a position-only vertex declaration
 * and a 4 × 4 texture, asserting that all of them exist. Each test builds passes in code and calls
 * Apply or ApplyPass. It then reads the device back through Real(), or counts device calls through
 * m_Device after ResetCounts. States set through m_Manager go through its cache, and TearDown
 * unbinds textures and shaders before the base fixture tears down.
 */
#include "Engine/Effects/Effect.h"

#include "GraphicsFixture.h"
#include "LogWatch.h"

#include <d3dx9.h>

#include <cstring>
#include <functional>

namespace {

// Render states such as D3DRS_FOGSTART take a float as its raw bits in a DWORD. memcpy copies the
// bit pattern without going through a pointer cast.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Fills the matrix row by row from _11: Sequence(1) gives _11 = 1 through _44 = 16, so a swapped
// or missed element shows in a comparison.
D3DMATRIX Sequence(float start)
{
    D3DMATRIX m;
    for (int i = 0; i < 16; ++i)
        (&m._11)[i] = start + float(i);
    return m;
}

// The variable is shared, so a pass that holds it sees every later SetInt on the next Apply.
EffectVariablePtr IntVariable(const char* name, int value)
{
    auto variable = std::make_shared<EffectVariable>(name, "Test");
    variable->SetInt(value);
    return variable;
}

EffectVariablePtr VectorVariable(const char* name, float x, float y, float z, float w)
{
    auto variable = std::make_shared<EffectVariable>(name, "Test");
    variable->SetVector(x, y, z, w);
    return variable;
}

// Declared only; the two specialisations below assemble pixel or vertex shader text. If assembly
// fails, the holder stays empty, which SetUp's assert catches.
template <class Shader>
CComHolder<Shader> Assemble(IDirect3DDevice9* device, const char* source);

template <>
CComHolder<IDirect3DPixelShader9> Assemble(IDirect3DDevice9* device, const char* source)
{
    CComHolder<ID3DXBuffer> code;
    CComHolder<IDirect3DPixelShader9> shader;
    if (SUCCEEDED(D3DXAssembleShader(source, UINT(std::strlen(source)), nullptr, nullptr, 0, code.Receive(), nullptr)))
        device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader.Receive());
    return shader;
}

template <>
CComHolder<IDirect3DVertexShader9> Assemble(IDirect3DDevice9* device, const char* source)
{
    CComHolder<ID3DXBuffer> code;
    CComHolder<IDirect3DVertexShader9> shader;
    if (SUCCEEDED(D3DXAssembleShader(source, UINT(std::strlen(source)), nullptr, nullptr, 0, code.Receive(), nullptr)))
        device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader.Receive());
    return shader;
}

// The first pixel shader outputs constant c0, so the colour comes from what the pass uploads. The
// second writes its own opaque black, and the vertex shader passes positions through unchanged.
const char kColourPixelShader[] = "ps_2_0\nmov oC0, c0\n";
const char kOtherPixelShader[] = "ps_2_0\ndef c1, 0, 0, 0, 1\nmov oC0, c1\n";
const char kPositionVertexShader[] = "vs_2_0\ndcl_position v0\nmov oPos, v0\n";

class PassApplication : public GraphicsFixture {
protected:
    void SetUp() override
    {
        GraphicsFixture::SetUp();
        m_ColourShader = Assemble<IDirect3DPixelShader9>(Real(), kColourPixelShader);
        m_OtherShader = Assemble<IDirect3DPixelShader9>(Real(), kOtherPixelShader);
        m_VertexShader = Assemble<IDirect3DVertexShader9>(Real(), kPositionVertexShader);
        // One FLOAT4 position per vertex, matching the 4-float vertices of the quad in
        // ChosenVariantDraws.
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        Real()->CreateVertexDeclaration(elements, m_Declaration.Receive());
        Real()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, m_Texture.Receive(), nullptr);
        ASSERT_TRUE(m_ColourShader && m_OtherShader && m_VertexShader && m_Declaration && m_Texture);
    }

    void TearDown() override
    {
        // Unbinds all 8 stages and both shaders, so nothing this test created stays bound on the
        // device.
        for (DWORD stage = 0; stage < 8; ++stage)
            Real()->SetTexture(stage, nullptr);
        Real()->SetPixelShader(nullptr);
        Real()->SetVertexShader(nullptr);
        GraphicsFixture::TearDown();
    }

    // Every stage modulates and holds the test texture, so a stage the pass ends shows.
    void FillStages()
    {
        for (DWORD stage = 0; stage < 8; ++stage) {
            m_Manager->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
            m_Manager->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            Real()->SetTexture(stage, m_Texture.Get());
        }
    }

    // Reads the device itself, not m_Manager's cache, so the checks see what actually reached the
    // device.
    DWORD DeviceStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const
    {
        DWORD value = 0;
        Real()->GetTextureStageState(stage, type, &value);
        return value;
    }

    // The raw pointer is only compared against m_Texture, which the fixture keeps alive.
    IDirect3DBaseTexture9* DeviceTexture(DWORD stage) const
    {
        CComHolder<IDirect3DBaseTexture9> texture;
        Real()->GetTexture(stage, texture.Receive());
        return texture.Get();
    }

    std::array<float, 4> PixelConstant(UINT reg) const
    {
        std::array<float, 4> value = {};
        Real()->GetPixelShaderConstantF(reg, value.data(), 1);
        return value;
    }

    CComHolder<IDirect3DPixelShader9> DevicePixelShader() const
    {
        CComHolder<IDirect3DPixelShader9> shader;
        Real()->GetPixelShader(shader.Receive());
        return shader;
    }

    CComHolder<IDirect3DPixelShader9> m_ColourShader, m_OtherShader;
    CComHolder<IDirect3DVertexShader9> m_VertexShader;
    CComHolder<IDirect3DVertexDeclaration9> m_Declaration;
    CComHolder<IDirect3DTexture9> m_Texture;
};

} // namespace

TEST_F(PassApplication, EveryKindOfBindingReachesTheDevice)
{
    auto cull = IntVariable("Cull", D3DCULL_NONE);
    auto texture = std::make_shared<EffectVariable>("DiffuseTexture", "Test");
    texture->SetTexture(m_Texture.Get());
    auto transform = std::make_shared<EffectVariable>("TextureMatrix", "Test");
    transform->SetMatrix(Sequence(1));

    Pass pass;
    pass.AddRenderState(D3DRS_ZENABLE, FALSE, nullptr);
    pass.AddRenderState(D3DRS_TEXTUREFACTOR, 0xFF808080, nullptr);
    pass.AddRenderState(D3DRS_FOGSTART, FloatBits(0.25f), nullptr);
    // The literal 0 is paired with the variable cull, and the expectations read D3DCULL_NONE from
    // that variable, not the literal.
    pass.AddRenderState(D3DRS_CULLMODE, 0, cull);
    pass.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X, nullptr);
    pass.AddTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION, nullptr);
    pass.AddSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP, nullptr);
    pass.AddSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR, nullptr);
    pass.AddTexture(2, texture);
    pass.AddTransform(D3DTS_TEXTURE0, transform);

    // Opens a state scope, so PopStates below can put back the states the pass changes.
    m_Manager->PushStates();
    pass.Apply();
    struct CRead {
        const char* what;
        std::function<DWORD()> read;
        DWORD expected;
    } reads[] = {
        {"ZENABLE", [&] { DWORD v; Real()->GetRenderState(D3DRS_ZENABLE, &v); return v; }, FALSE},
        {"TEXTUREFACTOR", [&] { DWORD v; Real()->GetRenderState(D3DRS_TEXTUREFACTOR, &v); return v; }, 0xFF808080},
        {"FOGSTART", [&] { DWORD v; Real()->GetRenderState(D3DRS_FOGSTART, &v); return v; }, FloatBits(0.25f)},
        {"CULLMODE", [&] { DWORD v; Real()->GetRenderState(D3DRS_CULLMODE, &v); return v; }, D3DCULL_NONE},
        {"stage 0 COLOROP", [&] { return DeviceStageState(0, D3DTSS_COLOROP); }, D3DTOP_MODULATE2X},
        {"stage 1 TEXCOORDINDEX", [&] { return DeviceStageState(1, D3DTSS_TEXCOORDINDEX); },
         D3DTSS_TCI_CAMERASPACEPOSITION},
        {"sampler 1 ADDRESSU", [&] { DWORD v; Real()->GetSamplerState(1, D3DSAMP_ADDRESSU, &v); return v; },
         D3DTADDRESS_CLAMP},
        {"sampler 1 MAGFILTER", [&] { DWORD v; Real()->GetSamplerState(1, D3DSAMP_MAGFILTER, &v); return v; },
         D3DTEXF_LINEAR},
        {"stage 3 COLOROP", [&] { return DeviceStageState(3, D3DTSS_COLOROP); }, D3DTOP_DISABLE},
        {"stage 3 ALPHAOP", [&] { return DeviceStageState(3, D3DTSS_ALPHAOP); }, D3DTOP_DISABLE},
    };
    for (const CRead& r : reads)
        EXPECT_EQ(r.read(), r.expected) << r.what;
    EXPECT_EQ(DeviceTexture(2), m_Texture.Get());
    D3DMATRIX matrix;
    Real()->GetTransform(D3DTS_TEXTURE0, &matrix);
    EXPECT_EQ(std::memcmp(&matrix, &transform->GetMatrix(), sizeof matrix), 0);
    EXPECT_EQ(m_Manager->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE)) << "states go through the cache";

    // A closing scope puts the states back; textures are not part of it.
    m_Manager->PopStates();
    DWORD zenable = 0;
    Real()->GetRenderState(D3DRS_ZENABLE, &zenable);
    // D3DZB_TRUE is the value ZENABLE had before the scope, restored by PopStates.
    EXPECT_EQ(zenable, DWORD(D3DZB_TRUE));
    EXPECT_EQ(DeviceStageState(0, D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE));
    EXPECT_EQ(DeviceTexture(2), m_Texture.Get());

    // Same pass, new variable value: Apply reads variables each time rather than keeping what it
    // read the first time.
    cull->SetInt(D3DCULL_CW);
    pass.Apply();
    EXPECT_EQ(m_Manager->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CW)) << "values are read at each apply";
}

TEST_F(PassApplication, StageAfterTheLastOneUsedEndsTheCascade)
{
    struct CCase {
        const char* what;
        std::function<void(Pass&)> build;
        // The disabled stage is one past the highest stage used by a stage state, sampler or
        // texture. The stages used are 0 and 2 give 3, none gives 0, and 4 and 1 give 5. Sampler 7
        // is the last of 8 stages, so no stage is ended (-1).
        int ended; // -1: none
    } cases[] = {
        {"stage state on 0, texture on 2",
         [](Pass& p) { p.AddTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0, nullptr), p.AddTexture(2, nullptr); }, 3},
        {"render states only", [](Pass& p) { p.AddRenderState(D3DRS_LIGHTING, FALSE, nullptr); }, 0},
        {"sampler 4 and stage 1",
         [](Pass& p) {
             p.AddSamplerState(4, D3DSAMP_MIPFILTER, D3DTEXF_POINT, nullptr);
             p.AddTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1, nullptr);
         },
         5},
        {"sampler 7", [](Pass& p) { p.AddSamplerState(7, D3DSAMP_MINFILTER, D3DTEXF_LINEAR, nullptr); }, -1},
    };
    for (const CCase& c : cases) {
        Pass pass;
        c.build(pass);
        // Every stage is refilled before each apply, so only what this pass changes differs from
        // modulate and the test texture.
        FillStages();
        pass.Apply();
        for (int stage = 0; stage < 8; ++stage) {
            const bool ended = stage == c.ended;
            // A stage is emptied of its texture if it is the ended stage, or if it is stage 2 in
            // the case that binds a null texture there.
            const bool emptied = ended || (stage == 2 && !pass.GetTextures().empty());
            EXPECT_EQ(DeviceStageState(DWORD(stage), D3DTSS_COLOROP), DWORD(ended ? D3DTOP_DISABLE : D3DTOP_MODULATE))
                << c.what << ", stage " << stage;
            EXPECT_EQ(DeviceStageState(DWORD(stage), D3DTSS_ALPHAOP), DWORD(ended ? D3DTOP_DISABLE : D3DTOP_SELECTARG1))
                << c.what << ", stage " << stage;
            EXPECT_EQ(DeviceTexture(DWORD(stage)), emptied ? nullptr : m_Texture.Get()) << c.what << ", stage " << stage;
        }
    }
}

TEST_F(PassApplication, PixelShaderIsTheFirstVariantThatMatches)
{
    auto chooser = IntVariable("Chooser", 0);
    struct CCase {
        const char* what;
        bool defaultLast;
        int chooser;
        // AddPixelShader's first argument is compared with the variable's value, and a null
        // variable matches any value. With defaultLast the second variant is that catch-all;
        // otherwise it needs Chooser == 2.
        int chosen; // 0 colour shader, 1 other shader, -1 none
    } cases[] = {
        {"match", true, 1, 0},
        {"default catches the rest", true, 2, 1},
        {"second condition", false, 2, 1},
        {"nothing matches", false, 3, -1},
    };
    for (const CCase& c : cases) {
        Pass pass;
        pass.AddPixelShader(1, chooser, m_ColourShader.Get());
        pass.AddPixelShader(2, c.defaultLast ? nullptr : chooser, m_OtherShader.Get());
        pass.AddPixelShaderConstantValue(5, SCTFloat4, *VectorVariable("", 1, 2, 3, 4));
        chooser->SetInt(c.chooser);
        // The device starts on the other shader with register 5 zeroed, so choosing none shows as
        // a null shader and an untouched constant.
        Real()->SetPixelShader(m_OtherShader.Get());
        Real()->SetPixelShaderConstantF(5, std::array<float, 4>{}.data(), 1);
        m_Device.ResetCounts();

        pass.Apply();
        IDirect3DPixelShader9* expected[] = {nullptr, m_ColourShader.Get(), m_OtherShader.Get()};
        EXPECT_EQ(DevicePixelShader().Get(), expected[c.chosen + 1]) << c.what;
        // Constants are uploaded only when a shader variant was chosen: one call, or none at all.
        EXPECT_EQ(m_Device.Calls(CForwardingDevice::kSetPixelShaderConstantF), c.chosen < 0 ? 0u : 1u) << c.what;
        EXPECT_EQ(PixelConstant(5), (c.chosen < 0 ? std::array<float, 4>{} : std::array<float, 4>{1, 2, 3, 4}))
            << c.what;
    }
}

TEST_F(PassApplication, VertexShaderVariantResetsTextureCoordinates)
{
    auto sentinel = Assemble<IDirect3DVertexShader9>(Real(), "vs_1_1\ndcl_position v0\nmov oPos, v0\n");
    // A vs_1_1 shader set straight on the device marks whether the pass touches the vertex shader.
    Real()->SetVertexShader(sentinel.Get());
    // Non-default stage states that the shaded pass is expected to reset.
    m_Manager->SetTextureStageState(3, D3DTSS_TEXCOORDINDEX, 5);
    m_Manager->SetTextureStageState(6, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    m_Device.ResetCounts();

    Pass fixed;
    fixed.AddVertexShaderConstantValue(0, SCTFloat4, *VectorVariable("", 1, 1, 1, 1));
    fixed.Apply();
    CComHolder<IDirect3DVertexShader9> current;
    Real()->GetVertexShader(current.Receive());
    EXPECT_EQ(current.Get(), sentinel.Get()) << "a pass without vertex shader keeps the device's";
    EXPECT_EQ(DeviceStageState(3, D3DTSS_TEXCOORDINDEX), 5u);
    // Without a vertex shader, the pass uploads no vertex constants and sets no declaration.
    EXPECT_EQ(m_Device.Calls(CForwardingDevice::kSetVertexShaderConstantF), 0u);
    EXPECT_EQ(m_Device.Calls(CForwardingDevice::kSetVertexDeclaration), 0u);

    Pass shaded;
    shaded.AddVertexShader(0, nullptr, m_VertexShader.Get(), m_Declaration.Get());
    shaded.Apply();
    Real()->GetVertexShader(current.Receive());
    EXPECT_EQ(current.Get(), m_VertexShader.Get());
    CComHolder<IDirect3DVertexDeclaration9> declaration;
    Real()->GetVertexDeclaration(declaration.Receive());
    EXPECT_EQ(declaration.Get(), m_Declaration.Get());
    // Choosing a vertex shader resets each of the 8 stages: texture coordinate index equal to the
    // stage number and transforms disabled.
    for (DWORD stage = 0; stage < 8; ++stage) {
        EXPECT_EQ(DeviceStageState(stage, D3DTSS_TEXCOORDINDEX), stage);
        EXPECT_EQ(DeviceStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS), DWORD(D3DTTFF_DISABLE));
    }
}

TEST_F(PassApplication, ConstantsUploadByTypeAndSkipWhatIsNotPublished)
{
    static float data[12 * 4];
    // data holds 1 to 48, enough for 12 registers of four floats.
    for (int i = 0; i < 48; ++i)
        data[i] = float(i + 1);
    struct CCase {
        const char* what;
        int type;
        std::function<void(EffectVariable&)> set;
        // Registers written, each 4 floats: a Float4 is 1, a Matrix 4, a MatrixArray of 3 is 12, 6
        // rows of 4x3 are 6, a Float4Array of 2 is 2. A null data pointer or an unknown type
        // uploads nothing.
        unsigned registers; // 0: nothing uploaded
    } cases[] = {
        {"Float4", SCTFloat4, [](EffectVariable& v) { v.SetVector(1, 2, 3, 4); }, 1},
        {"Matrix", SCTMatrix, [](EffectVariable& v) { v.SetMatrix(Sequence(1)); }, 4},
        {"MatrixArray of 3", SCTMatrixArray, [](EffectVariable& v) { v.SetMatrixArray(data, 3); }, 12},
        {"MatrixArray of 0", SCTMatrixArray, [](EffectVariable& v) { v.SetMatrixArray(data, 0); }, 0},
        {"MatrixArray4x3 of 6 rows", SCTMatrixArray4x3, [](EffectVariable& v) { v.SetVectorArray(data, 6); }, 6},
        {"Float4Array of 2", SCTFloat4Array, [](EffectVariable& v) { v.SetVectorArray(data, 2); }, 2},
        {"Float4Array before its data", SCTFloat4Array, [](EffectVariable& v) { v.SetVectorArray(nullptr, 3); }, 0},
        {"MatrixArray before its data", SCTMatrixArray, [](EffectVariable& v) { v.SetMatrixArray(nullptr, 2); }, 0},
        {"unknown type", 9, [](EffectVariable& v) { v.SetVector(1, 2, 3, 4); }, 0},
    };
    const UINT reg = 8;
    for (const CCase& c : cases) {
        auto variable = std::make_shared<EffectVariable>("Values", "Test");
        variable->SetCapacity(12);
        c.set(*variable);
        Pass pass;
        // A pixel shader is bound, so the pass has a chosen variant and uploads its constants.
        pass.AddPixelShader(0, nullptr, m_ColourShader.Get());
        pass.AddPixelShaderConstant(int(reg), ShaderConstantType(c.type), variable, 3);
        // Every register is preset to -1, so a register past the uploaded count must still read
        // -1.
        std::vector<float> before(12 * 4, -1.0f);
        Real()->SetPixelShaderConstantF(reg, before.data(), 12);
        m_Device.ResetCounts();

        pass.Apply();
        EXPECT_EQ(m_Device.Calls(CForwardingDevice::kSetPixelShaderConstantF), c.registers ? 1u : 0u) << c.what;
        std::vector<float> after(12 * 4);
        Real()->GetPixelShaderConstantF(reg, after.data(), 12);
        // The expected source is the variable's vector or matrix for those two types, and the
        // shared data array for every array type.
        const float* expected = c.type == SCTFloat4    ? variable->GetVector().data()
                                : c.type == SCTMatrix ? &variable->GetMatrix()._11
                                                      : data;
        for (unsigned i = 0; i < 12 * 4; ++i)
            ASSERT_EQ(after[i], i < c.registers * 4 ? expected[i] : -1.0f) << c.what << ", float " << i;
    }
}

TEST_F(PassApplication, TechniqueVariablesReachEveryPassAndEveryCopyHasItsOwn)
{
    Technique technique;
    for (int index = 0; index < 2; ++index) {
        // Each pass binds the technique's one "Colour" variable to pixel register 0.
        technique.DeclareVariable("Colour", index, {});
        Pass pass;
        pass.AddPixelShader(0, nullptr, m_ColourShader.Get());
        pass.AddPixelShaderConstant(0, SCTFloat4, technique.GetVariable("Colour"), 1);
        technique.AddPass(pass);
    }
    technique.SetVector("Colour", 1, 0, 0, 1);
    // The copy gets its own variables: green set on the copy and blue set later on the original
    // don't reach each other, as the loop below checks for both passes.
    Technique copy = technique;
    copy.SetVector("Colour", 0, 1, 0, 1);
    technique.SetVector("Colour", 0, 0, 1, 1);

    const std::array<float, 4> blue = {0, 0, 1, 1}, green = {0, 1, 0, 1};
    for (int index = 0; index < 2; ++index) {
        technique.ApplyPass(index);
        EXPECT_EQ(PixelConstant(0), blue) << "pass " << index;
        copy.ApplyPass(index);
        EXPECT_EQ(PixelConstant(0), green) << "copy, pass " << index;
    }
}

TEST_F(PassApplication, PassIndexOutsideTheTechniqueAppliesNothing)
{
    Technique technique;
    Pass pass;
    pass.AddRenderState(D3DRS_FOGENABLE, TRUE, nullptr);
    technique.AddPass(pass);
    int before = 0;
    technique.SetBeforePass([&before](Technique&) { ++before; });
    // A one-pass technique: -1 and 1 both fall outside it.
    for (int index : {-1, 1}) {
        m_Device.ResetCounts();
        technique.ApplyPass(index);
        EXPECT_EQ(m_Device.Calls(CForwardingDevice::kSetRenderState), 0u) << index;
        EXPECT_EQ(m_Device.Calls(CForwardingDevice::kSetTexture), 0u) << index;
        EXPECT_EQ(m_Device.Calls(CForwardingDevice::kSetPixelShader), 0u) << index;
    }
    // The before-pass callback still runs once per call, even though the index applies nothing.
    EXPECT_EQ(before, 2);
}

TEST_F(PassApplication, ChosenVariantDraws)
{
    auto chooser = IntVariable("Chooser", 1);
    auto colour = VectorVariable("Colour", 0, 1, 0, 1);
    Pass pass;
    pass.AddRenderState(D3DRS_ZENABLE, FALSE, nullptr);
    pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_NONE, nullptr);
    pass.AddPixelShader(1, chooser, m_ColourShader.Get());
    // Value 0 with a null variable is the fallback after the Chooser == 1 variant.
    pass.AddPixelShader(0, nullptr, m_OtherShader.Get());
    pass.AddPixelShaderConstant(0, SCTFloat4, colour, 1);
    pass.AddVertexShader(0, nullptr, m_VertexShader.Get(), m_Declaration.Get());
    // Four vertices covering clip space from -1 to 1 at depth 0.5, so the strip fills the whole
    // target.
    const float quad[] = {-1, -1, 0.5f, 1, -1, 1, 0.5f, 1, 1, -1, 0.5f, 1, 1, 1, 0.5f, 1};

    const uint32_t green = 0x00FF00, black = 0x000000;
    // Choice 1 runs the colour shader with the green constant. Choice 2 falls to the other
    // shader's black.
    for (auto [choice, expected] : {std::pair{1, green}, std::pair{2, black}}) {
        chooser->SetInt(choice);
        // A magenta clear, so a pixel the draw missed differs from both expected colours.
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 255), 1.0f, 0);
        Real()->BeginScene();
        pass.Apply();
        Real()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(float) * 4);
        Real()->EndScene();
        const std::vector<uint32_t> pixels = m_TestDevice.ReadBackBuffer();
        ASSERT_FALSE(pixels.empty());
        // size / 2 + Width / 2 is the middle of the buffer, and pixel 0 is a corner, so the quad
        // must cover both.
        EXPECT_EQ(pixels[pixels.size() / 2 + m_TestDevice.Width() / 2], expected) << "choice " << choice;
        EXPECT_EQ(pixels[0], expected) << "choice " << choice;
    }
}

TEST_F(PassApplication, FirstTechniqueThatValidates)
{
    CComHolder<IDirect3DSurface9> smallDepth;
    // The test expects a depth-tested pass to fail validation while this 16 × 16 surface is bound.
    ASSERT_EQ(Real()->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                smallDepth.Receive(), nullptr),
              D3D_OK);
    CComHolder<IDirect3DSurface9> depth;
    Real()->GetDepthStencilSurface(depth.Receive());
    Real()->SetDepthStencilSurface(smallDepth.Get());

    Technique depthTested, depthOff;
    depthTested.SetName("Depth");
    depthOff.SetName("NoDepth");
    Pass testing, off;
    testing.AddRenderState(D3DRS_ZENABLE, TRUE, nullptr);
    off.AddRenderState(D3DRS_ZENABLE, FALSE, nullptr);
    off.AddRenderState(D3DRS_ZWRITEENABLE, FALSE, nullptr);
    // The Depth technique's first pass validates and its second does not, so the whole technique
    // must fail.
    depthTested.AddPass(off);
    depthTested.AddPass(testing);
    depthOff.AddPass(off);

    Effect effect;
    effect.SetName("Validated");
    effect.AddTechnique(depthTested);
    effect.AddTechnique(depthOff);
    m_Manager->SetRenderState(D3DRS_ZENABLE, TRUE);
    Technique* found = effect.FindValidTechnique();
    // Depth fails at its second pass, so NoDepth, the second technique, is chosen.
    EXPECT_EQ(found, &effect.GetTechnique(1));
    DWORD zenable = 0;
    Real()->GetRenderState(D3DRS_ZENABLE, &zenable);
    EXPECT_EQ(zenable, DWORD(TRUE)) << "validation leaves the states as they were";

    Effect invalid;
    invalid.SetName("Invalid");
    invalid.AddTechnique(depthTested);
    CLogWatch log;
    Technique* fallback = invalid.FindValidTechnique();
    EXPECT_EQ(log.Text(), "Error: Can't find valid technique in effect Invalid\n");
    // When no technique validates, an error is logged and the technique returned has no passes.
    EXPECT_EQ(fallback->GetPassCount(), 0);

    Effect empty;
    empty.AddTechnique(Technique());
    // A technique without passes validates, so it is found at index 0.
    EXPECT_EQ(empty.FindValidTechnique(), &empty.GetTechnique(0));
    // Puts the original depth surface back for the tests that follow.
    Real()->SetDepthStencilSurface(depth.Get());
}
