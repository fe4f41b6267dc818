#pragma once
// Mesh: one drawable part of a geometry object. A scene-file mesh becomes vertex and index
// bytes in memory, a vertex and an index buffer from the process-wide pools, a material, a
// local bounding box and, for skinned parts, per-vertex bone data. A part is drawn once per
// pass of its material, with its tangent-frame stream when the technique asks for one and its
// bone stream when skinned, after its frustum and occlusion tests.
//
// Index:
//   IMeshScene, IOcclusionVolumes   what a mesh asks of its scene and of the occluders
//   PositionKey, SoftwareMesh       records of the smoothed normals and of mesh frames
//   Mesh   ---- Construction and buffers ---- ---- Drawing ---- ---- Tangent frames ----
//          ---- Skinning ---- ---- Queries ---- ---- Accessors ----
//
// Ownership. Meshes are shared through their intrusive count (RefCounter): the geometry object
// holds them. A mesh shares its vertex and index bytes and its pooled buffers with its copies
// (shared pointers); a buffer goes back to its pool when its last holder drops it. The
// material, the owner, the scene, the occluders and the bone objects are not owned; a default
// material made for a name the scene does not hold is handed to the scene, which destroys it
// with its other materials.
//
// Device resets drop nothing here: the pools re-create their Direct3D buffers from the CPU
// copies on next use.
//
// Refused parts. A part whose data cannot be drawn safely (more vertices than 16-bit indices
// reach, byte counts that disagree with the counts, an index past the vertices, a vertex
// format without position or with a blend layout other than three weights and four byte
// indices) is logged and kept empty: no vertices, no triangles, no buffers; it keeps its
// material and draws nothing.
//
// Threads: the main thread only; the process-wide switches and counters are not locked.

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/MeshQueries.h"
#include "Engine/ScenePack/Scene.pb.h"
#include "Engine/Utils/RefCounter.h"

#include <d3dx9math.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct CTangentVertex;
class EffectVariable;
class Material;
class Object;
class Technique;

// What a mesh asks of the scene it is loaded into. The scene implements it.
class IMeshScene {
public:
    // The scene's material of that name; null when the scene has none (or an empty entry).
    virtual Material* FindMaterial(const std::string& name) = 0;
    // Takes a default material made for a name the scene does not hold, to destroy it with its
    // own materials; answers it.
    virtual Material* KeepDefaultMaterial(std::unique_ptr<Material> material) = 0;
    // Whether the object's name matches one of the scene's tangent-variant patterns.
    virtual bool MatchesTangentPattern(const std::string& objectName) = 0;
    // The scene object of exactly that name, or null.
    virtual Object* FindObject(const std::string& name) = 0;

protected:
    ~IMeshScene() = default;
};

// The occlusion volumes prepared for the current frame: five planes each (the occluder's quad,
// then four sides through the camera). A point is inside a volume when it lies on the
// non-positive side of all five. The scene's occluder set implements it.
class IOcclusionVolumes {
public:
    virtual size_t GetVolumeCount() const = 0;
    virtual const D3DXPLANE* GetVolumePlanes(size_t volume) const = 0;

protected:
    ~IOcclusionVolumes() = default;
};

// A position rounded to 1/10000 (each coordinate times 10000, truncated toward zero): vertices
// with equal keys share one smoothed normal.
struct PositionKey {
    static constexpr int32_t kScale = 10000;
    explicit PositionKey(const D3DXVECTOR3& position);
    bool operator<(const PositionKey& other) const;
    bool operator==(const PositionKey& other) const { return x == other.x && y == other.y && z == other.z; }
    int32_t x, y, z;
    int32_t scale = kScale;
};

// The positions and normals of one extra mesh frame, which a geometry object blends into its
// mesh's vertex buffer.
class SoftwareMesh : public RefCounter {
public:
    struct CVertex {
        D3DXVECTOR3 position;
        D3DXVECTOR3 normal;
    };

    // One record per vertex from the first 24 bytes of each vertex of the message; no records
    // (and a log line) when the bytes do not hold the vertices the message counts.
    explicit SoftwareMesh(const ScenePack::Mesh& source);

    const std::vector<CVertex>& GetVertices() const { return m_Vertices; }
    uint32_t GetVertexCount() const { return uint32_t(m_Vertices.size()); }

private:
    std::vector<CVertex> m_Vertices;
};

class Mesh : public RefCounter {
public:
    // A vertex's blend data as the scene file gives it: three weights, four palette indices.
    struct CBoneRecord {
        float weights[3];
        uint8_t indices[4];
    };
    static_assert(sizeof(CBoneRecord) == 16, "blend data is 16 bytes a vertex");

    struct CBone {
        std::string name;
        uint8_t paletteIndex;
    };

    // One record of the tangent-frame stream.
    struct CTangentRecord {
        D3DXVECTOR3 tangent;
        float one;
        D3DXVECTOR3 binormal;
        float used; // 1.0 on every vertex a triangle uses
    };
    static_assert(sizeof(CTangentRecord) == 32, "tangent records are 32 bytes");

    // Writes a render dump of the device's state into a folder; Draw calls it for every pass
    // while the part's render-dump flag is on (RenderInfoDump unless another was set).
    using RenderInfoDumpFunction = void (*)(const std::string& folder);

    // ---- Construction and buffers ----

    // The part from its scene-file message: vertex and index data checked and copied (blend
    // data moved out of the vertices), pooled buffers filled (faces and vertices put in cache
    // order when reordering is allowed, the part has no bone data and the switch is on), the
    // material from the scene, the bone list and the bounds.
    Mesh(const ScenePack::Mesh& source, IMeshScene* scene, Object* owner, uint32_t partIndex, bool allowReordering);
    // Copies share the vertex and index bytes and every pooled buffer; a copy starts with its
    // own count at 0.
    Mesh(const Mesh& source) = default;
    Mesh& operator=(const Mesh& source) = default;
    ~Mesh() override = default;

    // A copy with its own vertex bytes and vertex buffer, sharing the index buffer.
    Mesh* Clone() const;

    bool IsRefused() const { return m_Refused; }

    // Per-axis minimum (maximum) of the vertex positions carried by the matrix; ±FLT_MAX for
    // a part without vertices.
    D3DXVECTOR3 GetMinimum(const D3DXMATRIX& matrix) const { return PlacedExtreme(matrix, false); }
    D3DXVECTOR3 GetMaximum(const D3DXMATRIX& matrix) const { return PlacedExtreme(matrix, true); }
    // (min x, min y, min z), (max x, max y, max z), (min x, min y, max z), (min x, max y,
    // max z), (max x, min y, max z), (max x, min y, min z), (max x, max y, min z), (min x,
    // max y, min z).
    const std::array<D3DXVECTOR3, 8>& GetBoxCorners() const { return m_BoxCorners; }

    // Writes a × (1 − t) + b × t into the positions and normals of the vertex buffer (as many
    // vertices as all three have).
    void BlendFrames(const SoftwareMesh& a, const SoftwareMesh& b, float t);
    // Re-creates the vertex buffer (and the current tangent stream) with these usage flags,
    // which every later vertex-type buffer of the part takes.
    void SetBufferUsage(uint32_t usage);
    uint32_t GetBufferUsage() const;
    // Refills the vertex buffer when the flag changes: a part whose object matches the scene's
    // tangent patterns holds its smoothed-normal copy, every other part its own vertices.
    void SelectVertexVariant(bool flag);
    void SetMaterial(Material* material);
    // Moves blend data (16 bytes after the position) out of the vertices into the bone data;
    // nothing when the format has none.
    void StripBlendData();
    void ReleaseBuffers();

    // The vertices converted to the buffer's (or the given) format: the bytes as they are for
    // the same format; otherwise position, and normal, colour and up to three texture sets
    // where both formats have them, the rest zero.
    HRESULT CopyVerticesToBuffer(IDirect3DVertexBuffer9* buffer) const;
    void CopyVerticesToMemory(void* destination, uint32_t size, DWORD fvf) const;
    HRESULT CopyIndicesToBuffer(IDirect3DIndexBuffer9* buffer) const;
    void CopyIndicesToMemory(void* destination, uint32_t size) const;
    uint32_t TranslateVertexIndex(uint32_t index) const;

    static void SetOptimizeMeshes(bool optimize);

    // ---- Drawing ----

    // Every pass of the material's current technique (one pass without material): streams,
    // the material's pass, the part's cull mode, one indexed draw, inside a state scope each.
    void Draw(IDirect3DDevice9* device);
    // Without recompute the last answer; with it, the box against the current camera's
    // frustum, tested again only when the planes or the WORLD transform changed.
    bool IsInFrustum(bool recompute);
    bool IsInFrustum() { return IsInFrustum(true); }
    // The box in its owner's world placement against six planes: inside unless all corners
    // lie on the non-positive side of one plane. No cache.
    bool IsInsideFrustum(const D3DXPLANE* planes) const;
    // Whether one prepared occlusion volume holds all eight corners of the box placed by the
    // device's WORLD transform. Never for an owner that is not occlusion-tested.
    bool IsOccluded(IDirect3DDevice9* device);
    bool IsOccluded();
    // Wireframe of the part, and its normals, tangents and binormals through the debug
    // overlay.
    void DrawDebug();
    // "MeshInfo.txt" in the folder: the material's effect and technique with their pass
    // counts. Nothing without a current technique.
    void WriteMeshInfo(const std::string& folder) const;

    static void SetRenderInfoDump(RenderInfoDumpFunction dump);
    static uint32_t GetTrianglesDrawn();
    static void ResetTrianglesDrawn();
    static void AddTrianglesDrawn(uint32_t count);
    static uint32_t GetDrawCalls();
    static void ResetDrawCalls();

    // ---- Tangent frames ----

    // Frames for the part's variant, read from the cache when the cache switch is on and the
    // files are sound, else computed.
    void EnsureTangents();
    // Rebuilds the part around the split vertex list (vertex, index and bone data, buffers)
    // and creates the tangent stream unless it was loaded.
    void ComputeTangents(bool variant, bool loaded);
    // Reads the variant's ".mend"/".tbn" (".mends"/".tbns") files named after the owner and
    // the part index through the main storage, with the "Tangents" folder in front. False
    // when either is missing, damaged or made for other triangles than the part's (then the
    // part is unchanged).
    bool LoadTangentCache(bool variant);
    // Writes both cache files of the variant into "Tangents"; nothing without split data or
    // tangent stream.
    void SaveTangentCache(bool variant) const;
    bool LoadRemapFile(const std::string& name);
    void SaveRemapFile(const std::string& path) const;
    // When the part has no tangent stream yet and its material needs one.
    void EnsureTangentsIfNeeded();
    static void SetUseTangentCache(bool use);

    // ---- Skinning ----

    // On: the "BoneInfo" stream is built for a part with bone data, and the part is never
    // culled again.
    void SetSkinned(bool skinned);
    bool IsSkinned() const { return m_Skinned; }
    void BuildBoneInfoBuffer();
    // Finds the bone objects and their bind-pose offsets. A bone that names no object, or
    // whose palette index is past the bone count, is skipped with a log line: its palette
    // entry keeps the part's bind pose.
    void PrepareBones();
    // Sends the palette to "BoneMatrices" and binds the "BoneInfo" stream; answers the next
    // free stream (the given one when nothing was bound).
    uint32_t ApplyBones(IDirect3DDevice9* device, uint32_t stream);
    void AppendBoneNameSuffix(const std::string& suffix);
    void RenameBone(const std::string& oldName, const std::string& newName);
    uint32_t GetBoneCount() const { return uint32_t(m_Bones.size()); }
    const CBone& GetBone(uint32_t index) const { return m_Bones[index]; }
    uint8_t GetBoneIndex(uint32_t index) const { return m_Bones[index].paletteIndex; }
    // A box per bone object through the debug overlay.
    void DrawBones() const;

    // ---- Queries ----

    // The line query's arguments and results in one record.
    struct CIntersectRecord {
        D3DXVECTOR3* out;
        D3DXVECTOR3 start;
        D3DXVECTOR3 direction;
        D3DXMATRIX world;
        uint32_t* triangle;
    };

    // The local positions of the vertices and the octree of the triangles over them, from
    // the vertex and index data (frame blending and vertex noise later do not change them).
    void BuildTriangleOctree();
    const TriangleOctree& GetTriangleOctree() const { return m_Octree; }
    // A point where the line (start, direction; world space) meets the part placed by the
    // world matrix. Without an octree every triangle of the buffers' CPU copies is tested and
    // the hit nearest to the start wins (the earlier triangle on a tie), with its triangle
    // number; with one the octree answers its first hit and the triangle is not written.
    bool Intersect(D3DXVECTOR3& out, uint32_t& triangle, const D3DXVECTOR3& start, const D3DXVECTOR3& direction,
                   const D3DXMATRIX& world) const;
    bool IntersectRecord(const CIntersectRecord& record) const;
    // The octree's cubes through the debug overlay, carried by the matrix.
    void DrawOctree(const D3DXMATRIX& matrix) const;
    // Re-sorts the index buffer's triangles by distance to the point (world space); the
    // buffer is uploaded again before the next draw.
    void SortTriangles(const D3DXVECTOR3& point, const D3DXMATRIX& world, bool farFirst);

    // ---- Accessors ----

    uint32_t GetFVF() const { return m_FVF; }
    uint32_t GetVertexCount() const { return m_VertexCount; }
    uint32_t GetIndexCount() const { return uint32_t(m_TriangleCount) * 3; }
    uint16_t GetIndex(uint32_t i) const { return (*m_Indices)[i]; }
    int32_t GetStride() const { return m_Stride; }
    Material* GetMaterial() const { return m_Material; }
    bool IsTransparent() const { return m_Transparent; }
    void SetTransparent(bool transparent) { m_Transparent = transparent; }
    uint32_t GetCullMode() const { return m_CullModeOverride; }
    void SetCullMode(uint32_t mode) { m_CullModeOverride = mode; }
    bool AreCullTestsEnabled() const { return m_CullTests; }
    void SetCullTestsEnabled(bool enabled) { m_CullTests = enabled; }
    void SetNoFvf(bool noFvf) { m_SetFvf = !noFvf; }
    void SetUseMaterial(bool use) { m_UseMaterial = use; }
    void SetRenderDump(bool dump) { m_RenderDump = dump; }
    // After a material change: the next draw examines the technique afresh.
    void ForgetLastTechnique() { m_LastTechnique = nullptr; }
    void SetOwner(Object* owner, uint32_t partIndex)
    {
        m_Owner = owner;
        m_PartIndex = partIndex;
    }
    Object* GetOwner() const { return m_Owner; }
    uint32_t GetPartIndex() const { return m_PartIndex; }
    void SetOccluderSet(const IOcclusionVolumes* occluders) { m_OccluderSet = occluders; }
    IDirect3DVertexBuffer9* GetVertexBuffer() const;
    static bool VertexBufferLess(const Mesh* a, const Mesh* b);

    // What the other mesh operations of the scene graph read.
    const std::vector<uint8_t>& GetVertexData() const { return *m_VertexData; }
    const std::vector<CBoneRecord>& GetBoneData() const { return m_BoneData; }
    const std::shared_ptr<CVertexManagedBuffer>& GetManagedVertexBuffer() const { return m_VertexBuffer; }
    const std::shared_ptr<CIndexManagedBuffer>& GetManagedIndexBuffer() const { return m_IndexBuffer; }
    const std::shared_ptr<CVertexManagedBuffer>& GetTangentBuffer(bool variant) const
    {
        return m_TangentBuffers[variant];
    }
    const std::shared_ptr<CVertexManagedBuffer>& GetBoneInfoBuffer() const { return m_BoneInfoBuffer; }
    const std::vector<uint32_t>& GetRemap() const { return m_Remap; }
    const std::vector<D3DXVECTOR4>& GetPalette() const { return m_Palette; }
    bool IsPatternMatched() const { return m_PatternMatched; }
    bool IsVertexVariantSelected() const { return m_VertexVariant; }

private:
    std::string OwnerName() const;
    std::string BufferName(const char* suffix = "") const;
    // The usage of every vertex-type buffer the part makes.
    uint32_t VertexBufferUsage() const;
    std::shared_ptr<CVertexManagedBuffer> CreateVertexBuffer(uint32_t bytes, uint32_t fvf, uint32_t usage,
                                                             const std::string& name) const;
    std::shared_ptr<CIndexManagedBuffer> CreateIndexBuffer(uint32_t bytes) const;
    bool AcceptSource(const ScenePack::Mesh& source) const;
    void BuildBuffers(bool reorder);
    void ResolveMaterial(const std::string& name);
    void ComputeBounds();
    D3DXVECTOR3 Position(const std::vector<uint8_t>& data, uint32_t vertex) const;
    D3DXVECTOR3 PlacedExtreme(const D3DXMATRIX& matrix, bool maximum) const;
    const std::vector<uint8_t>& VertexCopy(bool smoothed);
    void BuildSmoothedCopy();
    std::array<D3DXVECTOR3, 8> PlacedCorners(const D3DXMATRIX& world) const;
    const D3DXMATRIX& OwnerWorld() const;
    uint32_t BindTangentStream(IDirect3DDevice9* device);
    void DumpPass(int pass) const;
    void PrimeClipPlane(IDirect3DDevice9* device, UINT startIndex);
    std::string TangentCacheName(bool variant, bool frames) const;
    bool ReadRemapFile(const std::string& name, std::vector<uint32_t>& remap, std::vector<uint32_t>& indices) const;
    // Whether a split list and its triangles describe this part's triangles.
    bool SplitFitsPart(const std::vector<uint32_t>& remap, const std::vector<uint32_t>& indices) const;
    // The generator run over the part's vertices (split unless that passes what 16-bit
    // indices reach); false when it could not run.
    bool GenerateFrames(const std::vector<uint8_t>& source, std::vector<CTangentVertex>& frames);
    void CreateTangentStream(bool variant, uint32_t vertexCount);

    std::shared_ptr<std::vector<uint8_t>> m_VertexData;
    std::vector<uint8_t> m_SmoothedVertexData;
    std::map<uint32_t, uint32_t> m_VertexIndexMap; // nothing fills it yet
    bool m_SmoothedBuilt = false;
    uint32_t m_VertexCount = 0;
    std::shared_ptr<std::vector<uint16_t>> m_Indices;
    int32_t m_TriangleCount = 0;
    Material* m_Material = nullptr;
    const Technique* m_LastTechnique = nullptr;
    bool m_OmniPass = false;
    uint32_t m_FVF = 0;
    std::vector<CBoneRecord> m_BoneData;
    bool m_Transparent = false;
    std::shared_ptr<CVertexManagedBuffer> m_VertexBuffer;
    int32_t m_Stride = 0;
    std::shared_ptr<CIndexManagedBuffer> m_IndexBuffer;
    uint32_t m_CullModeOverride = 0;
    D3DXVECTOR3 m_BoundsMin;
    D3DXVECTOR3 m_BoundsMax;
    std::array<D3DXVECTOR3, 8> m_BoxCorners;
    CFrustumPlanes m_CachedPlanes = {};
    bool m_InFrustum = true;
    D3DXMATRIX m_CachedWorld = {};
    bool m_CullTests = true;
    bool m_SetFvf = true;
    bool m_UseMaterial = true;
    std::vector<CBone> m_Bones;
    bool m_RenderDump = false;
    Object* m_Owner = nullptr;
    uint32_t m_PartIndex = 0;
    std::array<std::shared_ptr<CVertexManagedBuffer>, 2> m_TangentBuffers; // plain, pattern variant
    bool m_VertexVariant = false;
    const IOcclusionVolumes* m_OccluderSet = nullptr;
    bool m_Occluded = false;
    // The tangent split: for every vertex the vertex of the list before it was copied from,
    // and the triangles over the split list.
    std::vector<uint32_t> m_Remap;
    std::vector<uint32_t> m_Indices32;
    bool m_UsageOverridden = false;
    uint32_t m_Usage = 0;
    IMeshScene* m_Scene = nullptr;
    std::shared_ptr<CVertexManagedBuffer> m_BoneInfoBuffer;
    std::vector<D3DXMATRIX> m_BoneOffsets;
    std::vector<Object*> m_BoneObjects;
    std::vector<D3DXVECTOR4> m_Palette; // three rows per bone; "BoneMatrices" points into it
    bool m_Skinned = false;
    const Material* m_PaletteMaterial = nullptr;
    std::weak_ptr<EffectVariable> m_BoneMatricesVar;
    bool m_BindPoseReady = false;
    bool m_PatternMatched = false;
    bool m_Refused = false;
    std::vector<D3DXVECTOR3> m_Positions; // what m_Octree's triangles index
    TriangleOctree m_Octree;
};

// The world placement of an object's bind pose: the first key frames of the object and of
// every ancestor, multiplied up to the root (the identity for an object without key frames).
D3DXMATRIX BindPoseWorld(const Object* object);

// The length of the debug vectors of Mesh::DrawDebug (0.01 at start).
void SetDebugVectorsLength(float length);
