/*
 * Draws a four-corner quad from caller-supplied vertices with fixed-function state. Buffers come
 * from the vertex and index buffer managers. Bind copies the corners in and sets the stream,
 * indices and FVF, and Draw then issues two triangles, so Bind must come before each Draw.
 */
#include "Engine/Graphics/ScreenQuad.h"

#include "Engine/Graphics/DeviceStateManager.h"

#include <cstdint>
#include <cstring>

CScreenQuad::CScreenQuad(DWORD fvf, UINT stride, const char* name) : m_Fvf(fvf), m_Stride(stride), m_Name(name)
{
    CreateBuffers();
}

void CScreenQuad::CreateBuffers()
{
    m_Vertices = CVertexBufferManager::GetInstance()->CreateManagedBuffer(
        4 * m_Stride, m_Fvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, m_Name.c_str());
    m_Indices = CIndexBufferManager::GetInstance()->CreateManagedBuffer(
        6 * sizeof(uint16_t), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, m_Name.c_str());
    // Triangles 0-1-2 and 1-3-2 share the 1-2 edge, so corners 0 and 3 are opposite each other.
    const uint16_t pattern[6] = {0, 1, 2, 1, 3, 2};
    std::memcpy(m_Indices->GetData(true), pattern, sizeof(pattern));
}

bool CScreenQuad::Bind(IDirect3DDevice9* device, const void* corners)
{
    // If either buffer is no longer placed by its manager, both are made again, which also
    // rewrites the index pattern.
    if (!m_Vertices->IsPlaced() || !m_Indices->IsPlaced())
        CreateBuffers();
    std::memcpy(m_Vertices->GetData(true), corners, 4 * m_Stride);
    IDirect3DVertexBuffer9* vertexBuffer = m_Vertices->GetBuffer();
    IDirect3DIndexBuffer9* indexBuffer = m_Indices->GetBuffer();
    if (!vertexBuffer || !indexBuffer)
        return false;
    device->SetStreamSource(0, vertexBuffer, m_Vertices->GetOffset(), m_Stride);
    device->SetIndices(indexBuffer);
    device->SetVertexShader(nullptr);
    device->SetFVF(m_Fvf);
    return true;
}

void CScreenQuad::Draw(IDirect3DDevice9* device)
{
    // The offset is in bytes; with 2-byte indices, an offset of 12 starts at index 6.
    const UINT startIndex = m_Indices->GetOffset() / m_Indices->GetElementSize();
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, startIndex, 2);
}

void SetScreenQuadStates(DeviceStateManager& states, bool alphaBlend, D3DBLEND sourceBlend, D3DBLEND destinationBlend)
{
    // Depth, fog, alpha test and culling are turned off so the quad draws whatever its winding or
    // depth.
    states.SetRenderState(D3DRS_ZENABLE, FALSE);
    states.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    states.SetRenderState(D3DRS_FOGENABLE, FALSE);
    states.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    states.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    states.SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlend);
    states.SetRenderState(D3DRS_SRCBLEND, sourceBlend);
    states.SetRenderState(D3DRS_DESTBLEND, destinationBlend);
}
