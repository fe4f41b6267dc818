#pragma once
// Mesh parts on a real device: scene-file mesh messages built in code, a scene that holds
// materials, patterns and objects by name, an owner object, fresh buffer pools per test, and
// effect files in a folder at the front of the main storage.
#include "LogWatch.h"
#include "MaterialTestSupport.h"

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Scene/Mesh.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

// ---- Vertices and messages ----

constexpr uint32_t kFvfPositionNormalTex = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1; // 0x112, 32 bytes

struct CVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

// Blend data as the scene file gives it: three weights and four bone indices after the position.
constexpr uint32_t kFvfSkinned = D3DFVF_XYZB4 | D3DFVF_NORMAL | D3DFVF_TEX1 | D3DFVF_LASTBETA_UBYTE4; // 0x111C

struct CSkinnedVertex {
    float x, y, z;
    float weights[3];
    uint8_t bones[4];
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(CSkinnedVertex) == 48, "XYZB4 | NORMAL | TEX1 | LASTBETA_UBYTE4");

template <class T>
std::string Bytes(const std::vector<T>& items)
{
    return std::string(reinterpret_cast<const char*>(items.data()), items.size() * sizeof(T));
}

inline ScenePack::Mesh MeshMessage(const std::string& material, uint32_t fvf, int numVertices,
                                   const std::string& vertexBytes, const std::vector<uint16_t>& indices)
{
    ScenePack::Mesh message;
    message.set_materialname(material);
    message.set_vertexformat(int32_t(fvf));
    message.set_numvertices(numVertices);
    message.set_vertices(vertexBytes);
    message.set_numindices(int32_t(indices.size()));
    message.set_indices(Bytes(indices));
    return message;
}

inline ScenePack::Mesh MeshMessage(const std::string& material, const std::vector<CVertex>& vertices,
                                   const std::vector<uint16_t>& indices)
{
    return MeshMessage(material, kFvfPositionNormalTex, int(vertices.size()), Bytes(vertices), indices);
}

// A quad over [x0, x1] × [y0, y1] at depth z, facing −z (toward a camera looking along +z),
// texture (0, 0) at the top left; two clockwise triangles.
inline std::vector<CVertex> Quad(float x0, float y0, float x1, float y1, float z = 0.5f)
{
    return {{x0, y1, z, 0, 0, -1, 0, 0}, {x1, y1, z, 0, 0, -1, 1, 0}, {x0, y0, z, 0, 0, -1, 0, 1},
            {x1, y0, z, 0, 0, -1, 1, 1}};
}
inline const std::vector<uint16_t> kQuadIndices = {0, 1, 2, 2, 1, 3};

// A grid of columns × rows vertices in the XY plane, its quads in row order.
inline void Grid(uint32_t columns, uint32_t rows, std::vector<CVertex>& vertices, std::vector<uint16_t>& indices)
{
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c)
            vertices.push_back({float(c), float(r), 0, 0, 0, -1, float(c) / 8, float(r) / 8});
    for (uint32_t r = 0; r + 1 < rows; ++r)
        for (uint32_t c = 0; c + 1 < columns; ++c) {
            const uint16_t a = uint16_t(r * columns + c), b = uint16_t(a + 1), d = uint16_t(a + columns),
                           e = uint16_t(d + 1);
            indices.insert(indices.end(), {a, d, b, b, d, e});
        }
}

inline void SetIdentityTransforms()
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (D3DTRANSFORMSTATETYPE type : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
        DeviceStateManager::GetInstance()->SetTransform(type, &identity);
}

// Makes a folder the current one for its life (files the code writes relative to it).
class CCurrentFolder {
public:
    explicit CCurrentFolder(const std::string& folder) : m_Previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~CCurrentFolder() { std::filesystem::current_path(m_Previous); }

private:
    std::filesystem::path m_Previous;
};

// ---- Scene and owner ----

class CMeshTestScene : public IMeshScene {
public:
    Material* FindMaterial(const std::string& name) override
    {
        const auto found = materials.find(name);
        return found == materials.end() ? nullptr : found->second.get();
    }
    Material* KeepDefaultMaterial(std::unique_ptr<Material> material) override
    {
        defaults.push_back(std::move(material));
        return defaults.back().get();
    }
    bool MatchesTangentPattern(const std::string& objectName) override
    {
        for (const std::string& pattern : patterns)
            if (std::regex_match(objectName, std::regex(pattern)))
                return true;
        return false;
    }
    Object* FindObject(const std::string& name) override
    {
        const auto found = objects.find(name);
        return found == objects.end() ? nullptr : found->second;
    }

    std::map<std::string, std::unique_ptr<Material>> materials;
    std::vector<std::unique_ptr<Material>> defaults;
    std::vector<std::string> patterns;
    std::map<std::string, Object*> objects;
};

class CMeshOwner : public Object {
public:
    using Object::Object;
    bool IsOcclusionTested() const override { return occlusionTested; }
    bool occlusionTested = true;
};

// ---- Fixture ----

class MeshFixture : public MaterialFixture {
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        Mesh::ResetDrawCalls();
        Mesh::ResetTrianglesDrawn();
    }

    void TearDown() override
    {
        m_Meshes.clear();
        m_Scene.materials.clear();
        m_Scene.defaults.clear();
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        Real()->SetVertexShader(nullptr);
        Real()->SetPixelShader(nullptr);
        for (DWORD stream = 0; stream < 3; ++stream)
            Real()->SetStreamSource(stream, nullptr, 0, 0);
        Real()->SetIndices(nullptr);
        Mesh::SetOptimizeMeshes(true);
        Mesh::SetUseTangentCache(false);
        MaterialFixture::TearDown();
    }

    IDirect3DDevice9* Real() const { return m_TestDevice.Device(); }

    // A part of the owner, kept until the test ends.
    Mesh& Make(const ScenePack::Mesh& message, uint32_t part = 0, bool allowReordering = true)
    {
        m_Meshes.push_back(std::make_unique<Mesh>(message, &m_Scene, &m_Owner, part, allowReordering));
        return *m_Meshes.back();
    }

    // The bytes the vertex buffer's CPU copy holds, as vertices.
    static std::vector<CVertex> BufferVertices(const Mesh& mesh)
    {
        const auto& buffer = mesh.GetManagedVertexBuffer();
        std::vector<CVertex> vertices(buffer->GetSize() / sizeof(CVertex));
        std::memcpy(vertices.data(), buffer->GetData(false), vertices.size() * sizeof(CVertex));
        return vertices;
    }

    static std::vector<uint16_t> BufferIndices(const Mesh& mesh)
    {
        const auto& buffer = mesh.GetManagedIndexBuffer();
        std::vector<uint16_t> indices(buffer->GetSize() / 2);
        std::memcpy(indices.data(), buffer->GetData(false), indices.size() * 2);
        return indices;
    }

    // The part's own 16-bit index list.
    static std::vector<uint16_t> PartIndices(const Mesh& mesh)
    {
        std::vector<uint16_t> indices(mesh.GetIndexCount());
        for (uint32_t i = 0; i < indices.size(); ++i)
            indices[i] = mesh.GetIndex(i);
        return indices;
    }

    // Clears the whole target, draws the part in a scene, and answers the back buffer.
    std::vector<uint32_t> DrawAndRead(Mesh& mesh, uint32_t clear = 0xFF000000)
    {
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        Real()->BeginScene();
        mesh.Draw(&m_Device);
        Real()->EndScene();
        return m_TestDevice.ReadBackBuffer();
    }

    uint32_t Pixel(const std::vector<uint32_t>& pixels, unsigned x, unsigned y) const
    {
        return pixels.empty() ? 0xDEADBEEF : pixels[y * m_TestDevice.Width() + x] & 0xFFFFFF;
    }

    CMeshTestScene m_Scene;
    CMeshOwner m_Owner{"Tree"};
    std::vector<std::unique_ptr<Mesh>> m_Meshes;
};
