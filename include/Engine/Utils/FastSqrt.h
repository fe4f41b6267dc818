#pragma once
// Square root by table lookup for per-vertex and per-object distances: two integer operations
// and one load. The result keeps 15 bits of the argument's mantissa (relative error below
// 2^-16); arguments whose low 8 mantissa bits are zero give the exactly rounded root.

#include <cstdint>
#include <cstring>

// Mantissas of square roots, indexed by the lowest exponent bit followed by the top 15 mantissa
// bits of the argument: first the half for odd exponents (roots of [2, 4)), then the half for
// even exponents (roots of [1, 2)). Filled before the program starts.
struct CFastSqrtTables {
    static constexpr uint32_t kHalfSize = 32768;

    CFastSqrtTables();

    uint32_t m_Mantissas[2 * kHalfSize];
};

extern CFastSqrtTables FastSqrtTables;

// For positive normal floats and zero.
inline float FastSqrt(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    if (bits == 0)
        return 0;
    uint32_t exponent = (((bits - 0x3F800000u) >> 1) + 0x3F800000u) & 0x7F800000u;
    uint32_t resultBits = exponent | FastSqrtTables.m_Mantissas[(bits >> 8) & 0xFFFF];
    float result;
    std::memcpy(&result, &resultBits, sizeof(result));
    return result;
}
