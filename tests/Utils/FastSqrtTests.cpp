#include "Engine/Utils/FastSqrt.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

namespace {

float FromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// The table keeps 15 of the 23 mantissa bits: the argument loses less than 2^-15 of itself,
// the root half of that, and each of the two roundings to float adds at most 2^-24.
const float kRelativeErrorBound = std::ldexp(1.0f, -16) + std::ldexp(1.0f, -23);

} // namespace

TEST(FastSqrt, KnownValues)
{
    EXPECT_EQ(FastSqrt(4.0f), 2.0f);
    EXPECT_EQ(FastSqrt(0.25f), 0.5f);
    EXPECT_EQ(FastSqrt(1.0f), 1.0f);
    EXPECT_EQ(FastSqrt(0.0f), 0.0f);
    EXPECT_NEAR(FastSqrt(FLT_MAX), std::sqrt(FLT_MAX), std::sqrt(FLT_MAX) * kRelativeErrorBound);
    EXPECT_NEAR(FastSqrt(2.0f), 1.41421356f, 1.41421356f * kRelativeErrorBound);
    EXPECT_NEAR(FastSqrt(1e30f), 1e15f, 1e15f * kRelativeErrorBound);
}

// Every entry of both halves, at the smallest and largest exponents of each parity and a few
// between. With the 8 mantissa bits below the index cleared the argument is exactly the one the
// entry was made for, so the result must be the correctly rounded root.
TEST(FastSqrt, EveryEntryExactAtItsOwnArgument)
{
    const uint32_t exponents[] = {1, 2, 63, 64, 126, 127, 128, 129, 200, 201, 253, 254};
    for (uint32_t exponent : exponents) {
        int mismatches = 0;
        for (uint32_t index = 0; index < 0x8000; ++index) {
            float x = FromBits(exponent << 23 | index << 8);
            if (FastSqrt(x) != std::sqrt(x) && ++mismatches <= 5)
                ADD_FAILURE() << "exponent " << exponent << " index " << index << ": " << FastSqrt(x) << " vs "
                              << std::sqrt(x);
        }
        EXPECT_EQ(mismatches, 0) << "exponent " << exponent;
    }
}

// Between entries the result comes from the entry below: never above sqrtf, and within the bound.
TEST(FastSqrt, ErrorBoundOverTheWholeTable)
{
    std::mt19937 random(7);
    float worst = 0;
    for (uint32_t exponent = 1; exponent <= 254; ++exponent) {
        for (uint32_t index = 0; index < 0x8000; index += (exponent % 16 == 0) ? 1 : 61) {
            for (uint32_t low : {0xFFu, static_cast<uint32_t>(random() & 0xFF)}) {
                float x = FromBits(exponent << 23 | index << 8 | low);
                float exact = std::sqrt(x);
                float fast = FastSqrt(x);
                ASSERT_LE(fast, exact) << "x = " << x;
                float error = (exact - fast) / exact;
                ASSERT_LE(error, kRelativeErrorBound) << "x = " << x;
                worst = std::max(worst, error);
            }
        }
    }
    // The bound is close to what truncating the mantissa really costs.
    EXPECT_GT(worst, kRelativeErrorBound * 0.8f);
}
