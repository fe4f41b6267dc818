/*
 * Fills a global table of square-root mantissas once, in its constructor; each entry is the low 23
 * bits of the root of one float argument, taken in double and rounded to float.
 */
#include "Engine/Utils/FastSqrt.h"
#include "Engine/Utils/GlobalOrder.h"

#include <cmath>

namespace {

uint32_t RootMantissa(uint32_t argumentBits)
{
    float argument;
    std::memcpy(&argument, &argumentBits, sizeof(argument));
    float root = static_cast<float>(std::sqrt(static_cast<double>(argument)));
    uint32_t rootBits;
    std::memcpy(&rootBits, &root, sizeof(rootBits));
    return rootBits & 0x007FFFFFu;
}

} // namespace

CFastSqrtTables::CFastSqrtTables()
{
    // Entry i stands for arguments whose mantissa is i shifted up 8 bits; the first half uses one
    // fixed exponent and the second half the exponent one lower.
    for (uint32_t i = 0; i < kHalfSize; ++i) {
        m_Mantissas[i] = RootMantissa(0x40000000u | (i << 8));
        m_Mantissas[kHalfSize + i] = RootMantissa(0x3F800000u | (i << 8));
    }
}

LIRABELLE_GLOBAL(kGlobalRowFastSqrtTables) CFastSqrtTables FastSqrtTables;
