// Key-frame animation: resampling the file's key times, sampling on the testing clock with
// loops, clamping, events, cross-fades, reversing and recursive plays.
#include "SceneGraphTestSupport.h"

#include <gmock/gmock.h>

#include <cmath>
#include <tuple>

namespace {

using KeyFrameResampling = SceneGraphTest;
using KeyFrameSampling = SceneGraphTest;

// The x translation of the local matrix: the test keys hold their index there.
float KeyPosition(const Object& object) { return object.GetLocalMatrix()._41; }

int g_SecondKeySamplings = 0;
void CountSecondKeySampling() { ++g_SecondKeySamplings; }

// Samples at a clock time as a frame would.
void SampleAt(Object& object, double seconds)
{
    GetGlobalTimer()->SetTime(float(seconds));
    object.Update(Identity());
}

} // namespace

TEST_F(KeyFrameResampling, KeyTimesBecomeAFrameTable)
{
    struct CCase {
        std::vector<int> times;
        int endMs;
        float frameDuration;
        std::vector<int32_t> table;
        std::vector<float> keyTimes;
    };
    const CCase cases[] = {
        {{0, 33, 67, 100}, 100, 33.333332f, {0, 1, 2, 3}, {0, 0.033f, 0.067f, 0.1f}},
        {{0, 100}, 100, 100, {0, 1}, {0, 0.1f}},
        {{0, 50, 150}, 150, 50, {0, 1, 1, 2}, {0, 0.05f, 0.15f}},
        // 32 to 34 ms gaps count as 30 frames per second; only exactly 33 keeps that step.
        {{0, 34, 67}, 67, 33.333332f, {0, 1, 2}, {0, 0.033f, 0.067f}},
        {{0, 32, 64}, 64, 32, {0, 1, 2}, {0, 0.032f, 0.064f}},
        // The frame duration follows the animation end, not the key times.
        {{0, 100, 300}, 600, 200, {0, 1, 1, 2}, {0, 0.2f, 0.6f}},
        {{1000, 1100, 1200}, 200, 100, {0, 1, 2}, {0, 0.1f, 0.2f}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.times));
        Object object(IndexedKeys("keys", c.times, c.endMs));
        EXPECT_FLOAT_EQ(object.GetFrameDuration(), c.frameDuration);
        EXPECT_EQ(object.GetFrameTable(), c.table);
        ASSERT_EQ(object.GetKeyTimes().size(), c.keyTimes.size());
        for (size_t i = 0; i < c.keyTimes.size(); ++i) {
            EXPECT_FLOAT_EQ(object.GetKeyTimes()[i], c.keyTimes[i]) << "key " << i;
            EXPECT_FLOAT_EQ(object.GetKeyFrame(int(i))._41, float(i));
        }
    }
}

TEST_F(KeyFrameResampling, KeyTimesThatDoNotIncreaseLeaveTheObjectUnanimated)
{
    for (const std::vector<int>& times : {std::vector<int>{0, 50, 50}, {100, 0}, {0, 100, 40, 200}}) {
        SCOPED_TRACE(testing::PrintToString(times));
        const size_t logStart = g_Log.GetText().size();
        Object object(IndexedKeys("Stuck", times, 200));
        EXPECT_EQ(object.GetKeyFrameCount(), 1);
        EXPECT_FALSE(object.HasAnimation());
        EXPECT_EQ(object.GetFrameTable(), std::vector<int32_t>{0});
        EXPECT_NE(g_Log.GetText().find("Object \"Stuck\": key times do not increase", logStart), std::string::npos);

        object.PlayAnimation(0, 0, 200, 1, -1, false, false);
        EXPECT_FALSE(object.IsAnimationPlaying());
        SampleAt(object, 0.07);
        EXPECT_EQ(KeyPosition(object), 0);
    }
}

TEST_F(KeyFrameSampling, InterpolatesBetweenKeysAndWrapsEndlessly)
{
    Object object(IndexedKeys("walker", {0, 100, 200}, 200));
    object.AddFrameCallback(1, CountSecondKeySampling);
    g_SecondKeySamplings = 0;
    object.PlayAnimation(0, 0, 200, 1, -1, false, false);
    struct CCase {
        double clock;
        float position;
    } cases[] = {{0.05, 0.5f}, {0.15, 1.5f}, {0.25, 0.5f}, {1.19, 1.9f}};
    for (const CCase& c : cases) {
        SampleAt(object, c.clock);
        EXPECT_NEAR(KeyPosition(object), c.position, 1e-3) << "clock " << c.clock;
    }
    EXPECT_EQ(g_SecondKeySamplings, 2) << "samplings that landed between the second and third key";
    EXPECT_TRUE(object.IsAnimationPlaying());
    EXPECT_NEAR(object.GetAnimationTime(), 190, 0.1);
    EXPECT_NEAR(object.GetAnimationProgress(), 0.95, 1e-3);

    // Speed and offset: the clock starts at 50 ms and runs twice as fast.
    object.PlayAnimation(50, 0, 200, 2, -1, false, false);
    SampleAt(object, 1.19 + 0.05);
    EXPECT_NEAR(KeyPosition(object), 1.5f, 1e-3);
}

TEST_F(KeyFrameSampling, LoopCountEndsOnTheLastKeyOrTheFirst)
{
    for (bool resetAtEnd : {false, true}) {
        SCOPED_TRACE(resetAtEnd ? "reset at end" : "hold the end");
        SetClock(0);
        Object object(IndexedKeys("once", {0, 500, 1000}, 1000));
        object.PlayAnimation(0, 0, 1000, 1, 2, false, resetAtEnd);
        SampleAt(object, 1.75);
        EXPECT_NEAR(KeyPosition(object), 1.5f, 1e-3);
        EXPECT_TRUE(object.IsAnimationPlaying());
        SampleAt(object, 2.0);
        EXPECT_FALSE(object.IsAnimationPlaying());
        EXPECT_EQ(KeyPosition(object), resetAtEnd ? 0.0f : 2.0f) << "exactly a key, not a blend";
        SampleAt(object, 2.4);
        EXPECT_EQ(KeyPosition(object), resetAtEnd ? 0.0f : 2.0f);
    }
}

TEST_F(KeyFrameSampling, RangeInsideTheKeysAndRangeEndingBeforeItsStart)
{
    Object object(IndexedKeys("part", {0, 100, 200, 300}, 300));
    // From 100 to 200 ms: the second interval only.
    object.PlayAnimation(0, 100, 200, 1, -1, false, false);
    SampleAt(object, 0.03);
    EXPECT_NEAR(KeyPosition(object), 1.3f, 1e-3);

    // An end before the start: the run lasts the last key time less (start - end), here
    // 0.2 s from 150 ms, so it reaches the last key and holds it there.
    object.PlayAnimation(0, 150, 50, 1, -1, false, false);
    SampleAt(object, 0.13);
    EXPECT_NEAR(KeyPosition(object), 2.5f, 1e-3);
    SampleAt(object, 0.19);
    EXPECT_EQ(KeyPosition(object), 3.0f);

    // A range that leaves nothing to play does not start and says why.
    Object stopped(IndexedKeys("Short", {0, 100, 200}, 200));
    stopped.PlayAnimation(0, 300, 50, 1, -1, false, false);
    stopped.PlayAnimation(0, 100, 100, 1, -1, false, false);
    EXPECT_FALSE(stopped.IsAnimationPlaying());
    EXPECT_NE(NewLog().find("Object \"Short\": animation from 300 to 50 ms has no length"), std::string::npos);
    SampleAt(stopped, 0.5);
    EXPECT_EQ(KeyPosition(stopped), 0.0f);
}

TEST_F(KeyFrameSampling, EventsFireOnceWhenPassedAndAtTheStartOnEveryWrap)
{
    Object object(IndexedKeys("clock", {0, 100, 200}, 200));
    std::vector<std::tuple<int32_t, Object*, float>> fired;
    auto record = [&](int32_t value, Object* o, float time) { fired.emplace_back(value, o, time); };
    object.AddAnimationEvent(0.0f, record, 1);
    object.AddAnimationEvent(0.15f, record, 2);
    object.AddAnimationEvent(0.5f, record, 3); // outside the played range
    object.AddAnimationEvent(0.1f, nullptr, 4);
    EXPECT_NE(NewLog().find("without a callback refused"), std::string::npos);
    object.PlayAnimation(0, 0, 200, 1, -1, false, false);

    struct CCase {
        double clock;
        std::vector<int32_t> values;
    } cases[] = {{0.05, {}}, {0.16, {2}}, {0.18, {}}, {0.21, {1}}, {0.36, {2}}, {0.42, {1}}};
    for (const CCase& c : cases) {
        fired.clear();
        SampleAt(object, c.clock);
        std::vector<int32_t> values;
        for (const auto& [value, o, time] : fired) {
            values.push_back(value);
            EXPECT_EQ(o, &object);
            EXPECT_NEAR(time, std::fmod(c.clock, 0.2), 1e-4);
        }
        EXPECT_EQ(values, c.values) << "clock " << c.clock;
    }
}

TEST_F(KeyFrameSampling, CrossFadeBlendsFromThePlacementThenStartsTheAnimation)
{
    Object object(IndexedKeys("fader", {0, 100, 200}, 200));
    object.GetLocalMatrix() = Translation(10, 0, 0);
    object.PlayAnimationFaded(0, 0, 200, 1, -1, false, false, 0.5f);
    SampleAt(object, 0.25);
    EXPECT_NEAR(KeyPosition(object), 5.5f, 1e-3) << "halfway from the placement to the second key";
    // After the fade the clock is wound back by its length.
    SampleAt(object, 0.55);
    EXPECT_NEAR(KeyPosition(object), 0.5f, 1e-3);

    // A fade too short to see plays at once.
    object.PlayAnimationFaded(0, 0, 200, 1, -1, false, false, 0.001f);
    SampleAt(object, 0.6);
    EXPECT_NEAR(KeyPosition(object), 0.5f, 1e-3);
}

TEST_F(KeyFrameSampling, ReversingTwiceReversesOnce)
{
    Object object(IndexedKeys("back", {0, 100, 300}, 300));
    object.SetReversed(true);
    object.SetReversed(true);
    EXPECT_TRUE(object.IsReversed());
    EXPECT_THAT(object.GetKeyTimes(), testing::Pointwise(testing::FloatEq(), {0.0f, 0.2f, 0.3f}));
    EXPECT_EQ(object.GetKeyFrame(0)._41, 2);
    EXPECT_EQ(object.GetFirstKeyFrame().matrix._41, 2);
    object.SetReversed(false);
    EXPECT_FLOAT_EQ(object.GetKeyTimes()[1], 0.1f);
    EXPECT_EQ(object.GetKeyFrame(0)._41, 0);
}

TEST_F(KeyFrameSampling, RecursivePlayReachesOnlyFollowers)
{
    Object parent(IndexedKeys("parent", {0, 100}, 100));
    Object follower(IndexedKeys("follower", {0, 100}, 100));
    Object loner(IndexedKeys("loner", {0, 100}, 100));
    Object lonersChild(IndexedKeys("lonersChild", {0, 100}, 100));
    Object plain("plain"); // no key frames: passes the play on
    Object plainsChild(IndexedKeys("plainsChild", {0, 100}, 100));
    parent.AttachChild(&follower);
    parent.AttachChild(&loner);
    loner.AttachChild(&lonersChild);
    parent.AttachChild(&plain);
    plain.AttachChild(&plainsChild);
    loner.SetFollowParent(false, false);
    plainsChild.SetUpdatesSuspended(true);

    parent.PlayAnimation(0, 0, 100, 1, -1, true, false);
    // An object counts as playing while any descendant plays.
    for (Object* object : {&parent, &follower, &plain, &plainsChild})
        EXPECT_TRUE(object->IsAnimationPlaying()) << object->GetName();
    for (Object* object : {&loner, &lonersChild})
        EXPECT_FALSE(object->IsAnimationPlaying()) << object->GetName();
    EXPECT_FALSE(plainsChild.AreUpdatesSuspended());

    SetClock(0.05);
    parent.UpdateHierarchy();
    EXPECT_NEAR(KeyPosition(plainsChild), 0.5f, 1e-3);

    parent.SetAnimationSpeed(3);
    EXPECT_FLOAT_EQ(plainsChild.GetAnimationSpeed(), 3);

    // Stopping with reset reaches every descendant and shows the first key.
    parent.StopAnimation(true, true);
    EXPECT_FALSE(parent.IsAnimationPlaying());
    EXPECT_EQ(KeyPosition(plainsChild), 0.0f);
}
