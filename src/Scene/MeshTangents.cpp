// Tangent frames of a mesh part: computed by the generator with vertex splitting, or read from
// the cache files, and the part rebuilt around the split vertex list.
#include "Engine/Scene/Mesh.h"

#include "Engine/Effects/Material.h"
#include "Engine/ScenePack/SceneFile.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TangentGenerator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Off by default: EnsureTangents then always generates frames.
bool g_UseTangentCache = false;

// 16-bit indices reach this many vertices.
constexpr size_t kMaxSplitVertices = 65536;
// The tangent stream is declared as two four-component texture coordinates, one for the tangent
// with its w and one for the binormal with its used value.
constexpr uint32_t kTangentStreamFvf = D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1);
// A normal at most this long is replaced by +Z before generation.
constexpr float kShortestNormal = 1.1920929e-7f;

// Reads a count and that many 32-bit words from the file's position; false when the file ends
// first or the count passes the limit.
bool ReadWords(Storage::IStorageFile& file, std::vector<uint32_t>& words, uint32_t limit)
{
    uint32_t count = 0;
    // Bytes left from the file's position decide whether the count and its words fit.
    const uint32_t left = file.Size() - file.Tell();
    if (left < sizeof count)
        return false;
    file.Read(&count, sizeof count);
    // With 40 bytes left, 4 go to the count and at most 9 words can follow.
    if (count > limit || count > (left - sizeof count) / sizeof(uint32_t))
        return false;
    words.resize(count);
    file.Read(words.data(), count * sizeof(uint32_t));
    return true;
}

bool WriteWords(FILE* file, const std::vector<uint32_t>& words)
{
    const uint32_t count = uint32_t(words.size());
    // Writes the count, then the words; true only when every write completes.
    return std::fwrite(&count, sizeof count, 1, file) == 1 &&
           std::fwrite(words.data(), sizeof(uint32_t), count, file) == count;
}

template <class T>
T ReadField(const uint8_t* vertex, size_t offset, size_t stride, const T& fallback)
{
    // A field that would run past the vertex stride gives the fallback: with a stride of 24, a
    // float at offset 24 reads as the fallback.
    if (offset + sizeof(T) > stride)
        return fallback;
    T value;
    std::memcpy(&value, vertex + offset, sizeof value);
    return value;
}

} // namespace

void Mesh::SetUseTangentCache(bool use)
{
    g_UseTangentCache = use;
}

void Mesh::EnsureTangents()
{
    // With the cache on, a loaded cache supplies the split and the frames, and ComputeTangents
    // then only rebuilds the part around that split.
    const bool loaded = g_UseTangentCache && LoadTangentCache(m_PatternMatched);
    ComputeTangents(m_PatternMatched, loaded);
}

void Mesh::EnsureTangentsIfNeeded()
{
    // Nothing is done when either variant already has tangents, or without a material.
    if (m_TangentBuffers[0] || m_TangentBuffers[1] || !m_Material)
        return;
    // A dirty material is updated first, so NeedsTangents answers for its current state.
    if (m_Material->IsDirty())
        m_Material->Update();
    if (m_Material->NeedsTangents())
        EnsureTangents();
}

void Mesh::ComputeTangents(bool variant, bool loaded)
{
    // A refused part keeps its vertices and gets no tangents.
    if (m_Refused)
        return;
    // A copy: the part's own vertex lists are rebuilt below.
    const std::vector<uint8_t> source = VertexCopy(variant);
    const size_t stride = size_t(m_Stride);
    // Without a cache the split starts from the part's own triangles, and m_Remap is filled by
    // generation.
    if (!loaded) {
        m_Remap.clear();
        m_Indices32.assign(m_Indices->begin(), m_Indices->begin() + 3 * size_t(m_TriangleCount));
    }

    std::vector<CTangentVertex> frames;
    // A failed generation leaves the part unchanged and with no tangent buffer.
    if (!loaded && !GenerateFrames(source, frames))
        return;

    // The part around the split list.
    const uint32_t count = uint32_t(m_Remap.size());
    std::vector<uint8_t> vertexData(count * stride);
    std::vector<uint8_t> smoothed(m_SmoothedVertexData.empty() ? 0 : count * stride);
    std::vector<CBoneRecord> boneData(m_BoneData.empty() ? 0 : count);
    // Split vertex i copies original vertex m_Remap[i]: a remap of {0, 1, 1, 2} gives four
    // vertices, two of them copies of vertex 1.
    for (uint32_t i = 0; i < count; ++i) {
        const size_t from = size_t(m_Remap[i]);
        std::memcpy(vertexData.data() + i * stride, m_VertexData->data() + from * stride, stride);
        if (!smoothed.empty())
            std::memcpy(smoothed.data() + i * stride, m_SmoothedVertexData.data() + from * stride, stride);
        if (!boneData.empty())
            boneData[i] = m_BoneData[from];
    }
    // The GPU buffer is filled from the variant copy, while m_VertexData above keeps the part's
    // own data in the split order.
    m_VertexBuffer = CreateVertexBuffer(uint32_t(count * stride), m_FVF, VertexBufferUsage(), BufferName());
    uint8_t* vertices = m_VertexBuffer->GetData(true);
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(vertices + i * stride, source.data() + size_t(m_Remap[i]) * stride, stride);
    // Bone records follow the split, and their stream is rebuilt with the bind pose marked stale.
    m_BoneData = std::move(boneData);
    if (!m_BoneData.empty()) {
        BuildBoneInfoBuffer();
        m_BindPoseReady = false;
    }

    // The 16-bit index list follows the split too, so everything that reads it with the vertex
    // data sees one numbering.
    auto indices = std::make_shared<std::vector<uint16_t>>(m_Indices32.size());
    for (size_t i = 0; i < m_Indices32.size(); ++i)
        (*indices)[i] = uint16_t(m_Indices32[i]);
    m_IndexBuffer = CreateIndexBuffer(uint32_t(indices->size() * sizeof(uint16_t)));
    std::memcpy(m_IndexBuffer->GetData(true), indices->data(), indices->size() * sizeof(uint16_t));
    m_Indices = indices;
    m_VertexCount = count;
    // The triangle count is taken from the new index list.
    m_TriangleCount = int32_t(m_Indices32.size() / 3);
    m_VertexData = std::make_shared<std::vector<uint8_t>>(std::move(vertexData));
    m_SmoothedVertexData = std::move(smoothed);

    if (!loaded) {
        // Only generated frames are written here; loaded frames were already read into the buffer
        // by LoadTangentCache.
        CreateTangentStream(variant, count);
        CTangentRecord* records = reinterpret_cast<CTangentRecord*>(m_TangentBuffers[variant]->GetData(true));
        for (uint32_t i = 0; i < count; ++i)
            records[i] = {frames[i].tangent, 1.0f, frames[i].binormal, frames[i].used};
    }
}

bool Mesh::GenerateFrames(const std::vector<uint8_t>& source, std::vector<CTangentVertex>& frames)
{
    const size_t stride = size_t(m_Stride);
    // When the bump map uses a texture coordinate set other than 0, the second set is read, 8
    // bytes after the first.
    const bool secondSet = m_Material && m_Material->GetMap(kMapKindBump).GetTexCoordIndex() != 0;
    // Position and normal take 24 bytes, so the first texture coordinates start at 24 and the
    // second at 32.
    const size_t texCoordOffset = secondSet ? 32 : 24;
    const D3DXVECTOR3 none(0, 0, 0);
    const CTangentVertex zero = {none, none, 0, 0, none, none, 0};
    // One frame per vertex of the copy, each starting at zero.
    frames.assign(source.size() / stride, zero);
    for (size_t j = 0; j < frames.size(); ++j) {
        const uint8_t* vertex = source.data() + j * stride;
        CTangentVertex& frame = frames[j];
        frame.position = ReadField(vertex, 0, stride, D3DXVECTOR3(0, 0, 0));
        frame.normal = ReadField(vertex, 12, stride, D3DXVECTOR3(0, 0, 0));
        // A normal that is zero or nearly zero becomes +Z.
        if (D3DXVec3Length(&frame.normal) <= kShortestNormal)
            frame.normal = D3DXVECTOR3(0, 0, 1);
        frame.s = ReadField(vertex, texCoordOffset, stride, 0.0f);
        frame.t = ReadField(vertex, texCoordOffset + 4, stride, 0.0f);
    }

    // Copies of the frames and indices are kept so that generation can be retried without
    // splitting.
    const std::vector<CTangentVertex> unsplit = frames;
    const std::vector<uint32_t> unsplitIndices = m_Indices32;
    if (!GenerateTangentFrames(frames, m_Indices32, m_Remap))
        return false;
    // A split that fits 16-bit indices is kept as is.
    if (frames.size() <= kMaxSplitVertices)
        return true;
    LogPrint("Object %s[%u]: %u vertices after splitting for tangent frames are more than 16-bit indices reach; "
             "the frames are averaged without splitting\n",
             OwnerName().c_str(), m_PartIndex, unsigned(frames.size()));
    // Frames and indices are restored to their state before the split, and generation runs once
    // more with splitting off.
    frames = unsplit;
    m_Indices32 = unsplitIndices;
    CTangentSettings settings;
    settings.splitVertices = false;
    return GenerateTangentFrames(frames, m_Indices32, m_Remap, settings);
}

void Mesh::CreateTangentStream(bool variant, uint32_t vertexCount)
{
    m_TangentBuffers[variant] = CreateVertexBuffer(vertexCount * uint32_t(sizeof(CTangentRecord)), kTangentStreamFvf,
                                                   VertexBufferUsage(), BufferName());
}

// ---- Cache files ----

std::string Mesh::TangentCacheName(bool variant, bool frames) const
{
    // Remap files are .mend and frame files .tbn; the variant adds an "s" to each.
    const char* extension = frames ? (variant ? ".tbns" : ".tbn") : (variant ? ".mends" : ".mend");
    return PlainFileName(OwnerName() + std::to_string(m_PartIndex)) + extension;
}

// The split list must come from the part's vertices and address at most what 16-bit indices
// reach, and every index must lie in it; anything else is a damaged file.
bool Mesh::ReadRemapFile(const std::string& name, std::vector<uint32_t>& remap, std::vector<uint32_t>& indices) const
{
    Storage::CMainStorage* storage = Storage::CMainStorage::GetInstance();
    Storage::IStorageFile* file = storage->Open(name.c_str());
    if (!file)
        return false;
    // The split list may hold at most 65536 entries, while the index list is limited only by the
    // file's size.
    const bool read = ReadWords(*file, remap, kMaxSplitVertices) && ReadWords(*file, indices, UINT32_MAX);
    storage->Close(file);
    // The file is closed before checking, and a check failure is logged as damage.
    const bool sound = read && SplitFitsPart(remap, indices);
    if (!sound)
        LogPrint("Tangent cache file %s is damaged; the tangent frames are computed\n", name.c_str());
    return sound;
}

// A split keeps the part's triangles: as many indices as the part has, each naming a split
// vertex copied from the very vertex the part's triangle names there. Files written for
// another part, or by another tool, would otherwise reshape the part or leave it empty.
bool Mesh::SplitFitsPart(const std::vector<uint32_t>& remap, const std::vector<uint32_t>& indices) const
{
    const size_t indexCount = 3 * size_t(m_TriangleCount);
    // The part's own index list must cover every index the file gives.
    if (remap.empty() || indices.size() != indexCount || !m_Indices || m_Indices->size() < indexCount)
        return false;
    const uint32_t previousCount = m_VertexCount;
    // Every split entry must name an existing vertex of the part.
    if (!std::all_of(remap.begin(), remap.end(), [&](uint32_t v) { return v < previousCount; }))
        return false;
    // If the part's index 7 names vertex 12 and the file's index 7 names 40, then remap[40] must
    // be 12.
    for (size_t i = 0; i < indexCount; ++i)
        if (indices[i] >= remap.size() || remap[indices[i]] != (*m_Indices)[i])
            return false;
    return true;
}

bool Mesh::LoadRemapFile(const std::string& name)
{
    std::vector<uint32_t> remap, indices;
    if (!ReadRemapFile(name, remap, indices))
        return false;
    // Only the split and the count are taken; the buffers are not rebuilt here.
    m_Remap = std::move(remap);
    m_VertexCount = uint32_t(m_Remap.size());
    m_Indices32 = std::move(indices);
    return true;
}

bool Mesh::LoadTangentCache(bool variant)
{
    // The cache folder is mounted before either file is opened.
    ScenePack::MountTangentCacheFolder();
    std::vector<uint32_t> remap, indices;
    if (!ReadRemapFile(TangentCacheName(variant, false), remap, indices))
        return false;
    Storage::CMainStorage* storage = Storage::CMainStorage::GetInstance();
    const std::string framesName = TangentCacheName(variant, true);
    Storage::IStorageFile* file = storage->Open(framesName.c_str());
    if (!file)
        return false;
    // One frame record per split vertex.
    const uint32_t bytes = uint32_t(remap.size() * sizeof(CTangentRecord));
    // A file shorter than the records is damaged; a longer one is accepted, and only its first
    // records are read.
    if (file->Size() < bytes) {
        LogPrint("Tangent cache file %s is damaged; the tangent frames are computed\n", framesName.c_str());
        storage->Close(file);
        return false;
    }
    // The split is adopted only once both files have passed their checks.
    m_Remap = std::move(remap);
    m_VertexCount = uint32_t(m_Remap.size());
    m_Indices32 = std::move(indices);
    CreateTangentStream(variant, m_VertexCount);
    // Frames are read straight into the new tangent buffer, so ComputeTangents does not write them
    // again.
    file->Read(m_TangentBuffers[variant]->GetData(true), bytes);
    storage->Close(file);
    return true;
}

void Mesh::SaveRemapFile(const std::string& path) const
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    // The index list is written only when the split list was written completely.
    if (WriteWords(file, m_Remap))
        WriteWords(file, m_Indices32);
    std::fclose(file);
}

void Mesh::SaveTangentCache(bool variant) const
{
    const std::shared_ptr<CVertexManagedBuffer>& frames = m_TangentBuffers[variant];
    // Nothing is written without a split, indices and frames for this variant.
    if (m_Indices32.empty() || m_Remap.empty() || !frames)
        return;
    // The folder is created under the current directory, and an existing one is simply used.
    CreateDirectoryA("Tangents", nullptr);
    SaveRemapFile("Tangents\\" + TangentCacheName(variant, false));
    FILE* file = std::fopen(("Tangents\\" + TangentCacheName(variant, true)).c_str(), "wb");
    if (!file)
        return;
    // At most m_VertexCount records are written, even when the buffer holds more.
    std::fwrite(frames->GetData(false), 1, std::min<size_t>(frames->GetSize(), m_VertexCount * sizeof(CTangentRecord)),
                file);
    std::fclose(file);
}
