// Tangent frames of mesh parts: generated at the first draw under a technique that needs them
// and seen by its vertex shader, with the part rebuilt around the split vertices (indices
// renumbered, shape unchanged); the texture set the bump map names; and the cache files
// written, read back, refused when damaged, and kept inside their folder.
#include "MeshTestSupport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

using MeshTangents = MeshFixture;

// The shader computes v1 × 0.5 + 0.5, mapping a tangent component in [−1, 1] to a colour in [0,
// 1]. So (1, 0, 0) becomes (1, 0.5, 0.5), about 0xFF8080.
const char kTangentPass[] =
    "<RenderState State=\"ZENABLE\" Value=\"FALSE\"/>"
    "<VertexShader><Declaration><Stream><Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/></Stream>"
    "<Stream><Register Number=\"1\" Type=\"Float4\" Semantics=\"Tangent\"/>"
    "<Register Number=\"2\" Type=\"Float4\" Semantics=\"Binormal\"/></Stream></Declaration>"
    "<Code><![CDATA[vs_2_0\ndef c0, 0.5, 0.5, 0.5, 0.5\ndcl_position v0\ndcl_tangent v1\ndcl_binormal v2\n"
    "mov oPos, v0\nmad oD0, v1, c0, c0\n]]></Code></VertexShader>"
    "<PixelShader><Code><![CDATA[ps_2_0\ndcl v0\nmov oC0, v0\n]]></Code></PixelShader>";

// Reads only positions and writes a constant blue, so the technique needs no tangent stream.
const char kPlainPass[] =
    "<RenderState State=\"ZENABLE\" Value=\"FALSE\"/>"
    "<VertexShader><Declaration><Stream><Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/></Stream>"
    "</Declaration><Code><![CDATA[vs_2_0\ndcl_position v0\nmov oPos, v0\n]]></Code></VertexShader>"
    "<PixelShader><Code><![CDATA[ps_2_0\ndef c0, 0, 0, 1, 1\nmov oC0, c0\n]]></Code></PixelShader>";

// Two triangles over the whole target sharing the edge x = 0: s grows toward the edge on both
// sides, so the left triangle's tangent points along +x and the right one's along −x.
std::vector<CVertex> MirroredQuad()
{
    // The vertex layout is position, normal, u, v. Vertices 1 and 2 lie on the edge x = 0 with u =
    // 1 and are used by both triangles.
    return {{-1, -1, 0.5f, 0, 0, -1, 0, 0}, {0, -1, 0.5f, 0, 0, -1, 1, 0}, {0, 1, 0.5f, 0, 0, -1, 1, 1},
            {1, -1, 0.5f, 0, 0, -1, 0, 0}, {-1, 1, 0.5f, 0, 0, -1, 0, 1}, {1, 1, 0.5f, 0, 0, -1, 0, 1}};
}
// (0, 4, 2) and (0, 2, 1) make the left half; (1, 2, 5) and (1, 5, 3) make the right. Only
// vertices 1 and 2 appear on both sides.
const std::vector<uint16_t> kMirroredIndices = {0, 4, 2, 0, 2, 1, 1, 2, 5, 1, 5, 3};

// Copies the tangent buffer into whole records. A part with no buffer gives an empty list.
std::vector<Mesh::CTangentRecord> Records(const Mesh& mesh, bool variant = false)
{
    const auto& buffer = mesh.GetTangentBuffer(variant);
    std::vector<Mesh::CTangentRecord> records(buffer ? buffer->GetSize() / sizeof(Mesh::CTangentRecord) : 0);
    if (buffer)
        std::memcpy(records.data(), buffer->GetData(false), records.size() * sizeof(Mesh::CTangentRecord));
    return records;
}

// The corners of every triangle as positions, read through the part's own index list.
std::vector<D3DXVECTOR3> CornerPositions(const Mesh& mesh)
{
    // Reads the first twelve bytes of each indexed vertex as its position. Comparing these lists
    // before and after splitting shows the triangles kept their corners.
    std::vector<D3DXVECTOR3> corners;
    const std::vector<uint8_t>& data = mesh.GetVertexData();
    for (uint32_t i = 0; i < mesh.GetIndexCount(); ++i) {
        D3DXVECTOR3 p;
        std::memcpy(&p, data.data() + size_t(mesh.GetIndex(i)) * uint32_t(mesh.GetStride()), sizeof p);
        corners.push_back(p);
    }
    return corners;
}

// GetStreamSource adds a reference, which is released at once, so the pointer returned is only
// good for comparison.
IDirect3DVertexBuffer9* BoundStream(IDirect3DDevice9* device, UINT stream, UINT& offset, UINT& stride)
{
    IDirect3DVertexBuffer9* buffer = nullptr;
    device->GetStreamSource(stream, &buffer, &offset, &stride);
    if (buffer)
        buffer->Release();
    return buffer;
}

} // namespace

TEST_F(MeshTangents, FramesAreMadeAtTheFirstDrawThatNeedsThem)
{
    WriteEffect("bump.xml", EffectText("BasicBump", Condition({}), TechniqueText("T", {kTangentPass})));
    WriteEffect("plain.xml", EffectText("PlainOnly", Condition({}), TechniqueText("T", {kPlainPass})));
    const std::vector<CVertex> quad = MirroredQuad();
    SetIdentityTransforms();

    // A technique without a tangent stream never runs the generator.
    Mesh& plain = Make(MeshMessage("Plain", quad, kMirroredIndices), 1, false);
    plain.GetMaterial()->SetEffectPattern("Plain.*");
    DrawAndRead(plain);
    EXPECT_EQ(plain.GetVertexCount(), 6u);
    EXPECT_FALSE(plain.GetTangentBuffer(false));
    UINT offset = 9, stride = 9;
    EXPECT_EQ(BoundStream(Real(), 1, offset, stride), nullptr) << "stream 1 unbound";

    // Part index 0 gives the buffer name "Tree_mesh00" checked below.
    Mesh& mesh = Make(MeshMessage("Bumpy", quad, kMirroredIndices), 0, false);
    const std::vector<D3DXVECTOR3> corners = CornerPositions(mesh);
    const std::vector<uint32_t> pixels = DrawAndRead(mesh);
    // Splitting vertices 1 and 2 turns 6 vertices into 8.
    EXPECT_EQ(mesh.GetVertexCount(), 8u) << "the two vertices of the shared edge are split";
    EXPECT_EQ(mesh.GetIndexCount(), 12u);
    const std::vector<D3DXVECTOR3> after = CornerPositions(mesh);
    ASSERT_EQ(after.size(), corners.size());
    for (size_t i = 0; i < corners.size(); ++i)
        EXPECT_EQ(after[i], corners[i]) << "corner " << i << ": the shape stays";
    EXPECT_EQ(PartIndices(mesh), BufferIndices(mesh)) << "the part's index list follows the split";
    // Each vertex holds 8 floats (position, normal, u, v), which is 32 bytes. Each index is 2
    // bytes.
    EXPECT_EQ(mesh.GetManagedVertexBuffer()->GetSize(), 8u * 32);
    EXPECT_EQ(mesh.GetManagedIndexBuffer()->GetSize(), 12u * 2);
    // Each entry names the source vertex of one vertex: the new vertices 6 and 7 copy vertices 1
    // and 2.
    EXPECT_EQ(mesh.GetRemap(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 1, 2}));

    const std::vector<Mesh::CTangentRecord> records = Records(mesh);
    ASSERT_EQ(records.size(), 8u);
    EXPECT_EQ(mesh.GetTangentBuffer(false)->GetFormat(), 0xA0200u);
    EXPECT_EQ(mesh.GetTangentBuffer(false)->GetName(), "Tree_mesh00");
    for (const Mesh::CTangentRecord& r : records) {
        EXPECT_EQ(r.one, 1.0f);
        EXPECT_EQ(r.used, 1.0f);
    }
    IDirect3DVertexBuffer9* bound = BoundStream(Real(), 1, offset, stride);
    // Stream 1 is bound to the frames buffer at its own offset, with a 32-byte stride, one record
    // per vertex.
    EXPECT_EQ(bound, mesh.GetTangentBuffer(false)->GetBuffer());
    EXPECT_EQ(offset, mesh.GetTangentBuffer(false)->GetOffset());
    EXPECT_EQ(stride, 32u);

    // The shader shows each triangle's tangent: (1, 0, 0) on the left, (−1, 0, 0) on the right.
    EXPECT_TRUE(NearColour(Pixel(pixels, 30, 128), 0xFF8080, 3)) << std::hex << Pixel(pixels, 30, 128);
    // For (−1, 0, 0): −1 × 0.5 + 0.5 = 0 for red, and 0.5 gives about 0x80 for green and blue. The
    // tolerance of 3 absorbs rounding.
    EXPECT_TRUE(NearColour(Pixel(pixels, 226, 128), 0x008080, 3)) << std::hex << Pixel(pixels, 226, 128);

    // Later draws only bind the stream.
    const auto frames = mesh.GetTangentBuffer(false);
    // A second draw reuses the same frames buffer and splits nothing more.
    DrawAndRead(mesh);
    EXPECT_EQ(mesh.GetTangentBuffer(false), frames);
    EXPECT_EQ(mesh.GetVertexCount(), 8u);
}

TEST_F(MeshTangents, FramesFollowTheBumpMapsTextureSet)
{
    // Set 0 grows along x, set 1 along y; no vertex has a normal.
    struct CTwoSetVertex {
        // Ten floats to match D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2.
        float x, y, z, nx, ny, nz, u0, v0, u1, v1;
    };
    // In set 0, u grows from vertex 0 to vertex 1 along x. In set 1, u grows from vertex 0 to
    // vertex 2 along y.
    const std::vector<CTwoSetVertex> vertices = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 1, 0, 0, 1}, {0, 1, 0, 0, 0, 0, 0, 1, 1, 0}};
    const ScenePack::Mesh message =
        MeshMessage("", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2, 3, Bytes(vertices), {0, 1, 2});
    AddSolidImage("bump.bmp");
    struct CCase {
        int channel;
        D3DXVECTOR3 tangent;
    } cases[] = {{0, D3DXVECTOR3(1, 0, 0)}, {1, D3DXVECTOR3(0, 1, 0)}};
    for (const CCase& c : cases) {
        const std::string name = "Bump" + std::to_string(c.channel);
        // The Bump map's last argument selects the texture set the frames are built from.
        m_Scene.materials[name] = MakeMaterial(name, {MapEntry("Bump", {"bump.bmp"}, 0, c.channel)});
        ScenePack::Mesh part = message;
        part.set_materialname(name);
        Mesh& mesh = Make(part, 0, false);
        mesh.ComputeTangents(false, false);
        const std::vector<Mesh::CTangentRecord> records = Records(mesh);
        ASSERT_EQ(records.size(), 3u);
        for (const Mesh::CTangentRecord& r : records) {
            // Every vertex's tangent is within 1e-5 of the set's direction of growth.
            const D3DXVECTOR3 d = r.tangent - c.tangent;
            EXPECT_LT(D3DXVec3Length(&d), 1e-5f) << "channel " << c.channel;
            EXPECT_NEAR(r.binormal.z, 0, 1e-6f) << "perpendicular to the normal (0, 0, 1) given for none";
        }
    }
}

TEST_F(MeshTangents, CacheFilesRoundTripAndDamagedOnesAreComputedAgain)
{
    CTestFolder work("MeshTangentCache-" + std::to_string(GetCurrentProcessId()));
    const std::filesystem::path folder(work.Path());
    CCurrentFolder inside(work.Path());
    m_Scene.patterns = {".*Rock"};
    // An owner name beginning with "..\" shows that the cache files still land inside "Tangents"
    // under an escaped name.
    CMeshOwner rock("..\\Rock");
    const ScenePack::Mesh message = MeshMessage("Bumpy", MirroredQuad(), kMirroredIndices);
    // Builds a fresh part each time, with index 12, so each one has to read the cache or compute
    // again.
    auto part = [&] { return std::make_unique<Mesh>(message, &m_Scene, &rock, 12, false); };

    // Computed and written: the variant's names, inside "Tangents" whatever the owner's name.
    const auto source = part();
    ASSERT_TRUE(source->IsPatternMatched());
    source->EnsureTangents();
    const std::vector<Mesh::CTangentRecord> computed = Records(*source, true);
    ASSERT_EQ(computed.size(), 8u);
    // Writes the ".mends" and ".tbns" files.
    source->SaveTangentCache(true);
    const std::filesystem::path remapFile = folder / "Tangents" / ".._Rock12.mends";
    const std::filesystem::path framesFile = folder / "Tangents" / ".._Rock12.tbns";
    ASSERT_TRUE(std::filesystem::exists(remapFile));
    ASSERT_TRUE(std::filesystem::exists(framesFile));
    // One count word, 8 remap words, one count word, and 12 index words: 4 + 32 + 4 + 48 = 88
    // bytes.
    EXPECT_EQ(std::filesystem::file_size(remapFile), 4 + 8 * 4 + 4 + 12 * 4u);
    // One 32-byte frame for each of the 8 split vertices.
    EXPECT_EQ(std::filesystem::file_size(framesFile), 8 * 32u);
    EXPECT_FALSE(std::filesystem::exists(folder / "Rock12.mends"));

    // The intact remap words, read so that damaged copies can be made from them.
    std::ifstream remapStream(remapFile, std::ios::binary);
    std::vector<uint32_t> words(std::filesystem::file_size(remapFile) / 4);
    remapStream.read(reinterpret_cast<char*>(words.data()), std::streamsize(words.size() * 4));
    remapStream.close();
    // A frame marked with 42, which only the file could supply, proves the frames were read and
    // not computed.
    std::vector<Mesh::CTangentRecord> marked = computed;
    marked[0].tangent.x = 42;
    // Overwrites both files. frameBytes allows a frames file shorter than its records.
    auto write = [&](const std::vector<uint32_t>& remap, const std::vector<Mesh::CTangentRecord>& frames,
                     size_t frameBytes) {
        std::ofstream(remapFile, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(remap.data()), std::streamsize(remap.size() * 4));
        std::ofstream(framesFile, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(frames.data()), std::streamsize(frameBytes));
    };

    // Read back: the split list, the triangles and the frames come from the files (the marked
    // first frame shows it), nothing is computed.
    Mesh::SetUseTangentCache(true);
    // The intact remap and the marked frames: the loaded part must match the source exactly.
    write(words, marked, marked.size() * 32);
    const auto loaded = part();
    CLogWatch log;
    loaded->EnsureTangents();
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(loaded->GetRemap(), source->GetRemap());
    EXPECT_EQ(loaded->GetVertexCount(), 8u);
    EXPECT_EQ(BufferIndices(*loaded), BufferIndices(*source));
    EXPECT_EQ(Bytes(BufferVertices(*loaded)), Bytes(BufferVertices(*source)));
    const std::vector<Mesh::CTangentRecord> read = Records(*loaded, true);
    ASSERT_EQ(read.size(), 8u);
    EXPECT_EQ(read[0].tangent.x, 42.0f);
    // The other seven frames match the computed ones byte for byte.
    EXPECT_EQ(std::memcmp(&read[1], &computed[1], 7 * 32), 0);

    std::vector<uint32_t> badRemap = words, badIndex = words, longCount = words;
    badRemap[1 + 5] = 6; // a split vertex copied from past the part's six
    // The last of the 12 indices becomes 8, one past the valid split vertices 0 to 7.
    badIndex[1 + 8 + 1 + 11] = 8;
    // The count claims 1000 remap words, more than the 88-byte file holds.
    longCount[0] = 1000;
    struct CCase {
        const char* what;
        std::vector<uint32_t> remap;
        size_t frameBytes;
        const char* damaged;
    } cases[] = {
        {"a split vertex from past the part's vertices", badRemap, 8 * 32, ".._Rock12.mends"},
        {"an index past the split list", badIndex, 8 * 32, ".._Rock12.mends"},
        {"a count past the end of the file", longCount, 8 * 32, ".._Rock12.mends"},
        {"frames short of the split list", words, 8 * 32 - 1, ".._Rock12.tbns"},
    };
    // Each damaged case names its file in the log. The remap and frames are then computed again
    // and match the source.
    for (const CCase& c : cases) {
        write(c.remap, marked, c.frameBytes);
        const auto mesh = part();
        CLogWatch damagedLog;
        mesh->EnsureTangents();
        EXPECT_EQ(damagedLog.Text(), std::string("Tangent cache file ") + c.damaged +
                                         " is damaged; the tangent frames are computed\n")
            << c.what;
        EXPECT_EQ(mesh->GetRemap(), source->GetRemap()) << c.what;
        const std::vector<Mesh::CTangentRecord> frames = Records(*mesh, true);
        ASSERT_EQ(frames.size(), 8u) << c.what;
        EXPECT_EQ(std::memcmp(frames.data(), computed.data(), 8 * 32), 0) << c.what;
    }

    // Missing files: computed, nothing said.
    std::filesystem::remove(framesFile);
    // A part with no frames file computes its frames without logging anything.
    const auto missing = part();
    CLogWatch quiet;
    missing->EnsureTangents();
    EXPECT_EQ(quiet.Text(), "");
    EXPECT_EQ(Records(*missing, true).size(), 8u);
}

TEST_F(MeshTangents, SplitsPastSixteenBitIndicesAverageInstead)
{
    // A grid whose texture runs back and forth column by column: every inner vertex has
    // triangles pointing both ways, so splitting would need about twice its 40000 vertices.
    std::vector<CVertex> vertices;
    std::vector<uint16_t> indices;
    // The grid gives the 40,000 vertices the test checks below.
    Grid(200, 200, vertices, indices);
    for (size_t i = 0; i < vertices.size(); ++i)
        vertices[i].u = float(i % 200 % 2);
    Mesh& mesh = Make(MeshMessage("Bumpy", vertices, indices), 0, false);
    const std::vector<uint16_t> before = PartIndices(mesh);
    CLogWatch log;
    mesh.ComputeTangents(false, false);
    // The message begins with the owner's prefix.
    EXPECT_EQ(log.Text().find("Object Tree[0]: "), 0u) << log.Text();
    EXPECT_NE(log.Text().find("vertices after splitting for tangent frames are more than 16-bit indices reach; "
                              "the frames are averaged without splitting\n"),
              std::string::npos)
        << log.Text();
    // The vertex count and the index list stay the same, and each vertex gets one averaged frame.
    EXPECT_EQ(mesh.GetVertexCount(), 40000u);
    EXPECT_EQ(PartIndices(mesh), before);
    EXPECT_EQ(Records(mesh).size(), 40000u);
}

// Cache files that are whole but describe other triangles than the part's are refused like
// damaged ones; a split that keeps the part's triangle is taken. One triangle, the smallest
// files that show each case.
TEST_F(MeshTangents, CacheFilesForOtherTrianglesAreComputedAgain)
{
    CTestFolder work("MeshTangentFit-" + std::to_string(GetCurrentProcessId()));
    CCurrentFolder inside(work.Path());
    // The "Tangents" folder is created here, since nothing in this test saves a cache.
    std::filesystem::create_directories(std::filesystem::path(work.Path()) / "Tangents");
    CMeshOwner leaf("Leaf");
    // A single triangle with three vertices and the normal (0, 0, −1).
    const std::vector<CVertex> triangle = {{0, 0, 0, 0, 0, -1, 0, 0}, {1, 0, 0, 0, 0, -1, 1, 0}, {0, 1, 0, 0, 0, -1, 0, 1}};
    const ScenePack::Mesh message = MeshMessage("Bumpy", triangle, {0, 1, 2});
    struct CCase {
        const char* what;
        std::vector<uint32_t> words; // the ".mend" file: split count, split list, index count, indices
        bool taken;
    } cases[] = {
        {"an empty split list", {0, 0}, false},
        {"fewer indices than the part has", {3, 0, 1, 2, 0}, false},
        {"more indices than the part has", {3, 0, 1, 2, 6, 0, 1, 2, 0, 1, 2}, false},
        {"a split vertex made from another vertex than the triangle's", {4, 0, 1, 2, 0, 3, 0, 3, 2}, false},
        {"an unused split vertex made from one past the part's three", {4, 0, 1, 2, 3, 3, 0, 1, 2}, false},
        {"a split vertex made from the triangle's own", {4, 0, 1, 2, 1, 3, 0, 3, 2}, true},
    };
    // The cache is turned on, so each part tries the files before computing.
    Mesh::SetUseTangentCache(true);
    for (const CCase& c : cases) {
        // The first word is the split count, which also sets the frames file's length.
        const uint32_t splitCount = c.words[0];
        std::ofstream("Tangents/Leaf0.mend", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.words.data()), std::streamsize(c.words.size() * 4));
        // The frames file holds exactly splitCount zero records, so only the remap file can be
        // refused.
        std::ofstream("Tangents/Leaf0.tbn", std::ios::binary | std::ios::trunc) << std::string(splitCount * 32, '\0');
        // Part index 0 for owner "Leaf" gives the file names "Leaf0.mend" and "Leaf0.tbn".
        Mesh mesh(message, &m_Scene, &leaf, 0, false);
        CLogWatch log;
        mesh.EnsureTangents();
        if (c.taken) {
            EXPECT_EQ(log.Text(), "") << c.what;
            // In {4, 0, 1, 2, 1, 3, 0, 3, 2}, vertex 3 copies vertex 1, so the triangle (0, 3, 2)
            // has the same corners as (0, 1, 2).
            EXPECT_EQ(mesh.GetRemap(), (std::vector<uint32_t>{0, 1, 2, 1})) << c.what;
            EXPECT_EQ(BufferIndices(mesh), (std::vector<uint16_t>{0, 3, 2})) << c.what;
        } else {
            EXPECT_EQ(log.Text(), "Tangent cache file Leaf0.mend is damaged; the tangent frames are computed\n")
                << c.what;
            // A refused file leaves the part at its three vertices and its own indices.
            EXPECT_EQ(mesh.GetRemap(), (std::vector<uint32_t>{0, 1, 2})) << c.what;
            EXPECT_EQ(BufferIndices(mesh), (std::vector<uint16_t>{0, 1, 2})) << c.what;
            EXPECT_EQ(Records(mesh).size(), 3u) << c.what;
        }
        EXPECT_EQ(mesh.GetVertexCount(), c.taken ? 4u : 3u) << c.what;
    }
    // The cache is turned off so later tests compute their frames.
    Mesh::SetUseTangentCache(false);
}

TEST_F(MeshTangents, ASplitUpToSixteenBitIndicesKeepsItsWholeVertexCount)
{
    // The mirrored quad with unused vertices after it up to 65,534: its split adds two
    // vertices, so the part ends with 65,536, the most 16-bit indices reach.
    std::vector<CVertex> vertices = MirroredQuad();
    // Filler vertices are added up to 65,534. The split adds 2, reaching 65,536: indices 0 to
    // 65,535.
    vertices.resize(65534, CVertex{0, 0, 0, 0, 0, -1, 0, 0});
    Mesh& mesh = Make(MeshMessage("Bumpy", vertices, kMirroredIndices), 0, false);
    CLogWatch log;
    mesh.ComputeTangents(false, false);
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(mesh.GetVertexCount(), 65536u);
    const std::vector<uint16_t> indices = BufferIndices(mesh);
    // The second split vertex takes index 65,535, the highest a 16-bit index holds.
    EXPECT_NE(std::find(indices.begin(), indices.end(), uint16_t(65535)), indices.end()) << "the last split vertex";
    EXPECT_EQ(Records(mesh).size(), 65536u);
}
