/*
 * Batches strings drawn with a BitmapFont into one indexed draw of textured screen-space quads.
 * AddText and AddTextAligned queue entries and count their characters. EnsureBuilt sizes the
 * managed vertex and index buffers to that count, and BuildVertices lays out one quad per defined
 * glyph with scale, kerning and clipping applied. Draw builds on demand, saves device states, sets
 * blending and texture stages, draws every quad at once and restores the states. Clear empties the
 * queue and marks the batch for rebuilding.
 */
#include "Engine/Graphics/BitmapFont.h"

#include "Engine/Graphics/DeviceStateManager.h"

#include <climits>
#include <cmath>

namespace {

// Pretransformed vertex: screen position with rhw, diffuse colour and one texture coordinate pair,
// 16 + 4 + 8 bytes.
struct CGlyphVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(CGlyphVertex) == 28, "glyph vertices are 28 bytes");

constexpr int kVerticesPerQuad = 4;
constexpr int kIndicesPerQuad = 6;
// Marks a clip rectangle that was never set.
constexpr int kUnset = INT_MIN;

// Which side of a rectangle a point lies on: 8 left, 4 right, plus 2 above, 1 below.
int Outcode(float x, float y, float left, float top, float right, float bottom)
{
    int code = x < left ? 8 : (x > right ? 4 : 0);
    code += y < top ? 2 : (y > bottom ? 1 : 0);
    return code;
}

} // namespace

CachedText::CachedText()
    : m_ClipRect{kUnset, kUnset, kUnset, kUnset}, m_InnerRect{kUnset, kUnset, kUnset, kUnset}
{
}

CachedText::~CachedText() = default;

int CachedText::AddText(const std::string& text, float x, float y, const float colour[4], float scale)
{
    // Positions snap to half-pixel values: x 10.7 becomes 10.5, and x -0.2 becomes -0.5.
    CEntry entry{text, std::floor(x) + 0.5f, std::floor(y) + 0.5f, {colour[0], colour[1], colour[2], colour[3]}, scale};
    m_Entries.push_back(std::move(entry));
    m_CharacterCount += int(text.size());
    // The returned width is truncated to an int.
    return int(GetTextWidth(text.c_str(), scale));
}

void CachedText::AddTextAligned(const char* text, float x, float y, float alignX, float alignY, const float colour[4],
                                float scale)
{
    const float lineHeight = m_Font ? float(m_Font->GetLineHeight()) : 0.0f;
    // Alignment is a fraction of the text's size: alignX 0.5 on a string 100 pixels wide moves it
    // 50 pixels left, which centres it on x.
    AddText(text, x - GetTextWidth(text, scale) * alignX, y - lineHeight * scale * alignY, colour, scale);
}

float CachedText::GetTextWidth(const char* text, float scale) const
{
    if (!m_Font || !text)
        return 0.0f;
    float width = 0.0f;
    for (const char* c = text; *c; ++c) {
        const BitmapFont::Glyph& glyph = m_Font->GetGlyph(*c);
        if (!glyph.defined)
            continue;
        int kern = 0;
        // Kerning comes from this glyph's table for the next character, even when that character
        // has no glyph.
        if (c[1]) {
            auto pair = glyph.kerning.find(uint8_t(c[1]));
            if (pair != glyph.kerning.end())
                kern = pair->second;
        }
        // Example: advance 8, kerning -1 and scale 2 add 14.
        width += float(kern + glyph.xAdvance) * scale;
    }
    return width;
}

void CachedText::Clear()
{
    m_Entries.clear();
    m_CharacterCount = 0;
    // The buffers are kept, and the next Draw rebuilds the vertices.
    m_Built = false;
}

void CachedText::SetClipRect(int left, int top, int right, int bottom)
{
    m_ClipRect = {left, right, top, bottom};
}

void CachedText::SetInnerClipRect(int left, int top, int right, int bottom)
{
    m_InnerRect = {left, right, top, bottom};
}

void CachedText::CreateBuffers(int capacity)
{
    m_StateManager = DeviceStateManager::GetInstance();
    m_Device = m_StateManager->GetDevice();
    // Capacity counts quads, one per character: 10 gives 40 vertices of 28 bytes (1120 bytes) and
    // 60 16-bit indices (120 bytes).
    capacity = std::max(capacity, 0);
    m_Capacity = capacity;
    m_VertexCount = kVerticesPerQuad * capacity;
    m_IndexCount = kIndicesPerQuad * capacity;
    // New buffers hold no quads: the batch is built again before it is drawn.
    m_Built = false;
    m_QuadCount = 0;
    m_VertexBuffer.reset();
    m_IndexBuffer.reset();
    if (capacity == 0)
        return;
    const unsigned vertexBytes = unsigned(capacity) * kVerticesPerQuad * sizeof(CGlyphVertex);
    const unsigned indexBytes = unsigned(capacity) * kIndicesPerQuad * sizeof(uint16_t);
    // Both buffers are dedicated, so each has its own record in its pool. The vertex buffer is
    // dynamic, so each upload rewrites it whole.
    m_VertexBuffer = CVertexBufferManager::GetInstance()->CreateManagedBuffer(
        vertexBytes, kVertexFvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "CachedText");
    m_IndexBuffer = CIndexBufferManager::GetInstance()->CreateManagedBuffer(indexBytes, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                                           D3DPOOL_DEFAULT, true, "CachedText");
    RefillIndices();
}

void CachedText::SetCapacity(int capacity)
{
    CreateBuffers(capacity);
}

void CachedText::RefillIndices()
{
    if (!m_IndexBuffer)
        return;
    uint16_t* indices = reinterpret_cast<uint16_t*>(m_IndexBuffer->GetData(true));
    // Each quad uses the indices first, +1, +2, +2, +3, first, so quad 1 gives 4, 5, 6, 6, 7, 4:
    // two triangles over its four corners.
    const int quads = std::min(m_IndexCount / kIndicesPerQuad, kMaxGlyphs);
    for (int q = 0; q < quads; ++q) {
        const uint16_t first = uint16_t(kVerticesPerQuad * q);
        const uint16_t pattern[kIndicesPerQuad] = {first, uint16_t(first + 1), uint16_t(first + 2),
                                                   uint16_t(first + 2), uint16_t(first + 3), first};
        std::copy(pattern, pattern + kIndicesPerQuad, indices + kIndicesPerQuad * q);
    }
}

void CachedText::EnsureBuilt()
{
    // The character count is an upper bound on the quad count, since undefined or clipped glyphs
    // add none. Growing the buffers adds kExtraCapacity spare quads.
    if (!m_VertexBuffer || m_CharacterCount > m_Capacity)
        CreateBuffers(m_CharacterCount + kExtraCapacity);
    BuildVertices();
    m_Built = true;
}

bool CachedText::IsQuadVisible(const float corners[4][2]) const
{
    // With no clip rectangle set, every quad is drawn.
    if (m_ClipRect.left == kUnset)
        return true;
    int codes[4];
    for (int i = 0; i < 4; ++i)
        codes[i] = Outcode(corners[i][0], corners[i][1], float(m_ClipRect.left), float(m_ClipRect.top),
                           float(m_ClipRect.right), float(m_ClipRect.bottom));
    // When all four corners lie in the same region, the quad is wholly inside only if that region
    // is 0.
    if (codes[0] == codes[1] && codes[1] == codes[2] && codes[2] == codes[3])
        return codes[0] == 0;
    // A quad that straddles the clip edge is kept only if it lies wholly inside the inner
    // rectangle. With the inner rectangle unset, every such quad is dropped, because any
    // coordinate above INT_MIN lies right of its right edge.
    for (int i = 0; i < 4; ++i)
        if (Outcode(corners[i][0], corners[i][1], float(m_InnerRect.left), float(m_InnerRect.top),
                    float(m_InnerRect.right), float(m_InnerRect.bottom)) != 0)
            return false;
    return true;
}

void CachedText::BuildVertices()
{
    if (!m_VertexBuffer || !m_Font)
        return;
    CGlyphVertex* vertices = reinterpret_cast<CGlyphVertex*>(m_VertexBuffer->GetData(true));
    if (!vertices)
        return;
    // Never more quads than the buffers hold or 16-bit indices can address.
    const int maxQuads = std::min(m_Capacity, kMaxGlyphs);
    int quad = 0;
    for (const CEntry& entry : m_Entries) {
        const float s = entry.scale;
        const D3DCOLOR colour = ColourFromFloats(entry.colour[0], entry.colour[1], entry.colour[2], entry.colour[3]);
        float pen = 0.0f;
        uint8_t previous = 0;
        for (char c : entry.text) {
            const BitmapFont::Glyph& glyph = m_Font->GetGlyph(c);
            if (!glyph.defined)
                continue;
            // Glyphs past the cap are dropped, and each later entry also stops at its first
            // defined glyph.
            if (quad == maxQuads)
                break;
            float kern = 0.0f;
            // Kerning uses the table of the previous defined glyph, which resets at the start of
            // each entry.
            if (previous) {
                const auto& previousKerning = m_Font->GetGlyph(char(previous)).kerning;
                auto pair = previousKerning.find(uint8_t(c));
                if (pair != previousKerning.end())
                    kern = float(pair->second);
            }
            previous = uint8_t(c);
            // Example: scale 2, pen 10, xOffset 1 and kerning -1 put the left edge 20 pixels right
            // of the entry's x.
            const float x0 = entry.x + s * (pen + glyph.xOffset + kern);
            const float y0 = entry.y + s * glyph.yOffset;
            const float x1 = x0 + s * glyph.width, y1 = y0 + s * glyph.height;
            const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
            CGlyphVertex* v = vertices + kVerticesPerQuad * quad;
            for (int i = 0; i < kVerticesPerQuad; ++i)
                v[i] = {corners[i][0], corners[i][1], 0.0f, 1.0f, colour, glyph.corners[i].u, glyph.corners[i].v};
            pen += kern + glyph.xAdvance;
            if (IsQuadVisible(corners))
                ++quad;
        }
    }
    m_QuadCount = quad;
}

void CachedText::SetDrawStates()
{
    DeviceStateManager& m = *m_StateManager;
    // Colour and alpha are the texture modulated by the vertex colour and blended by source alpha,
    // and stages 1 and 2 are disabled.
    m.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    m.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    m.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    m.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    m.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    const DWORD filter = m_LinearFiltering ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    m.SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    m.SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    m.SetSamplerState(0, D3DSAMP_MIPFILTER, filter);
    for (DWORD stage = 1; stage <= 2; ++stage) {
        m.SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        m.SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    m.SetRenderState(D3DRS_LIGHTING, FALSE);
    m.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    m.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m.SetRenderState(D3DRS_FOGENABLE, FALSE);
    m.SetRenderState(D3DRS_COLORVERTEX, TRUE);
}

void CachedText::Draw()
{
    if (m_CharacterCount == 0 || !m_Font || !DeviceStateManager::GetInstance()->GetDevice())
        return;
    if (!m_Built)
        EnsureBuilt();
    if (!m_Device || !m_VertexBuffer || !m_IndexBuffer)
        return;

    // States are pushed first so that the caller's device state comes back after drawing.
    m_StateManager->PushStates();
    SetDrawStates();
    m_Device->SetTexture(0, m_Font->GetTexture());
    m_Device->SetTexture(1, nullptr);
    m_Device->SetTexture(2, nullptr);
    IDirect3DVertexBuffer9* vertexBuffer = m_VertexBuffer->GetBuffer();
    const UINT vertexOffset = m_VertexBuffer->GetOffset();
    IDirect3DIndexBuffer9* indexBuffer = m_IndexBuffer->GetBuffer();
    // The index buffer offset is in bytes, so dividing by the 2-byte element size gives the start
    // index: 120 / 2 = 60.
    const UINT startIndex = m_IndexBuffer->GetOffset() / m_IndexBuffer->GetElementSize();
    if (vertexBuffer && indexBuffer && m_QuadCount > 0) {
        // The vertex offset is applied as a stream offset, so a base vertex of 0 matches the
        // indices, which count from 0 within this batch.
        m_Device->SetStreamSource(0, vertexBuffer, vertexOffset, sizeof(CGlyphVertex));
        m_Device->SetIndices(indexBuffer);
        m_Device->SetFVF(kVertexFvf);
        m_Device->SetVertexShader(nullptr);
        m_Device->SetPixelShader(nullptr);
        m_Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kVerticesPerQuad * m_QuadCount, startIndex,
                                       2 * m_QuadCount);
    }
    m_StateManager->PopStates();
}
