/*
 * Tests reading of scene pack files (protobuf scene messages) through the main storage chain, and
 * the checks and folder mounts that go with them. The ScenePackFile fixture installs a fresh main
 * storage with a writable test folder and a fixtures folder, and ParseBytes writes bytes to
 * written.qpk so that hand-built streams take the same path through storage as the fixture files.
 * The hand-built streams come from the small wire encoders below and cover required fields that
 * are missing, enum values outside the enum, unknown fields, truncation and stray tags, each with
 * the completeness flag it should give. Other tests check mesh size agreement, matrix copying, the
 * total-bytes limit for large packs, and the texture and tangent folders that join the storage
 * chain.
 */
#include "Engine/ScenePack/SceneFile.h"
#include "Engine/Storage/StorageFileInputStream.h"
#include "Engine/Utils/Log.h"
#include "StorageTestSupport.h"

#include <google/protobuf/io/coded_stream.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Storage;

namespace {

// Wire encoding by hand, for streams that the generated writers would not produce.
std::string Varint(uint64_t value)
{
    // Base-128 groups, lowest seven bits first, with the high bit set while more groups follow:
    // 300 gives 0xAC then 0x02. The do-while loop makes zero give the single byte 0x00.
    std::string bytes;
    do {
        bytes += static_cast<char>((value & 0x7F) | (value >= 0x80 ? 0x80 : 0));
        value >>= 7;
    } while (value);
    return bytes;
}

std::string Field(int number, const std::string& bytes)
{
    // The tag is the field number shifted left by three, with wire type 2 (length-delimited),
    // followed by the length and then the bytes. Field(1, "a.png") gives 0x0A 0x05 and then the
    // five characters.
    return Varint(number << 3 | 2) + Varint(bytes.size()) + bytes;
}

std::string VarintField(int number, uint64_t value)
{
    // Wire type 0: the tag is followed directly by the value as a varint.
    return Varint(number << 3) + Varint(value);
}

std::string Float(float value)
{
    std::string bytes(4, '\0');
    // Copies the float's four bytes as they lie in memory, which is the fixed32 layout on a
    // little-endian host.
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

std::string FloatField(int number, float value)
{
    // Wire type 5 is a fixed 32-bit value, so Float supplies the four bytes that follow the tag.
    return Varint(number << 3 | 5) + Float(value);
}

std::string Color(float r, float g, float b, float a)
{
    // Fields 1 to 4 hold the four components in this order. The ambient test reads field 1 as r().
    return FloatField(1, r) + FloatField(2, g) + FloatField(3, b) + FloatField(4, a);
}

std::string Object(const std::string& name)
{
    // An object message that carries only field 1, which holds the name.
    return Field(1, name);
}

// Each test starts from a fresh main storage with the test's scene folders behind the
// program resources.
class ScenePackFile : public testing::Test {
protected:
    ScenePackFile() : m_Folder("scene-files")
    {
        CMainStorage::SetInstance(std::make_unique<CMainStorage>());
        m_Written.SetPath(m_Folder.Path());
        m_Fixtures.SetPath("scenes");
        Main().AddStorage(&m_Written, false);
        Main().AddStorage(&m_Fixtures, false);
    }
    // The destructor body runs before the members are destroyed, so the main storage is dropped
    // while the two disk storages it was given still exist.
    ~ScenePackFile() override { CMainStorage::SetInstance(nullptr); }

    static CMainStorage& Main() { return *CMainStorage::GetInstance(); }

    std::unique_ptr<ScenePack::Scene> ParseBytes(const std::string& bytes, bool& complete)
    {
        // Each call overwrites the same file, so only one case's bytes are on disk at a time.
        m_Folder.Write("written.qpk", bytes);
        return ScenePack::ParseSceneFile("written.qpk", &complete);
    }

    static std::string FileBytes(const char* name)
    {
        IStorageFile* file = Main().Open(name);
        // A file that cannot be opened reads as an empty string.
        std::string bytes = file ? ReadRest(file) : "";
        Main().Close(file);
        return bytes;
    }

    CTestFolder m_Folder;
    CDiskStorage m_Written;
    CDiskStorage m_Fixtures;
};

} // namespace

TEST_F(ScenePackFile, SmallSceneFromTheResourcesHoldsEveryMessageKind)
{
    bool complete = false;
    auto scene = ScenePack::ParseSceneFile("small-scene.qpk", &complete);
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(complete);
    ASSERT_EQ(scene->textureimage_size(), 2);
    // PNG files start with this eight-byte signature, and JPEG files start with 0xFF 0xD8 on the
    // next line.
    EXPECT_EQ(scene->textureimage(0).data().substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(scene->textureimage(1).data().substr(0, 2), "\xFF\xD8");
    ASSERT_EQ(scene->material_size(), 2);
    const ScenePack::Material& floor = scene->material(0);
    EXPECT_EQ(floor.name(), "Floor");
    EXPECT_FLOAT_EQ(floor.power(), 141.0f);
    EXPECT_EQ(floor.alpharef(), 100);
    ASSERT_EQ(floor.texturemap_size(), 2);
    EXPECT_EQ(floor.texturemap(1).addressmodes(), 0x18);
    EXPECT_EQ(scene->material(1).texturemap(0).texture_size(), 2);

    ASSERT_EQ(scene->geomobject_size(), 3);
    EXPECT_EQ(scene->geomobject(0).meshframe_size(), 0) << "a grouping node";
    const ScenePack::GeomObject& floorObject = scene->geomobject(1);
    EXPECT_EQ(floorObject.object().matrixframe_size(), 4);
    ASSERT_EQ(floorObject.meshframe_size(), 2);
    const ScenePack::Mesh& quad = floorObject.meshframe(0).mesh(0);
    EXPECT_EQ(quad.vertexformat(), 0x212);
    // The second argument is the vertex stride in bytes. The check in MeshSizesAndMatrices pairs
    // 924 vertices at 32 bytes with 29568 vertex bytes.
    EXPECT_TRUE(ScenePack::MeshSizesAgree(quad, 40));
    const ScenePack::Mesh& skinned = scene->geomobject(2).meshframe(0).mesh(0);
    EXPECT_EQ(skinned.vertexformat(), 0x111C);
    EXPECT_TRUE(ScenePack::MeshSizesAgree(skinned, 48));
    EXPECT_EQ(skinned.bone_size(), 2);

    ASSERT_EQ(scene->light_size(), 3);
    EXPECT_EQ(scene->light(0).type(), ScenePack::Light::POINT);
    EXPECT_EQ(scene->light(1).type(), ScenePack::Light::SPOT);
    EXPECT_EQ(scene->light(2).type(), ScenePack::Light::DIRECTIONAL);
    ASSERT_EQ(scene->camera_size(), 1);
    float projection[16];
    ASSERT_TRUE(ScenePack::CopyMatrix(scene->camera(0).projectionmatrix(), projection));
    // Element 5 is _22, which is 1/tan(fov/2) in a D3DX perspective matrix, so 2·atan(1/_22)
    // recovers the vertical field of view.
    EXPECT_NEAR(2 * std::atan(1 / projection[5]), 0.6, 1e-5) << "vertical field of view";
    // For a left-handed D3DX perspective matrix, _33 = zf/(zf−zn) and _43 = −zn·zf/(zf−zn).
    // Dividing _43 by (1 − _33) reduces to zf, the far plane.
    EXPECT_NEAR(projection[14] / (1 - projection[10]), 3504.8, 0.5) << "far plane";
    EXPECT_FLOAT_EQ(scene->environment().ambient().r(), 0.1f);
    EXPECT_EQ(scene->environment().ambientexcludedobject(0), "Arm");
}

TEST_F(ScenePackFile, LargePacksParseThroughTheStreamAsInMemory)
{
    for (const char* name : {"large-11mib.qpk", "large-70mib.qpk"}) {
        SCOPED_TRACE(name);
        const std::string bytes = FileBytes(name);
        ASSERT_GT(bytes.size(), 10u * 1024 * 1024);
        bool complete = false;
        auto streamed = ScenePack::ParseSceneFile(name, &complete);
        ASSERT_NE(streamed, nullptr);
        EXPECT_TRUE(complete);
        ScenePack::Scene inMemory;
        ASSERT_TRUE(inMemory.ParseFromString(bytes));
        EXPECT_EQ(streamed->textureimage_size(), inMemory.textureimage_size());
        // Serialising again reproduces the file byte for byte, so the streamed parse dropped
        // nothing. EXPECT_TRUE avoids printing megabytes of bytes when the check fails.
        EXPECT_TRUE(streamed->SerializeAsString() == bytes) << "the same message";
    }
}

TEST_F(ScenePackFile, PacksAboveTheLibraryDefaultNeedTheRaisedLimit)
{
    IStorageFile* file = Main().Open("large-70mib.qpk");
    ASSERT_NE(file, nullptr);
    ASSERT_GT(file->Size(), 64u * 1024 * 1024);
    ScenePack::Scene scene;
    {
        StorageFileInputStream input(file);
        google::protobuf::io::CodedInputStream coded(&input);
        // The same 70 MiB file parses in the test above, so ParseSceneFile must lift the limit
        // above this 64 MiB default.
        coded.SetTotalBytesLimit(64 * 1024 * 1024);
        EXPECT_FALSE(scene.ParseFromCodedStream(&coded));
    }
    Main().Close(file);
}

TEST_F(ScenePackFile, WireFormsAndFailures)
{
    const std::string camera = Object("Cam");
    // The same sixteen floats in two forms: as sixteen separate fixed32 entries of field 1, and as
    // the contents of one packed field.
    std::string unpacked, packedValues;
    for (int i = 0; i < 16; ++i) {
        unpacked += FloatField(1, float(i));
        packedValues += Float(float(i));
    }
    // The material carries a name, four colours and field 7 set to 1 (read back as twosided), but
    // no power. The missing power is what makes the parse incomplete.
    const std::string material = Field(1, "NoPower") + Field(2, Color(1, 0, 0, 1)) + Field(3, Color(0, 0, 0, 1)) +
                                 Field(4, Color(0, 0, 0, 1)) + Field(5, Color(0, 0, 0, 1)) + VarintField(7, 1);
    const std::string lightColors = Field(3, Color(1, 1, 1, 1)) + Field(4, Color(1, 1, 1, 1)) + Field(5, Color(0, 0, 0, 1));
    // The same top-level fields are built in ascending and in descending order. Serialising writes
    // fields by number, so a descending stream parsed and written again must equal the ascending
    // one.
    const std::string ascending = Field(1, Field(1, "a.png") + Field(2, "png")) + Field(5, Field(1, camera) + Field(2, unpacked)) +
                                  Field(6, Field(1, Color(0, 0, 0, 1))) + Field(7, "{}");
    const std::string descending = Field(7, "{}") + Field(6, Field(1, Color(0, 0, 0, 1))) +
                                   Field(5, Field(1, camera) + Field(2, unpacked)) + Field(1, Field(1, "a.png") + Field(2, "png"));
    using Check = std::function<void(const ScenePack::Scene&)>;
    struct CCase {
        const char* what;
        std::string bytes;
        bool complete;
        Check check;
    };
    const CCase cases[] = {
        {"empty file", "", true, [](const ScenePack::Scene& s) { EXPECT_EQ(s.ByteSizeLong(), 0u); }},
        {"material without power", Field(2, material), false,
         [](const ScenePack::Scene& s) {
             ASSERT_EQ(s.material_size(), 1);
             EXPECT_EQ(s.material(0).name(), "NoPower");
             EXPECT_FALSE(s.material(0).has_power());
             EXPECT_TRUE(s.material(0).twosided());
         }},
        {"packed matrix", Field(5, Field(1, camera) + Field(2, Field(1, packedValues))), true,
         [](const ScenePack::Scene& s) {
             float values[16];
             ASSERT_TRUE(ScenePack::CopyMatrix(s.camera(0).projectionmatrix(), values));
             EXPECT_EQ(values[15], 15.0f);
         }},
        {"unpacked matrix", Field(5, Field(1, camera) + Field(2, unpacked)), true,
         [](const ScenePack::Scene& s) { EXPECT_EQ(s.camera(0).projectionmatrix().values(15), 15.0f); }},
        {"fields in descending order", descending, true,
         [&](const ScenePack::Scene& s) { EXPECT_TRUE(s.SerializeAsString() == ascending); }},
        {"light type outside the enum", Field(4, Field(1, camera) + VarintField(2, 5) + lightColors), false,
         [](const ScenePack::Scene& s) {
             // The value 5 is not a light type, so it is kept among the unknown fields and type
             // stays unset, which leaves the scene incomplete.
             ASSERT_EQ(s.light_size(), 1);
             EXPECT_FALSE(s.light(0).has_type());
             ASSERT_EQ(s.light(0).GetReflection()->GetUnknownFields(s.light(0)).field_count(), 1);
             EXPECT_EQ(s.light(0).GetReflection()->GetUnknownFields(s.light(0)).field(0).varint(), 5u);
         }},
        {"directional light with a range", Field(4, Field(1, camera) + VarintField(2, 2) + lightColors + FloatField(6, 9)), true,
         [](const ScenePack::Scene& s) { EXPECT_EQ(s.light(0).type(), ScenePack::Light::DIRECTIONAL); }},
        {"geometry object with field 2", Field(3, Field(1, camera) + Field(2, "unknown")), true,
         [](const ScenePack::Scene& s) {
             // Field 2 holds a string where this geometry object expects no such field, so it
             // lands among the unknown fields and adds no mesh frames.
             EXPECT_EQ(s.geomobject(0).meshframe_size(), 0);
             EXPECT_EQ(s.geomobject(0).GetReflection()->GetUnknownFields(s.geomobject(0)).field_count(), 1);
         }},
        {"truncated length", Field(2, material).substr(0, 10), false, [](const ScenePack::Scene&) {}},
        {"object without a name", Field(3, Field(1, Field(2, "parent"))), false,
         [](const ScenePack::Scene& s) { EXPECT_EQ(s.geomobject(0).object().parentname(), "parent"); }},
        // Where a top-level field should start: a zero byte, an end-group tag of field 1.
        {"zero byte between the images and the cameras",
         Field(1, Field(1, "a.png") + Field(2, "png")) + std::string(1, '\0') + Field(5, Field(1, camera) + Field(2, unpacked)),
         false, [](const ScenePack::Scene& s) { EXPECT_EQ(s.textureimage_size(), 1); }},
        {"end-group tag between the images and the cameras",
         Field(1, Field(1, "a.png") + Field(2, "png")) + Varint(1 << 3 | 4) + Field(5, Field(1, camera) + Field(2, unpacked)),
         false, [](const ScenePack::Scene& s) { EXPECT_EQ(s.textureimage_size(), 1); }},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from the opposite of the expected flag shows that ParseSceneFile itself wrote
        // the flag.
        bool complete = !c.complete;
        auto scene = ParseBytes(c.bytes, complete);
        // Even the truncated and malformed streams give back a scene holding whatever was read
        // before the failure.
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(complete, c.complete);
        c.check(*scene);
    }
    // At least one case logs this failure line for the written file.
    EXPECT_NE(g_Log.GetText().find("FAILED to parse scene file: written.qpk\n"), std::string::npos);
    bool complete = true;
    // A file the storage cannot find gives no scene at all, unlike an empty file, which gives an
    // empty scene.
    EXPECT_EQ(ScenePack::ParseSceneFile("absent.qpk", &complete), nullptr);
}

TEST(ScenePackChecks, MeshSizesAndMatrices)
{
    auto mesh = [](int numVertices, size_t vertexBytes, int numIndices, std::vector<uint16_t> indices) {
        ScenePack::Mesh m;
        m.set_numvertices(numVertices);
        m.set_vertices(std::string(vertexBytes, '\0'));
        m.set_numindices(numIndices);
        // Each index is copied as two bytes in host order.
        m.set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
        return m;
    };
    struct CCase {
        const char* what;
        ScenePack::Mesh mesh;
        bool agree;
    };
    const CCase cases[] = {
        {"924 vertices of 32 bytes, 4680 indices", mesh(924, 29568, 4680, std::vector<uint16_t>(4680, 923)), true},
        {"no indices", mesh(3, 96, 0, {}), true},
        {"vertex bytes short", mesh(3, 95, 3, {0, 1, 2}), false},
        {"vertex bytes long", mesh(3, 97, 3, {0, 1, 2}), false},
        {"index count above the bytes", mesh(3, 96, 4, {0, 1, 2}), false},
        {"index past the vertices", mesh(3, 96, 3, {0, 1, 3}), false},
        {"negative vertex count", mesh(-1, 0, 0, {}), false},
        {"negative index count", mesh(3, 96, -3, {}), false},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(ScenePack::MeshSizesAgree(c.mesh, 32), c.agree) << c.what;

    // CopyMatrix returns true only when there are exactly 16 values. It still copies up to 16
    // values and zeroes the rest: 15 values leave values[15] at 0, and 17 values fill all 16 slots
    // but return false.
    for (int count : {0, 15, 16, 17}) {
        ScenePack::Matrix matrix;
        for (int i = 0; i < count; ++i)
            matrix.add_values(float(i + 1));
        float values[16];
        std::fill(std::begin(values), std::end(values), -1.0f);
        EXPECT_EQ(ScenePack::CopyMatrix(matrix, values), count == 16) << count;
        EXPECT_EQ(values[0], count ? 1.0f : 0.0f);
        EXPECT_EQ(values[15], count >= 16 ? 16.0f : 0.0f) << count;
    }
}

TEST_F(ScenePackFile, TextureFolderJoinsTheChainForOneLoad)
{
    // The folder is named after the scene file with ".textures" in place of the extension.
    CTestFolder textures("scene-files/small-scene.textures");
    textures.Write("SHARED.TXT", "folder copy");
    textures.Write("floor.dds", "DDS ");
    IStorageFile* left = nullptr;
    {
        ScenePack::CSceneTextureFolder folder(m_Folder.Path() + "\\small-scene.qpk");
        ASSERT_TRUE(folder.IsMounted());
        // The file was written as SHARED.TXT, so this lookup is case-insensitive. The copy in the
        // resources wins over the one in the texture folder.
        EXPECT_EQ(FileBytes("shared.txt"), "resource copy\n") << "the resources come first";
        EXPECT_EQ(FileBytes("floor.dds"), "DDS ");
        left = Main().Open("floor.dds");
        ASSERT_NE(left, nullptr);
        std::error_code error;
        // While the file is open through the folder, the file system refuses to delete it.
        EXPECT_FALSE(std::filesystem::remove(textures.Path() + "\\floor.dds", error)) << "an open file stays";
    }
    // Once the folder object is gone, its files leave the chain. A handle opened earlier can still
    // be closed.
    EXPECT_EQ(Main().Open("floor.dds"), nullptr);
    Main().Close(left);
    std::error_code error;
    EXPECT_TRUE(std::filesystem::remove(textures.Path() + "\\floor.dds", error)) << "the file was closed";

    // None of these mount: a scene with no texture folder beside it, a name with only the
    // extension, and an empty path.
    for (const std::string& name : {m_Folder.Path() + "\\other.qpk", std::string(".qpk"), std::string("")}) {
        ScenePack::CSceneTextureFolder folder(name);
        EXPECT_FALSE(folder.IsMounted()) << name;
    }
}

TEST(TangentCacheFolder, JoinsTheFrontOfTheChainOnce)
{
    CMainStorage::SetInstance(std::make_unique<CMainStorage>());
    CTestFolder tangents("Tangents");
    tangents.Write("SHARED.TXT", "tangent copy");
    ScenePack::MountTangentCacheFolder();
    // A second call must not add the folder again.
    ScenePack::MountTangentCacheFolder();
    CMainStorage& main = *CMainStorage::GetInstance();
    IStorageFile* file = main.Open("SHARED.TXT");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadRest(file), "tangent copy");
    main.Close(file);
    NameList names;
    // The dot is escaped because the name is given as a pattern. The two matches are the tangent
    // folder's copy and the resources' copy.
    main.Find("shared\\.txt", &names);
    EXPECT_EQ(names, (NameList{"SHARED.TXT", "SHARED.TXT"})) << "one folder, then the resources";
    // Dropping the main storage here leaves no mounted folders for later tests.
    CMainStorage::SetInstance(nullptr);
}
