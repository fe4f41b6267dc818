// A mesh part's construction from the scene file, its buffers with the cache reordering, its
// copies and clones, bounds, smoothed normals, usage changes, frame blending and format
// conversion.
#include "Engine/Scene/Mesh.h"

#include "Engine/Effects/Material.h"
#include "Engine/ScenePack/SceneFile.h"
#include "Engine/Utils/DxErr.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Geometry.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/MeshOptimizer.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace {

bool g_OptimizeMeshes = true;

// Formats whose position bits or last-beta flag say the vertices carry blend data.
constexpr uint32_t kBlendBits = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4; // 0x100C
constexpr uint32_t kBlendBytes = sizeof(Mesh::CBoneRecord);
constexpr uint32_t kMaxVertices = 65535;

uint32_t WithoutBlendData(uint32_t fvf)
{
    // Clears the blend bits and sets plain XYZ as the position kind. The rest of the format is
    // kept.
    return (fvf & ~kBlendBits) | D3DFVF_XYZ;
}

// The one blend layout the mesh reads: three float weights and four byte indices right after
// the position, so the vertex is exactly 16 bytes longer than without them.
bool HasSupportedBlendLayout(uint32_t fvf)
{
    // A format without blend bits always passes. One with them passes only when its vertex is
    // exactly kBlendBytes longer than the stripped format.
    return !(fvf & kBlendBits) || D3DXGetFVFVertexSize(fvf) == D3DXGetFVFVertexSize(WithoutBlendData(fvf)) + kBlendBytes;
}

} // namespace

// ---- Records ----

PositionKey::PositionKey(const D3DXVECTOR3& position)
    : x(int32_t(position.x * float(kScale))), y(int32_t(position.y * float(kScale))),
      z(int32_t(position.z * float(kScale)))
{
}

bool PositionKey::operator<(const PositionKey& other) const
{
    // Compares x, then y, then z, which gives std::map a strict ordering. Keys whose quantised
    // coordinates are all equal count as one position.
    if (x != other.x)
        return x < other.x;
    if (y != other.y)
        return y < other.y;
    return z < other.z;
}

SoftwareMesh::SoftwareMesh(const ScenePack::Mesh& source)
{
    const uint32_t stride = D3DXGetFVFVertexSize(uint32_t(source.vertexformat()));
    // The count times the stride is computed in 64 bits so a large count cannot wrap. For example,
    // 10 vertices of 32 bytes need 320 bytes, so 300 bytes of data leaves the frame empty.
    if (source.numvertices() < 0 || stride < sizeof(CVertex) ||
        source.vertices().size() < uint64_t(source.numvertices()) * stride) {
        LogPrint("ERROR: mesh frame of %d vertices of %u bytes has %u bytes of vertex data; the frame is left empty\n",
                 source.numvertices(), stride, unsigned(source.vertices().size()));
        return;
    }
    m_Vertices.resize(size_t(source.numvertices()));
    for (size_t i = 0; i < m_Vertices.size(); ++i)
        std::memcpy(&m_Vertices[i], source.vertices().data() + i * stride, sizeof(CVertex));
}

// ---- Construction ----

Mesh::Mesh(const ScenePack::Mesh& source, IMeshScene* scene, Object* owner, uint32_t partIndex, bool allowReordering)
    : m_VertexData(std::make_shared<std::vector<uint8_t>>()),
      m_Indices(std::make_shared<std::vector<uint16_t>>()),
      m_Owner(owner),
      m_PartIndex(partIndex),
      m_Scene(scene)
{
    m_PatternMatched = scene && scene->MatchesTangentPattern(OwnerName());
    m_FVF = uint32_t(source.vertexformat());
    if (m_FVF & D3DFVF_DIFFUSE)
        LogPrint("Object %s[%u] have vertex color.\n", OwnerName().c_str(), m_PartIndex);
    m_Stride = int32_t(D3DXGetFVFVertexSize(m_FVF));

    if (AcceptSource(source)) {
        m_VertexCount = uint32_t(source.numvertices());
        m_VertexData->assign(source.vertices().begin(), source.vertices().end());
        // Blend data is split off before any buffer is built, so the buffers, the stride and the
        // format all describe the stripped vertex.
        StripBlendData();
        m_TriangleCount = source.numindices() / 3;
        // The index count comes from the byte size, while the triangle count comes from
        // numindices. AcceptSource is relied on to make the two agree.
        m_Indices->resize(source.indices().size() / 2);
        std::memcpy(m_Indices->data(), source.indices().data(), m_Indices->size() * 2);
        // Reordering is skipped for skinned parts. m_BoneData stays in the original vertex order,
        // and a vertex remap would misalign it with the reordered vertices.
        BuildBuffers(m_BoneData.empty() && allowReordering && g_OptimizeMeshes);
        SelectVertexVariant(m_PatternMatched);
    } else {
        // A refused part gets no buffers, but it still gets a material and bounds below.
        m_Refused = true;
    }

    ResolveMaterial(source.materialname());
    if (!m_BoneData.empty())
        for (const ScenePack::Bone& bone : source.bone())
            m_Bones.push_back({bone.name(), uint8_t(bone.index() & 0xFF)});
    ComputeBounds();
}

bool Mesh::AcceptSource(const ScenePack::Mesh& source) const
{
    const std::string owner = OwnerName();
    // The checks run in order, and the first failure logs and refuses the part.
    if (source.numvertices() > int32_t(kMaxVertices)) {
        // 16-bit indices cannot reach the vertices past 65535: the part would draw wrong
        // triangles.
        LogPrint("ERROR: Object %s contain more than 65535 vertices\n", owner.c_str());
        return false;
    }
    // A position needs at least the 12 bytes of a D3DXVECTOR3 at the start of every vertex.
    if (!(m_FVF & D3DFVF_POSITION_MASK) || m_Stride < int32_t(sizeof(D3DXVECTOR3))) {
        LogPrint("ERROR: Object %s[%u]: vertex format 0x%X has no position; the part is left out\n", owner.c_str(),
                 m_PartIndex, m_FVF);
        return false;
    }
    if (!HasSupportedBlendLayout(m_FVF)) {
        LogPrint("ERROR: Object %s[%u]: vertex format 0x%X has blend data other than three weights and four "
                 "indices; the part is left out\n",
                 owner.c_str(), m_PartIndex, m_FVF);
        return false;
    }
    if (!ScenePack::MeshSizesAgree(source, uint32_t(m_Stride))) {
        LogPrint("ERROR: Object %s[%u]: %d vertices of %d bytes and %d indices do not match the %u vertex bytes "
                 "and %u index bytes, or an index is past the vertices; the part is left out\n",
                 owner.c_str(), m_PartIndex, source.numvertices(), m_Stride, source.numindices(),
                 unsigned(source.vertices().size()), unsigned(source.indices().size()));
        return false;
    }
    return true;
}

void Mesh::ResolveMaterial(const std::string& name)
{
    // With no scene the part gets a null material.
    Material* material = m_Scene ? m_Scene->FindMaterial(name) : nullptr;
    if (material) {
        const uint32_t texCoordSets = (m_FVF & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
        // The light map's coordinate index is reset only when the part carries exactly one
        // coordinate set.
        if (material->IsMapPresent(kMapKindLight) && texCoordSets == 1)
            material->GetMap(kMapKindLight).ResetTexCoordIndex();
    } else if (m_Scene) {
        auto fallback = std::make_unique<Material>();
        fallback->SetName(name);
        // An unknown name gets a fresh default material with that name. The scene is handed
        // ownership and returns the pointer the part uses.
        material = m_Scene->KeepDefaultMaterial(std::move(fallback));
    }
    SetMaterial(material);
}

void Mesh::StripBlendData()
{
    if (!(m_FVF & kBlendBits) || !HasSupportedBlendLayout(m_FVF))
        return;
    const uint32_t fvf = WithoutBlendData(m_FVF);
    const uint32_t stride = D3DXGetFVFVertexSize(fvf);
    // Example: a 48-byte vertex with 16 blend bytes becomes 32 bytes. The position's 12 bytes stay
    // at offset 0, the 16 blend bytes go to the bone record, and the remaining 20 bytes move from
    // offset 28 to offset 12.
    const uint32_t count = uint32_t(m_VertexData->size() / uint32_t(m_Stride));
    std::vector<uint8_t> stripped(size_t(count) * stride);
    m_BoneData.resize(count);
    for (uint32_t v = 0; v < count; ++v) {
        const uint8_t* from = m_VertexData->data() + size_t(v) * uint32_t(m_Stride);
        uint8_t* to = stripped.data() + size_t(v) * stride;
        std::memcpy(to, from, sizeof(D3DXVECTOR3));
        std::memcpy(&m_BoneData[v], from + sizeof(D3DXVECTOR3), kBlendBytes);
        std::memcpy(to + sizeof(D3DXVECTOR3), from + sizeof(D3DXVECTOR3) + kBlendBytes,
                    stride - sizeof(D3DXVECTOR3));
    }
    m_FVF = fvf;
    m_Stride = int32_t(stride);
    *m_VertexData = std::move(stripped);
}

// ---- Buffers ----

std::string Mesh::OwnerName() const
{
    return m_Owner ? m_Owner->GetName() : std::string();
}

std::string Mesh::BufferName(const char* suffix) const
{
    // For example, owner "Door" and part 3 give "Door_mesh03" followed by the suffix.
    return OwnerName() + FormatString("_mesh%02u", m_PartIndex) + suffix;
}

uint32_t Mesh::VertexBufferUsage() const
{
    // An override from SetBufferUsage wins. Otherwise skinned parts get dynamic buffers and others
    // get 0. Write-only is always added.
    const uint32_t usage = m_UsageOverridden ? m_Usage : (m_BoneData.empty() ? 0 : D3DUSAGE_DYNAMIC);
    return usage | D3DUSAGE_WRITEONLY;
}

std::shared_ptr<CVertexManagedBuffer> Mesh::CreateVertexBuffer(uint32_t bytes, uint32_t fvf, uint32_t usage,
                                                               const std::string& name) const
{
    return CVertexBufferManager::GetInstance()->CreateManagedBuffer(bytes, fvf, usage, D3DPOOL_DEFAULT, false,
                                                                    name.c_str());
}

std::shared_ptr<CIndexManagedBuffer> Mesh::CreateIndexBuffer(uint32_t bytes) const
{
    // The size is rounded down to an even byte count, a whole number of 16-bit indices.
    return CIndexBufferManager::GetInstance()->CreateManagedBuffer(bytes & ~1u, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                                   D3DPOOL_DEFAULT, false, BufferName().c_str());
}

void Mesh::BuildBuffers(bool reorder)
{
    const uint32_t indexBytes = uint32_t(m_Indices->size() * sizeof(uint16_t));
    m_IndexBuffer = CreateIndexBuffer(indexBytes);
    uint16_t* indexCopy = reinterpret_cast<uint16_t*>(m_IndexBuffer->GetData(true));
    if (reorder) {
        std::vector<uint32_t> faceRemap;
        // New triangle i takes old triangle faceRemap[i]. For example, {2,0,1} puts old triangle 2
        // first. The reordered list is written to the buffer and back to m_Indices, so the CPU
        // copy matches the buffer.
        const HRESULT hr = OptimizeFaces(m_Indices->data(), uint32_t(m_TriangleCount), m_VertexCount, faceRemap);
        if (FAILED(hr)) {
            LogPrint("FAILED to optimize mesh (parent object %s) index buffer: %s\n", OwnerName().c_str(),
                     DXGetErrorString(hr));
            // After a failed face pass the vertex pass is skipped too, and both buffers get plain
            // copies.
            reorder = false;
        } else {
            for (size_t i = 0; i < faceRemap.size(); ++i)
                std::memcpy(indexCopy + 3 * i, m_Indices->data() + 3 * size_t(faceRemap[i]), 3 * sizeof(uint16_t));
            std::memcpy(m_Indices->data(), indexCopy, faceRemap.size() * 3 * sizeof(uint16_t));
        }
    }
    if (!reorder)
        std::memcpy(indexCopy, m_Indices->data(), indexBytes);

    const uint32_t vertexBytes = uint32_t(m_Stride) * m_VertexCount;
    m_VertexBuffer = CreateVertexBuffer(vertexBytes, m_FVF, VertexBufferUsage(), BufferName());
    uint8_t* vertexCopy = m_VertexBuffer->GetData(true);
    if (reorder) {
        std::vector<uint32_t> vertexRemap;
        const HRESULT hr =
            OptimizeVertices(m_Indices->data(), uint32_t(m_TriangleCount), m_VertexCount, vertexRemap);
        if (FAILED(hr)) {
            // If this pass fails, the triangle order from the face pass remains and the vertices
            // are copied unchanged.
            LogPrint("FAILED to optimize mesh (parent object %s) vertex buffer: %s\n", OwnerName().c_str(),
                     DXGetErrorString(hr));
        } else {
            for (uint32_t v = 0; v < m_VertexCount; ++v)
                std::memcpy(vertexCopy + size_t(vertexRemap[v]) * uint32_t(m_Stride),
                            m_VertexData->data() + size_t(v) * uint32_t(m_Stride), uint32_t(m_Stride));
            for (size_t i = 0; i < m_Indices->size(); ++i)
                indexCopy[i] = uint16_t(vertexRemap[indexCopy[i]]);
            std::memcpy(m_VertexData->data(), vertexCopy, vertexBytes);
            std::memcpy(m_Indices->data(), indexCopy, indexBytes);
            return;
        }
    }
    std::memcpy(vertexCopy, m_VertexData->data(), vertexBytes);
}

void Mesh::ReleaseBuffers()
{
    m_VertexBuffer.reset();
    m_IndexBuffer.reset();
}

Mesh* Mesh::Clone() const
{
    Mesh* clone = new Mesh(*this);
    // Only the vertex bytes and the vertex buffer are replaced here. Every other member, the index
    // data included, comes as the copy constructor gives it.
    clone->m_VertexData = std::make_shared<std::vector<uint8_t>>(*m_VertexData);
    if (m_VertexBuffer) {
        clone->m_VertexBuffer = CreateVertexBuffer(m_VertexBuffer->GetSize(), m_FVF, VertexBufferUsage(),
                                                   BufferName("_clone"));
        // The new buffer carries the "_clone" suffix and starts with the source buffer's current
        // contents.
        std::memcpy(clone->m_VertexBuffer->GetData(true), m_VertexBuffer->GetData(false), m_VertexBuffer->GetSize());
    }
    return clone;
}

void Mesh::SetBufferUsage(uint32_t usage)
{
    auto recreate = [&](std::shared_ptr<CVertexManagedBuffer>& buffer) {
        // A buffer is rebuilt only when its usage differs. The new one keeps the old size, format,
        // pool, dedicated flag, name and contents.
        if (!buffer || buffer->GetUsage() == usage)
            return;
        auto fresh = CVertexBufferManager::GetInstance()->CreateManagedBuffer(
            buffer->GetSize(), buffer->GetFormat(), usage, buffer->GetPool(), buffer->IsDedicated(),
            buffer->GetName().c_str());
        std::memcpy(fresh->GetData(true), buffer->GetData(false), buffer->GetSize());
        buffer = fresh;
    };
    recreate(m_VertexBuffer);
    // Only the tangent buffer at index m_PatternMatched is recreated.
    recreate(m_TangentBuffers[m_PatternMatched]);
    // Recording the override makes later buffers, built by VertexBufferUsage, use this usage plus
    // write-only.
    m_UsageOverridden = true;
    m_Usage = usage;
}

uint32_t Mesh::GetBufferUsage() const
{
    // Before any buffer exists, this reports the usage that would be used to build one.
    return m_VertexBuffer ? m_VertexBuffer->GetUsage() : VertexBufferUsage();
}

IDirect3DVertexBuffer9* Mesh::GetVertexBuffer() const
{
    return m_VertexBuffer ? m_VertexBuffer->GetBuffer() : nullptr;
}

bool Mesh::VertexBufferLess(const Mesh* a, const Mesh* b)
{
    // Orders parts by device buffer address, so sorting groups parts that share a buffer together;
    // parts without a buffer compare as null.
    return a->GetVertexBuffer() < b->GetVertexBuffer();
}

void Mesh::SetMaterial(Material* material)
{
    m_Material = material;
    if (material)
        m_Transparent = material->HasAlphaMap();
}

void Mesh::SetOptimizeMeshes(bool optimize)
{
    // The setting is read only when a mesh is constructed, so existing meshes keep their order.
    g_OptimizeMeshes = optimize;
}

// ---- Vertex variants and smoothed normals ----

void Mesh::SelectVertexVariant(bool flag)
{
    if (flag == m_VertexVariant)
        return;
    m_VertexVariant = flag;
    if (!m_VertexBuffer)
        return;
    const std::vector<uint8_t>& copy = VertexCopy(m_PatternMatched);
    // Uploads the copy chosen by m_PatternMatched, clamped to the buffer's size.
    std::memcpy(m_VertexBuffer->GetData(true), copy.data(), std::min<size_t>(copy.size(), m_VertexBuffer->GetSize()));
}

const std::vector<uint8_t>& Mesh::VertexCopy(bool smoothed)
{
    // The smoothed copy is built on first request and cached after that.
    if (!smoothed)
        return *m_VertexData;
    if (!m_SmoothedBuilt)
        BuildSmoothedCopy();
    return m_SmoothedVertexData;
}

void Mesh::BuildSmoothedCopy()
{
    m_SmoothedVertexData = *m_VertexData;
    // It is marked built before the stride check. A vertex too short to hold a normal after the
    // position leaves the copy unsmoothed for good.
    m_SmoothedBuilt = true;
    constexpr size_t kNormalEnd = 2 * sizeof(D3DXVECTOR3);
    if (size_t(m_Stride) < kNormalEnd)
        return;
    std::map<PositionKey, std::vector<uint32_t>> verticesAt;
    for (uint32_t v = 0; v < m_VertexCount; ++v)
        verticesAt[PositionKey(Position(*m_VertexData, v))].push_back(v);
    std::map<PositionKey, std::vector<D3DXVECTOR3>> normalsAt;
    for (int32_t t = 0; t < m_TriangleCount; ++t) {
        const uint16_t* corners = m_Indices->data() + 3 * t;
        const D3DXVECTOR3 p0 = Position(*m_VertexData, corners[0]);
        const D3DXVECTOR3 p1 = Position(*m_VertexData, corners[1]);
        const D3DXVECTOR3 p2 = Position(*m_VertexData, corners[2]);
        const D3DXVECTOR3 a = p2 - p0, b = p1 - p0;
        D3DXVECTOR3 n;
        // The face normal is the normalised cross(p2 - p0, p1 - p0), and each face counts equally
        // whatever its area.
        D3DXVec3Cross(&n, &a, &b);
        D3DXVec3Normalize(&n, &n);
        for (const D3DXVECTOR3& p : {p0, p1, p2})
            normalsAt[PositionKey(p)].push_back(n);
    }
    for (const auto& [key, normals] : normalsAt) {
        D3DXVECTOR3 sum(0, 0, 0);
        for (const D3DXVECTOR3& n : normals)
            sum += n;
        // Example: faces with normals (0,0,1) and (1,0,0) meeting at a position sum to (1,0,1),
        // which normalises to about (0.707,0,0.707). That result is written at byte 12 of every
        // vertex at that position.
        D3DXVec3Normalize(&sum, &sum);
        for (uint32_t v : verticesAt[key])
            std::memcpy(m_SmoothedVertexData.data() + size_t(v) * uint32_t(m_Stride) + sizeof(D3DXVECTOR3), &sum,
                        sizeof sum);
    }
}

// ---- Bounds ----

D3DXVECTOR3 Mesh::Position(const std::vector<uint8_t>& data, uint32_t vertex) const
{
    D3DXVECTOR3 position;
    // The position is the first 12 bytes of the vertex at the current stride.
    std::memcpy(&position, data.data() + size_t(vertex) * uint32_t(m_Stride), sizeof position);
    return position;
}

D3DXVECTOR3 Mesh::PlacedExtreme(const D3DXMATRIX& matrix, bool maximum) const
{
    // The running extreme starts at ±FLT_MAX, so the first vertex replaces it. With zero vertices
    // the sentinel itself is returned.
    D3DXVECTOR3 extreme = maximum ? D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX) : D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    for (uint32_t v = 0; v < m_VertexCount; ++v) {
        const D3DXVECTOR3 position = Position(*m_VertexData, v);
        D3DXVECTOR3 placed;
        D3DXVec3TransformCoord(&placed, &position, &matrix);
        if (maximum)
            D3DXVec3Maximize(&extreme, &extreme, &placed);
        else
            D3DXVec3Minimize(&extreme, &extreme, &placed);
    }
    return extreme;
}

void Mesh::ComputeBounds()
{
    D3DXMATRIX identity;
    // The identity matrix gives bounds in the part's own space.
    D3DXMatrixIdentity(&identity);
    m_BoundsMin = GetMinimum(identity);
    m_BoundsMax = GetMaximum(identity);
    const D3DXVECTOR3& a = m_BoundsMin;
    const D3DXVECTOR3& b = m_BoundsMax;
    // The first two corners are the minimum and the maximum; the other six mix their components.
    m_BoxCorners = {D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(b.x, b.y, b.z), D3DXVECTOR3(a.x, a.y, b.z),
                    D3DXVECTOR3(a.x, b.y, b.z), D3DXVECTOR3(b.x, a.y, b.z), D3DXVECTOR3(b.x, a.y, a.z),
                    D3DXVECTOR3(b.x, b.y, a.z), D3DXVECTOR3(a.x, b.y, a.z)};
}

// ---- Frames and copies ----

void Mesh::BlendFrames(const SoftwareMesh& a, const SoftwareMesh& b, float t)
{
    // Nothing happens without a vertex buffer or with a vertex too short to hold a CVertex.
    if (!m_VertexBuffer || size_t(m_Stride) < sizeof(SoftwareMesh::CVertex))
        return;
    uint8_t* vertices = m_VertexBuffer->GetData(true);
    // Frames of differing length blend only over the shortest of the three counts.
    const uint32_t count = std::min({m_VertexCount, a.GetVertexCount(), b.GetVertexCount()});
    for (uint32_t i = 0; i < count; ++i) {
        const SoftwareMesh::CVertex& from = a.GetVertices()[i];
        const SoftwareMesh::CVertex& to = b.GetVertices()[i];
        // This is linear interpolation. For example, t = 0.25 gives 0.75 of a plus 0.25 of b.
        // Normals are not renormalised, and the bytes past each CVertex stay untouched.
        const SoftwareMesh::CVertex blended = {from.position * (1 - t) + to.position * t,
                                               from.normal * (1 - t) + to.normal * t};
        std::memcpy(vertices + size_t(i) * uint32_t(m_Stride), &blended, sizeof blended);
    }
}

void Mesh::CopyVerticesToMemory(void* destination, uint32_t size, DWORD fvf) const
{
    const std::vector<uint8_t>& data = *m_VertexData;
    // A zero format or the part's own format copies raw bytes, cut to the smaller of the two
    // sizes.
    if (fvf == 0 || fvf == m_FVF) {
        std::memcpy(destination, data.data(), std::min<size_t>(size, data.size()));
        return;
    }
    // Fields the source lacks stay zero in the output.
    std::memset(destination, 0, size);
    const CFvfLayout from = DecodeFvfLayout(m_FVF);
    const CFvfLayout to = DecodeFvfLayout(fvf);
    const uint32_t toStride = D3DXGetFVFVertexSize(fvf);
    if (toStride < sizeof(D3DXVECTOR3))
        return;
    uint8_t* out = static_cast<uint8_t*>(destination);
    // A field is copied only where it lies inside both vertices.
    auto copyField = [&](uint8_t* target, const uint8_t* source, uint32_t toOffset, uint32_t fromOffset, uint32_t n) {
        if (toOffset + n <= toStride && fromOffset + n <= uint32_t(m_Stride))
            std::memcpy(target + toOffset, source + fromOffset, n);
    };
    // Stops at the first vertex that would not fit entirely in size.
    for (uint32_t v = 0; v < m_VertexCount && size_t(v + 1) * toStride <= size; ++v) {
        const uint8_t* source = data.data() + size_t(v) * uint32_t(m_Stride);
        uint8_t* target = out + size_t(v) * toStride;
        copyField(target, source, 0, 0, sizeof(D3DXVECTOR3));
        if (from.hasNormal && to.hasNormal)
            copyField(target, source, to.normalOffset, from.normalOffset, sizeof(D3DXVECTOR3));
        if (from.hasDiffuse && to.hasDiffuse)
            copyField(target, source, to.diffuseOffset, from.diffuseOffset, sizeof(D3DCOLOR));
        for (uint32_t set = 0; set < 3; ++set)
            if (from.texCoordSets > set && to.texCoordSets > set)
                copyField(target, source, to.texCoordOffset + 8 * set, from.texCoordOffset + 8 * set, 8);
    }
}

namespace {

// Locks the whole buffer and hands its bytes and its description to the fill.
template <class Buffer, class Description, class Fill>
HRESULT FillWholeBuffer(Buffer* buffer, Fill fill)
{
    Description description;
    HRESULT hr = buffer->GetDesc(&description);
    if (FAILED(hr))
        return hr;
    void* locked = nullptr;
    // Offset 0 and size 0 lock the whole buffer.
    hr = buffer->Lock(0, 0, &locked, 0);
    if (FAILED(hr))
        return hr;
    fill(locked, description);
    // A failed lock returns before the fill and the unlock. Otherwise the unlock's result is
    // returned.
    return buffer->Unlock();
}

} // namespace

HRESULT Mesh::CopyVerticesToBuffer(IDirect3DVertexBuffer9* buffer) const
{
    return FillWholeBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>(
        buffer, [&](void* bytes, const D3DVERTEXBUFFER_DESC& description) {
            // The copy converts to the buffer's own format, which CopyVerticesToMemory gets from
            // the description.
            CopyVerticesToMemory(bytes, description.Size, description.FVF);
        });
}

void Mesh::CopyIndicesToMemory(void* destination, uint32_t size) const
{
    // Copies the smaller of the requested size and the index data.
    std::memcpy(destination, m_Indices->data(), std::min<size_t>(size, m_Indices->size() * sizeof(uint16_t)));
}

HRESULT Mesh::CopyIndicesToBuffer(IDirect3DIndexBuffer9* buffer) const
{
    return FillWholeBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>(
        buffer, [&](void* bytes, const D3DINDEXBUFFER_DESC& description) { CopyIndicesToMemory(bytes, description.Size); });
}

uint32_t Mesh::TranslateVertexIndex(uint32_t index) const
{
    const auto found = m_VertexIndexMap.find(index);
    // An index with no entry in the map passes through unchanged.
    return found == m_VertexIndexMap.end() ? index : found->second;
}
