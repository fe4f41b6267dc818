#pragma once
// One screen quad of four pre-transformed vertices in pooled buffers, for the routines that
// draw a rectangle per call: the vertices are rewritten every time, the six indices (two
// triangles: 0 1 2 and 1 3 2) once. While the pooled buffers cannot be uploaded nothing is
// bound, and the next call tries again; buffers whose pool manager was destroyed (the program's
// release of its device resources) are made anew from the manager of the moment.

#include "Engine/Graphics/BufferManager.h"

#include <d3d9.h>

#include <memory>
#include <string>

class DeviceStateManager;

class CScreenQuad {
public:
    CScreenQuad(DWORD fvf, UINT stride, const char* name);

    // Copies the corners (top-left, top-right, bottom-left, bottom-right; stride bytes each),
    // binds the buffers as stream 0 and indices with the quad's vertex format and no vertex
    // shader. False when the buffers are not there.
    bool Bind(IDirect3DDevice9* device, const void* corners);
    // The two triangles of the bound quad.
    void Draw(IDirect3DDevice9* device);

private:
    void CreateBuffers();

    DWORD m_Fvf;
    UINT m_Stride;
    std::string m_Name;
    std::shared_ptr<CVertexManagedBuffer> m_Vertices;
    std::shared_ptr<CIndexManagedBuffer> m_Indices;
};

// The render states every screen rectangle needs over whatever the frame left: no depth test
// or write, fog, alpha test or culling, and the given blend.
void SetScreenQuadStates(DeviceStateManager& states, bool alphaBlend, D3DBLEND sourceBlend, D3DBLEND destinationBlend);
