// Finding a scene's objects by a name pattern: the whole name must match, case counts, only
// the asked kind is taken, and the result follows the name order.
#include "SceneTestSupport.h"

#include "LogWatch.h"

namespace {

class SceneObjectSearch : public SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        ScenePack::Scene scene;
        // Written out of name order: the result must not follow the file.
        for (const char* name : {"Heart_red02", "Heart_red01", "Heart_red1", "Heart_red001", "heart_red03",
                                 "Heart_gold01", "Goldwire01", "goldwire02", "Goldwire1", "XHeart_red05"})
            *scene.add_geomobject() = GeomMessage(name, {MeshMessage("", Quad(0, 0, 1, 1), kQuadIndices)});
        *scene.add_light() = PointLight("Heart_red04", 1, 1, 1);
        *scene.add_camera() = CameraMessage("Heart_red06", Identity());
        *scene.add_camera() = CameraMessage("Camera01", Identity());
        WritePack("search.qpk", scene);
        m_Scene->LoadScene("search.qpk", nullptr);
    }

    std::vector<std::string> Found(const std::string& pattern, int kind) const
    {
        std::vector<std::string> names;
        for (const Object* object : FindSceneObjects(*m_Scene, pattern).OfKind(kind))
            names.push_back(object->GetName());
        return names;
    }
};

using Names = std::vector<std::string>;

} // namespace

TEST_F(SceneObjectSearch, WholeNameOfTheKindInNameOrder)
{
    struct CCase {
        const char* pattern;
        int kind;
        Names expected;
    };
    const CCase cases[] = {
        // Exactly two characters after the stem; lower case is another name; the light and
        // the camera of that name are not geometry.
        {"Heart_red..", kObjectTypeGeometry, {"Heart_red01", "Heart_red02"}},
        {"Heart_red..", kObjectTypeLight, {"Heart_red04"}},
        {"Heart_red..", kObjectTypeCamera, {"Heart_red06"}},
        {"(Heart_gold..)|(Goldwire..)", kObjectTypeGeometry, {"Goldwire01", "Heart_gold01"}},
        {".*", kObjectTypeCamera, {"Camera01", "Heart_red06"}},
        {"Heart_red0", kObjectTypeGeometry, {}},
        {"nothing", kObjectTypePlain, {}},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(Found(c.pattern, c.kind), c.expected) << c.pattern << " kind " << c.kind;

    const std::vector<GeomObject*> geometry = FindSceneObjects(*m_Scene, "Heart_red..").Geometry();
    ASSERT_EQ(geometry.size(), 2u);
    EXPECT_EQ(geometry[0], m_Scene->FindObject("Heart_red01", kObjectTypeAny));
    const std::vector<Camera*> cameras = FindSceneObjects(*m_Scene, "Camera01").Cameras();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0], m_Scene->FindCamera("Camera01"));
}

TEST_F(SceneObjectSearch, PatternThatDoesNotCompileFindsNothingWithALogLine)
{
    CLogWatch log;
    EXPECT_EQ(Found("Heart_red(", kObjectTypeGeometry), Names());
    EXPECT_NE(log.Text().find("FindSceneObjects: \"Heart_red(\" is not a regular expression\n"), std::string::npos)
        << log.Text();
}
