// Drawing a mesh part pass by pass, its frustum and occlusion tests, its debug wireframe and
// the per-pass render dump.
#include "Engine/Scene/Mesh.h"

#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Scene/DebugOverlay.h"
#include "Engine/Scene/Object.h"
#include "Engine/Scene/RenderDump.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"

#include <cstdio>
#include <cstring>

namespace {

// Running total of triangles that Draw and DrawDebug have sent, plus whatever AddTrianglesDrawn
// adds; it grows until ResetTrianglesDrawn zeroes it.
uint32_t g_TrianglesDrawn = 0;
// Counts only the draws made by the passes in Draw; DrawDebug and the priming draw in
// PrimeClipPlane are not counted.
uint32_t g_DrawCalls = 0;
// DrawDebug multiplies each turned normal, tangent or binormal by this value without normalizing
// it, so a line's length also follows the vector's own length after the turn.
float g_DebugVectorsLength = 0.01f;
// DumpPass calls this before writing MeshInfo.txt; SetRenderInfoDump can replace it, and a null
// one skips only the callback.
Mesh::RenderInfoDumpFunction g_RenderInfoDump = RenderInfoDump;

// Vertex data sits on stream 0 and tangent frames on stream 1; the bone stream takes whichever
// stream BindTangentStream reports as the next free one.
constexpr UINT kTangentStream = 1;
constexpr UINT kTangentStride = sizeof(Mesh::CTangentRecord);

// The signed distance must be strictly positive, so a point lying exactly on the plane counts as
// behind it.
bool InFrontOf(const D3DXPLANE& plane, const D3DXVECTOR3& point)
{
    return plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d > 0;
}

// The box lies wholly behind the plane only when this returns false, which is when none of the
// eight corners is in front.
bool AnyInFront(const D3DXPLANE& plane, const std::array<D3DXVECTOR3, 8>& corners)
{
    for (const D3DXVECTOR3& corner : corners)
        if (InFrontOf(plane, corner))
            return true;
    return false;
}

} // namespace

// ---- Passes ----

void Mesh::Draw(IDirect3DDevice9* device)
{
    // A part with no vertex buffer or no index buffer is skipped without touching any state or
    // counter.
    if (!m_VertexBuffer || !m_IndexBuffer)
        return; // a refused part, or its buffers were released
    // m_UseMaterial can switch the material off while keeping it assigned; drawing then takes one
    // pass with no material state applied.
    const bool useMaterial = m_Material && m_UseMaterial;
    int passes = 1;
    if (useMaterial) {
        passes = m_Material->GetPassCount(); // omni materials count the lights now: ask once
        // A negative pass count skips the part entirely.
        if (passes < 0)
            return;
        const Technique* technique = m_Material->GetTechnique();
        // The technique's name is compared only when the technique pointer changes; a null
        // technique leaves m_OmniPass as it was.
        if (technique && technique != m_LastTechnique) {
            m_LastTechnique = technique;
            m_OmniPass = technique->GetName() == "OmniPass";
        }
    }
    // The variant is chosen once, before the passes, and only a pattern-matched part drawn with
    // the OmniPass technique takes the second one.
    SelectVertexVariant(m_PatternMatched && m_OmniPass);

    DeviceStateManager& states = *DeviceStateManager::GetInstance();
    // Each pass sits between PushStates and PopStates, so the material pass, the cull override and
    // the clip priming leave nothing behind for the next pass or the next part.
    for (int pass = 0; pass < passes; ++pass) {
        states.PushStates();
        // The returned value is the next free stream: 2 when tangents are bound and 1 otherwise,
        // so the bone stream or the cleared slot lands right after the tangents.
        UINT stream = BindTangentStream(device);
        // Without bones that stream slot is cleared, so a buffer bound there by an earlier draw is
        // not read with this part's vertices.
        if (m_Skinned && m_BoneInfoBuffer)
            stream = ApplyBones(device, stream);
        else
            device->SetStreamSource(stream, nullptr, 0, 0);
        // With a fixed-function vertex format the vertex shader is cleared, so the format is what
        // describes the vertices.
        if (m_SetFvf) {
            device->SetFVF(m_FVF);
            device->SetVertexShader(nullptr);
        }
        // The pass is applied after the streams are bound and before the cull override; because
        // the override is set after it, the override replaces whatever cull mode the pass sets.
        if (useMaterial)
            m_Material->ApplyPass(device, pass);
        if (m_CullModeOverride)
            states.SetRenderState(D3DRS_CULLMODE, m_CullModeOverride);
        // The dump is taken after the pass and the override are applied, so it records the state
        // this draw uses.
        if (m_RenderDump)
            DumpPass(pass);

        device->SetIndices(m_IndexBuffer->GetBuffer());
        device->SetStreamSource(0, m_VertexBuffer->GetBuffer(), m_VertexBuffer->GetOffset(), UINT(m_Stride));
        // The offset is in bytes, so it is divided by the element size: an offset of 600 bytes
        // with 2-byte indices starts at index 300. The vertex offset instead goes to
        // SetStreamSource in bytes, which is why the base vertex here is 0.
        const UINT startIndex = m_IndexBuffer->GetOffset() / m_IndexBuffer->GetElementSize();
        // Priming runs only when ApplyClipPlane returns true, and it uses the same start index as
        // the real draw below.
        if (states.ApplyClipPlane())
            PrimeClipPlane(device, startIndex);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_VertexCount, startIndex, UINT(m_TriangleCount));
        // Each pass adds the part's triangles again, so a three-pass part adds three times its
        // triangle count.
        g_TrianglesDrawn += uint32_t(m_TriangleCount);
        ++g_DrawCalls;
        states.PopStates();
    }
}

// Binds the tangent stream when the material's technique needs tangents and returns the next free
// stream, or clears stream 1 and returns 1.
uint32_t Mesh::BindTangentStream(IDirect3DDevice9* device)
{
    if (m_Material && m_Material->GetTechnique() && m_Material->NeedsTangents()) {
        // m_PatternMatched picks one of the two tangent buffers, and a missing buffer is built on
        // first need.
        if (!m_TangentBuffers[m_PatternMatched])
            EnsureTangents();
        // EnsureTangents can still leave the buffer null, for a refused part or a failed
        // generation, and the code then falls through to clearing the stream.
        if (const std::shared_ptr<CVertexManagedBuffer>& tangents = m_TangentBuffers[m_PatternMatched]) {
            device->SetStreamSource(kTangentStream, tangents->GetBuffer(), tangents->GetOffset(), kTangentStride);
            return kTangentStream + 1;
        }
    }
    device->SetStreamSource(kTangentStream, nullptr, 0, 0);
    return kTangentStream;
}

// Some drivers take a clip plane set for a vertex shader only from the draw after it. The
// first triangle is drawn once with nothing written so that the real draw is clipped, without
// drawing that triangle twice where it blends.
void Mesh::PrimeClipPlane(IDirect3DDevice9* device, UINT startIndex)
{
    DeviceStateManager& states = *DeviceStateManager::GetInstance();
    states.PushStates();
    // Colour writes, depth writes and stencil are all off, so the one-triangle draw changes no
    // buffer.
    states.SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    states.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    states.SetRenderState(D3DRS_STENCILENABLE, FALSE);
    // Only the first triangle of the part is drawn, from the same start index as the real draw.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_VertexCount, startIndex, 1);
    states.PopStates();
    // After the pop restores the states, the clip plane is applied again before Draw issues the
    // real draw.
    states.ApplyClipPlane();
}

void Mesh::DumpPass(int pass) const
{
    const std::string owner = OwnerName();
    LogPrint("Out render information %u mesh of %s object\n", m_PartIndex, owner.c_str());
    // The folder is PlainFileName of the owner's name followed by, for part 3 and pass 1,
    // "_Mesh03_Pass01".
    const std::string folder = PlainFileName(owner) + FormatString("_Mesh%02u_Pass%02u", m_PartIndex, unsigned(pass));
    if (g_RenderInfoDump)
        g_RenderInfoDump(folder);
    WriteMeshInfo(folder);
}

void Mesh::WriteMeshInfo(const std::string& folder) const
{
    // Without a technique nothing is written.
    const Technique* technique = m_Material ? m_Material->GetTechnique() : nullptr;
    if (!technique)
        return;
    // The result is not checked, so a folder that already exists is simply written into.
    CreateDirectoryA(folder.c_str(), nullptr);
    FILE* file = std::fopen((folder + "\\MeshInfo.txt").c_str(), "wb");
    if (!file)
        return;
    // Omni materials get an extra first line naming the ambient technique and its pass count.
    if (m_Material->IsOmni()) {
        const Technique* ambient = m_Material->GetAmbientTechnique();
        std::fprintf(file, "Ambient effect: %s [%u]\n", ambient->GetName().c_str(), unsigned(ambient->GetPassCount()));
    }
    std::fprintf(file, "Effect: %s; Technique: %s [%u]\n", m_Material->GetEffectState().GetEffect().GetName().c_str(),
                 technique->GetName().c_str(), unsigned(technique->GetPassCount()));
    std::fclose(file);
}

void Mesh::SetRenderInfoDump(RenderInfoDumpFunction dump)
{
    g_RenderInfoDump = dump;
}

// ---- Visibility ----

const D3DXMATRIX& Mesh::OwnerWorld() const
{
    // A part with no owner is placed by the identity matrix.
    static const D3DXMATRIX kIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return m_Owner ? m_Owner->GetWorldMatrix() : kIdentity;
}

// The eight local box corners, carried into world space by the given matrix.
std::array<D3DXVECTOR3, 8> Mesh::PlacedCorners(const D3DXMATRIX& world) const
{
    std::array<D3DXVECTOR3, 8> corners;
    for (size_t i = 0; i < corners.size(); ++i)
        D3DXVec3TransformCoord(&corners[i], &m_BoxCorners[i], &world);
    return corners;
}

// With recompute false this returns the last stored answer. Otherwise the test is rerun only when
// the current frustum planes or the device's world transform differ byte for byte from the cached
// copies.
bool Mesh::IsInFrustum(bool recompute)
{
    if (!recompute)
        return m_InFrustum;
    const CFrustumPlanes& planes = g_CurrentFrustumPlanes;
    const D3DXMATRIX& world = *DeviceStateManager::GetInstance()->GetTransform(D3DTS_WORLD);
    if (std::memcmp(&planes, &m_CachedPlanes, sizeof planes) == 0 &&
        std::memcmp(&world, &m_CachedWorld, sizeof world) == 0)
        return m_InFrustum;
    m_CachedPlanes = planes;
    m_CachedWorld = world;
    m_InFrustum = IsInsideFrustum(planes.planes);
    return m_InFrustum;
}

bool Mesh::IsInsideFrustum(const D3DXPLANE* planes) const
{
    const std::array<D3DXVECTOR3, 8> corners = PlacedCorners(OwnerWorld());
    // The test errs toward visible: a box near a frustum corner can have corners in front of every
    // plane while lying outside the frustum, but a box that touches the frustum is never rejected.
    for (int i = 0; i < CFrustumPlanes::kCount; ++i)
        if (!AnyInFront(planes[i], corners))
            return false;
    return true;
}

bool Mesh::IsOccluded(IDirect3DDevice9* device)
{
    // The flag is cleared first, so every early return leaves the part marked as not occluded.
    m_Occluded = false;
    if (!m_OccluderSet || !m_Owner || !m_Owner->IsOcclusionTested() || m_OccluderSet->GetVolumeCount() == 0)
        return false;
    D3DXMATRIX world;
    // This test places the box by the device's current world transform, while the frustum test
    // places it by the owner's world matrix.
    if (FAILED(device->GetTransform(D3DTS_WORLD, &world)))
        return false;
    const std::array<D3DXVECTOR3, 8> corners = PlacedCorners(world);
    // Each occluder volume is bounded by five planes, and the box is hidden by a volume only when
    // none of its corners is in front of any of those planes.
    constexpr int kVolumePlanes = 5;
    // The search stops at the first volume that hides the box.
    for (size_t volume = 0; volume < m_OccluderSet->GetVolumeCount() && !m_Occluded; ++volume) {
        const D3DXPLANE* planes = m_OccluderSet->GetVolumePlanes(volume);
        m_Occluded = true;
        for (int i = 0; i < kVolumePlanes && m_Occluded; ++i)
            m_Occluded = !AnyInFront(planes[i], corners);
    }
    return m_Occluded;
}

bool Mesh::IsOccluded()
{
    // Same test, with the device held by the state manager.
    return IsOccluded(DeviceStateManager::GetInstance()->GetDevice());
}

// ---- Debug drawing ----

void Mesh::DrawDebug()
{
    // Same guard as Draw: without both buffers nothing is drawn or counted.
    if (!m_VertexBuffer || !m_IndexBuffer)
        return;
    DeviceStateManager& states = *DeviceStateManager::GetInstance();
    IDirect3DDevice9* device = states.GetDevice();
    states.PushStates();
    device->SetIndices(m_IndexBuffer->GetBuffer());
    // Unlike Draw, the stream offset is 0 and the vertex buffer's offset is given as a base vertex
    // further down; both reach the same vertices.
    device->SetStreamSource(0, m_VertexBuffer->GetBuffer(), 0, UINT(m_Stride));
    device->SetFVF(m_FVF);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    states.SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    states.SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    // The texture factor is white, stage 0 takes colour and alpha from it, and stage 1 is off, so
    // the wireframe is plain white whatever the material binds.
    states.SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    states.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    states.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    states.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // The byte offset is turned into a vertex count: an offset of 4800 bytes with 32-byte elements
    // gives a base vertex of 150.
    const INT baseVertex = INT(m_VertexBuffer->GetOffset() / m_VertexBuffer->GetElementSize());
    const UINT startIndex = m_IndexBuffer->GetOffset() / m_IndexBuffer->GetElementSize();
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, m_VertexCount, startIndex, UINT(m_TriangleCount));
    // The triangles are counted, but the draw-call counter is not.
    g_TrianglesDrawn += uint32_t(m_TriangleCount);

    if (IDebugOverlay* overlay = GetDebugOverlay()) {
        const D3DXMATRIX& world = OwnerWorld();
        D3DXMATRIX normals;
        // Directions are turned by the inverse transpose of the world matrix, which keeps normals
        // perpendicular to surfaces under uneven scaling; tangents and binormals use the same
        // matrix.
        D3DXMatrixInverse(&normals, nullptr, &world);
        D3DXMatrixTranspose(&normals, &normals);
        const float length = g_DebugVectorsLength;
        auto line = [&](const D3DXVECTOR3& from, const D3DXVECTOR3& direction, const D3DXCOLOR& colour) {
            D3DXVECTOR3 turned;
            D3DXVec3TransformNormal(&turned, &direction, &normals);
            overlay->AddLine(from, from + turned * length, colour);
        };
        // The vertex buffer is read back on the CPU, and each vertex starts with its position.
        const uint8_t* vertices = m_VertexBuffer->GetData(false);
        const std::shared_ptr<CVertexManagedBuffer>& frames = m_TangentBuffers[m_PatternMatched];
        // A normal is read only when the stride leaves room for one right after the position, that
        // is, 24 bytes or more.
        const bool hasNormal = size_t(m_Stride) >= 2 * sizeof(D3DXVECTOR3);
        for (uint32_t v = 0; v < m_VertexCount; ++v) {
            D3DXVECTOR3 position, normal;
            std::memcpy(&position, vertices + size_t(v) * uint32_t(m_Stride), sizeof position);
            D3DXVec3TransformCoord(&position, &position, &world);
            if (hasNormal) {
                std::memcpy(&normal, vertices + size_t(v) * uint32_t(m_Stride) + sizeof position, sizeof normal);
                // Normals are drawn in red, tangents in green and binormals in blue.
                line(position, normal, D3DXCOLOR(1, 0, 0, 1));
            }
            // A frame is drawn only while the tangent buffer holds a whole record for this vertex,
            // so a buffer with 10 records draws frames only for vertices 0 to 9.
            if (frames && (v + 1) * sizeof(CTangentRecord) <= frames->GetSize()) {
                CTangentRecord record;
                std::memcpy(&record, frames->GetData(false) + v * sizeof record, sizeof record);
                line(position, record.tangent, D3DXCOLOR(0, 1, 0, 1));
                line(position, record.binormal, D3DXCOLOR(0, 0, 1, 1));
            }
        }
    }
    // The single pop undoes every state set above, including the wireframe fill.
    states.PopStates();
}

void SetDebugVectorsLength(float length)
{
    // Read by DrawDebug at each call, so the change shows on the next debug draw.
    g_DebugVectorsLength = length;
}

// ---- Counters ----

uint32_t Mesh::GetTrianglesDrawn()
{
    return g_TrianglesDrawn;
}

void Mesh::ResetTrianglesDrawn()
{
    g_TrianglesDrawn = 0;
}

void Mesh::AddTrianglesDrawn(uint32_t count)
{
    // Lets other draw paths add to the same total that Draw and DrawDebug keep.
    g_TrianglesDrawn += count;
}

uint32_t Mesh::GetDrawCalls()
{
    return g_DrawCalls;
}

void Mesh::ResetDrawCalls()
{
    g_DrawCalls = 0;
}
