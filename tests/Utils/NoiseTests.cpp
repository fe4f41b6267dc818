#include "Engine/Utils/Noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Steepest slope of the noise along any axis, with room for the fade curves' peak of 1.875.
constexpr float kSlopeBound = 8.0f;

} // namespace

TEST(ImprovedNoise, ZeroOnTheLattice)
{
    const int points[][3] = {{0, 0, 0}, {1, 2, 3}, {-1, -7, 12}, {255, 256, 257}, {-300, 1000, 4}};
    for (const auto& p : points)
        EXPECT_EQ(ImprovedNoise3(float(p[0]), float(p[1]), float(p[2])), 0.0f)
            << p[0] << ", " << p[1] << ", " << p[2];
}

// Values of the published reference implementation in double precision, at points inside a
// cell on every axis, so that all eight corner gradients weigh in.
TEST(ImprovedNoise, ReferenceValues)
{
    struct CCase {
        float x, y, z;
        double expected;
    } cases[] = {
        {3.14f, 42.7f, 7.3f, 0.203361075542},
        {-1.37f, 0.61f, -5.83f, 0.010983864831},
        {100.45f, -20.2f, 0.77f, 0.332881319560},
    };
    for (const CCase& c : cases)
        EXPECT_NEAR(ImprovedNoise3(c.x, c.y, c.z), c.expected, 1e-5) << c.x << ", " << c.y << ", " << c.z;
}

TEST(ImprovedNoise, RepeatsEvery256OnEachAxis)
{
    EXPECT_EQ(ImprovedNoise3(0.5f, 0.5f, 0.5f), ImprovedNoise3(256.5f, 0.5f, 0.5f));
    std::mt19937 random(3);
    std::uniform_int_distribution<int> sixtyFourths(-256 * 64, 256 * 64);
    for (int i = 0; i < 500; ++i) {
        float x = sixtyFourths(random) / 64.0f, y = sixtyFourths(random) / 64.0f, z = sixtyFourths(random) / 64.0f;
        float value = ImprovedNoise3(x, y, z);
        EXPECT_EQ(ImprovedNoise3(x + 256, y, z), value) << x << ", " << y << ", " << z;
        EXPECT_EQ(ImprovedNoise3(x, y - 256, z), value) << x << ", " << y << ", " << z;
        EXPECT_EQ(ImprovedNoise3(x, y, z + 512), value) << x << ", " << y << ", " << z;
    }
}

TEST(ImprovedNoise, RangeAndSpread)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-300, 300);
    float lowest = 0, highest = 0;
    double sum = 0;
    constexpr int kSamples = 200000;
    for (int i = 0; i < kSamples; ++i) {
        float value = ImprovedNoise3(coordinate(random), coordinate(random), coordinate(random));
        ASSERT_TRUE(std::isfinite(value));
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
        sum += value;
    }
    EXPECT_GE(lowest, -1.05f);
    EXPECT_LE(highest, 1.05f);
    EXPECT_LT(lowest, -0.6f);
    EXPECT_GT(highest, 0.6f);
    EXPECT_NEAR(sum / kSamples, 0.0, 0.01);
}

// Small steps anywhere, and steps across cell walls (also at negative coordinates, where the
// floor matters), change the value by no more than the slope allows.
TEST(ImprovedNoise, ContinuousAcrossCellsAndSigns)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-20, 20);
    const float step = 1e-3f;
    for (int i = 0; i < 20000; ++i) {
        float x = coordinate(random), y = coordinate(random), z = coordinate(random);
        float value = ImprovedNoise3(x, y, z);
        EXPECT_LE(std::fabs(ImprovedNoise3(x + step, y, z) - value), kSlopeBound * step);
        EXPECT_LE(std::fabs(ImprovedNoise3(x, y + step, z) - value), kSlopeBound * step);
        EXPECT_LE(std::fabs(ImprovedNoise3(x, y, z + step) - value), kSlopeBound * step);
    }
    const float wall = 1e-3f;
    for (int cell = -5; cell <= 5; ++cell) {
        float c = float(cell);
        for (float other : {0.3f, -2.7f, 11.45f}) {
            EXPECT_LE(std::fabs(ImprovedNoise3(c - wall, other, 0.6f) - ImprovedNoise3(c + wall, other, 0.6f)),
                      kSlopeBound * 2 * wall) << "x wall " << cell;
            EXPECT_LE(std::fabs(ImprovedNoise3(other, c - wall, 0.6f) - ImprovedNoise3(other, c + wall, 0.6f)),
                      kSlopeBound * 2 * wall) << "y wall " << cell;
            EXPECT_LE(std::fabs(ImprovedNoise3(0.6f, other, c - wall) - ImprovedNoise3(0.6f, other, c + wall)),
                      kSlopeBound * 2 * wall) << "z wall " << cell;
        }
    }
}

// Noise-driven motion takes a seed as an offset into the noise field: the same seed replays the
// same path, and different seeds give different paths.
TEST(ImprovedNoise, RepeatablePerSeed)
{
    auto path = [](float seed) {
        std::vector<float> values;
        for (float t = 0; t < 10; t += 0.05f)
            values.push_back(ImprovedNoise3(t * 0.7f + seed, seed * 1.3f, t * 0.4f - seed));
        return values;
    };
    const float seeds[] = {0, 1.5f, 17.25f, 100};
    for (float seed : seeds)
        EXPECT_EQ(path(seed), path(seed)) << "seed " << seed;
    for (size_t a = 0; a < std::size(seeds); ++a)
        for (size_t b = a + 1; b < std::size(seeds); ++b)
            EXPECT_NE(path(seeds[a]), path(seeds[b])) << seeds[a] << " vs " << seeds[b];
}
