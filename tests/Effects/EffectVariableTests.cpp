/*
 * Tests EffectVariable, which holds one named value of a single kind together with the name of its
 * owning effect. A new variable is undefined and returns neutral values. The first scalar setter
 * fixes its kind, after which setters of other scalar kinds change nothing. The array setters
 * store the caller's pointer, publish at most the capacity set by SetCapacity, and log when the
 * count passes it. Dump writes the kind and value in a fixed text form that the log watch
 * captures.
 */
#include "Engine/Effects/EffectVariable.h"

#include "LogWatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Builds a diagonal matrix with s on the first three diagonal places and 1 in _44, so Scaled(1) is
// the identity.
D3DMATRIX Scaled(float s)
{
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = s;
    m._44 = 1;
    return m;
}

bool IsIdentity(const D3DMATRIX& m)
{
    const D3DMATRIX identity = Scaled(1);
    // Compares the bytes of the two matrices, so any differing bit fails.
    return std::memcmp(&m, &identity, sizeof m) == 0;
}

const D3DMATRIX kIdentity = Scaled(1);
// Room for 8 matrices of 16 floats, or 32 vectors of 4. Only the first eight floats are non-zero.
const float kData[8 * 16] = {1, 2, 3, 4, 5, 6, 7, 8};

} // namespace

TEST(EffectVariable, StartsUndefinedWithNeutralValues)
{
    EffectVariable variable("Tint", "Basic");
    EXPECT_EQ(variable.GetKind(), TVUndefined);
    EXPECT_EQ(variable.GetInt(), 0);
    EXPECT_EQ(variable.GetVector(), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_TRUE(IsIdentity(variable.GetMatrix()));
    EXPECT_EQ(variable.GetTexture(), nullptr);
    EXPECT_EQ(variable.GetName(), "Tint");
    EXPECT_EQ(variable.GetOwnerEffectName(), "Basic");
}

// In "int then array then int" the array setter changes the kind to TVVectorArray yet keeps the
// int 3, and the later SetInt(9) is ignored. After an array, a vector setter is ignored as well.
TEST(EffectVariable, FirstScalarSetterFixesTheKind)
{
    auto* texture = reinterpret_cast<IDirect3DBaseTexture9*>(0x1000);
    struct CCase {
        const char* what;
        std::function<void(EffectVariable&)> steps;
        EffectVariableKind kind;
        int intValue;
        std::array<float, 4> vector;
        bool identity;
        IDirect3DBaseTexture9* texture;
    } cases[] = {
        {"int then vector", [](EffectVariable& v) { v.SetInt(5), v.SetVector(1, 2, 3, 4); }, TVDWORD, 5, {}, true,
         nullptr},
        {"vector twice", [](EffectVariable& v) { v.SetVector(1, 2, 3, 4), v.SetVector(5, 6, 7, 8); }, TVVector, 0,
         {5, 6, 7, 8}, true, nullptr},
        {"matrix then int", [](EffectVariable& v) { v.SetMatrix(Scaled(2)), v.SetInt(7); }, TVMatrix, 0, {}, false,
         nullptr},
        {"texture then matrix and vector",
         [texture](EffectVariable& v) { v.SetTexture(texture), v.SetMatrix(Scaled(2)), v.SetVector(1, 1, 1, 1); },
         TVTexture, 0, {}, true, texture},
        {"int then array then int",
         [](EffectVariable& v) { v.SetInt(3), v.SetVectorArray(kData, 2), v.SetInt(9); }, TVVectorArray, 3, {}, true,
         nullptr},
        {"array then vector", [](EffectVariable& v) { v.SetMatrixArray(kData, 1), v.SetVector(1, 2, 3, 4); },
         TVMatrixArray, 0, {}, true, nullptr},
    };
    for (const CCase& c : cases) {
        EffectVariable variable("V", "E");
        // A capacity of 8 lets every array in the table fit.
        variable.SetCapacity(8);
        c.steps(variable);
        EXPECT_EQ(variable.GetKind(), c.kind) << c.what;
        EXPECT_EQ(variable.GetInt(), c.intValue) << c.what;
        EXPECT_EQ(variable.GetVector(), c.vector) << c.what;
        EXPECT_EQ(IsIdentity(variable.GetMatrix()), c.identity) << c.what;
        EXPECT_EQ(variable.GetTexture(), c.texture) << c.what;
    }
}

// A count above the capacity logs the count, the capacity and "[effect: variable]", then publishes
// only the capacity. For example, capacity 4 and count 5 log "5 > 4" and publish 4. The pointer is
// kept either way.
TEST(EffectVariable, ArraysPublishAtMostTheirCapacity)
{
    struct CCase {
        bool matrices;
        unsigned capacity, count, published;
        const char* message;
    } cases[] = {
        {false, 4, 5, 4, "Error: constant float4 vector array too big (5 > 4) [Skin: Lights]\n"},
        {false, 0, 1, 0, "Error: constant float4 vector array too big (1 > 0) [Skin: Lights]\n"},
        {true, 2, 3, 2, "Error: constant float4x4 matrix array too big (3 > 2) [Skin: Lights]\n"},
        {true, 8, 8, 8, ""},
        {false, 8, 2, 2, ""},
    };
    for (const CCase& c : cases) {
        EffectVariable variable("Lights", "Skin");
        variable.SetCapacity(c.capacity);
        CLogWatch log;
        if (c.matrices)
            variable.SetMatrixArray(kData, c.count);
        else
            variable.SetVectorArray(kData, c.count);
        EXPECT_EQ(log.Text(), c.message);
        EXPECT_EQ(variable.GetKind(), c.matrices ? TVMatrixArray : TVVectorArray);
        EXPECT_EQ(c.matrices ? variable.GetMatrixCount() : variable.GetVectorCount(), c.published);
        EXPECT_EQ(c.matrices ? variable.GetMatrixArray() : variable.GetVectorArray(), kData);
    }
}

// The vector array setter sets the kind but leaves the matrix array's pointer and count as they
// were.
TEST(EffectVariable, ArraySettersKeepTheOtherArray)
{
    EffectVariable variable("Bones", "Skin");
    variable.SetCapacity(4);
    variable.SetMatrixArray(kData, 3);
    variable.SetVectorArray(kData + 16, 2);
    EXPECT_EQ(variable.GetKind(), TVVectorArray);
    EXPECT_EQ(variable.GetMatrixArray(), kData);
    EXPECT_EQ(variable.GetMatrixCount(), 3u);
    EXPECT_EQ(variable.GetVectorArray(), kData + 16);
}

TEST(EffectVariable, CopyOwnsItsValuesButSharesArrayData)
{
    EffectVariable source("Light", "Omni");
    source.SetCapacity(4);
    source.SetVectorArray(kData, 2);
    EffectVariable copy("Other", "");
    // Assignment copies the name and owner over the target's own, and the vector array pointer is
    // the same kData.
    copy = source;
    EXPECT_EQ(copy.GetName(), "Light");
    EXPECT_EQ(copy.GetOwnerEffectName(), "Omni");
    EXPECT_EQ(copy.GetVectorArray(), kData);
    EXPECT_EQ(copy.GetVectorCount(), 2u);

    EffectVariable vectorSource("Tint", "Omni");
    vectorSource.SetVector(1, 2, 3, 4);
    EffectVariable vectorCopy = vectorSource;
    // The vector value is copied, so changing the copy leaves the source at 1, 2, 3, 4.
    vectorCopy.SetVector(9, 9, 9, 9);
    EXPECT_EQ(vectorSource.GetVector(), (std::array<float, 4>{1, 2, 3, 4}));
}

// Matrix rows after the first are indented to line up under the first value. Each array entry is
// labelled with its index, and a null matrix array writes nothing.
TEST(EffectVariable, DumpWritesKindAndValue)
{
    const float vectors[] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct CCase {
        std::function<void(EffectVariable&)> set;
        const char* text;
    } cases[] = {
        {[](EffectVariable&) {}, "TVUndefined:?;"},
        {[](EffectVariable& v) { v.SetInt(-3); }, "TVDWORD:-3"},
        {[](EffectVariable& v) { v.SetVector(1, 0.5f, 0, -1); },
         "TVVector:(1.000000, 0.500000, 0.000000, -1.000000)"},
        {[](EffectVariable& v) { v.SetTexture(nullptr); }, "TVTexture:(-----)"},
        {[](EffectVariable& v) { v.SetMatrix(Scaled(2)); },
         "TVMatrix:(2.000000, 0.000000, 0.000000, 0.000000\n"
         "          0.000000, 2.000000, 0.000000, 0.000000\n"
         "          0.000000, 0.000000, 2.000000, 0.000000\n"
         "          0.000000, 0.000000, 0.000000, 1.000000)"},
        {[&vectors](EffectVariable& v) { v.SetCapacity(2), v.SetVectorArray(vectors, 2); },
         "TVVectorArray[0]:(1.000000, 2.000000, 3.000000, 4.000000)"
         "TVVectorArray[1]:(5.000000, 6.000000, 7.000000, 8.000000)"},
        {[](EffectVariable& v) { v.SetCapacity(1), v.SetMatrixArray(&kIdentity._11, 1); },
         "TVMatrixArray[0]:(1.000000, 0.000000, 0.000000, 0.000000\n"
         "                  0.000000, 1.000000, 0.000000, 0.000000\n"
         "                  0.000000, 0.000000, 1.000000, 0.000000\n"
         "                  0.000000, 0.000000, 0.000000, 1.000000)"},
        {[](EffectVariable& v) { v.SetCapacity(1), v.SetMatrixArray(nullptr, 1); }, ""},
    };
    for (const CCase& c : cases) {
        EffectVariable variable("V", "E");
        c.set(variable);
        LogPrint("\n");
        CLogWatch log;
        variable.Dump();
        EXPECT_EQ(log.Text(), c.text);
    }
}
