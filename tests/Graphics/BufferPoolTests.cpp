// The vertex and index buffer pools on the real device: placement, growth and counters,
// partial uploads, compaction after releases, and refilling after a device reset.
#include "GraphicsFixture.h"

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Utils/Log.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// With the position and normal each given as three floats, a vertex takes 24 bytes; the capacity
// numbers in the tests are multiples of this.
constexpr DWORD kFvf24 = D3DFVF_XYZ | D3DFVF_NORMAL;             // 24-byte vertices
constexpr DWORD kFvf32 = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1; // 32-byte vertices

using VertexBuffer = std::shared_ptr<CVertexManagedBuffer>;
using IndexBuffer = std::shared_ptr<CIndexManagedBuffer>;

// Writes a byte pattern over the whole CPU copy through GetData(true), after which the buffer
// counts as not uploaded. The step of 7 makes neighbouring bytes differ, and the seed tells one
// buffer's bytes from another's.
template <class Managed>
void Fill(Managed& managed, uint8_t seed)
{
    uint8_t* data = managed.GetData(true);
    for (uint32_t i = 0; i < managed.GetSize(); ++i)
        data[i] = uint8_t(seed + i * 7);
}

// The bytes a Direct3D buffer holds in a range.
template <class Buffer>
std::vector<uint8_t> ReadBack(Buffer* buffer, uint32_t offset, uint32_t size)
{
    std::vector<uint8_t> bytes(size);
    void* locked = nullptr;
    // A zero size or a failed lock leaves zeros of the requested length, so a later comparison
    // fails rather than reading a null pointer.
    if (size && SUCCEEDED(buffer->Lock(offset, size, &locked, D3DLOCK_READONLY))) {
        std::memcpy(bytes.data(), locked, size);
        buffer->Unlock();
    }
    return bytes;
}

template <class Buffer>
void Overwrite(Buffer* buffer, uint32_t offset, uint32_t size, uint8_t value)
{
    void* locked = nullptr;
    // ASSERT in a void helper returns only from this helper, so a failed lock skips the memset
    // while the calling test goes on.
    ASSERT_EQ(buffer->Lock(offset, size, &locked, 0), D3D_OK);
    std::memset(locked, value, size);
    buffer->Unlock();
}

// Uploads and answers whether the Direct3D buffer holds the CPU copy at the managed
// buffer's offset.
template <class Managed>
testing::AssertionResult HoldsItsBytes(Managed& managed)
{
    // Getting the buffer first lets any pending upload and compaction happen, so the offset read
    // below is the one the upload settled on.
    auto* buffer = managed.GetBuffer();
    if (!buffer)
        return testing::AssertionFailure() << managed.GetName() << " has no buffer";
    // GetData(false) reads the CPU copy without marking it for upload again, so the check does not
    // disturb what it checks.
    const uint8_t* data = managed.GetData(false);
    const std::vector<uint8_t> held = ReadBack(buffer, managed.GetOffset(), managed.GetSize());
    if (std::memcmp(held.data(), data, managed.GetSize()) != 0)
        return testing::AssertionFailure() << managed.GetName() << " at " << managed.GetOffset() << " differs";
    return testing::AssertionSuccess();
}

} // namespace

// Fresh pools for every test, so records left by one test do not take buffers of the next.
class BufferPool : public GraphicsFixture {
protected:
    // The pools are dropped after the base setup and then recreated, so each test starts with
    // empty pools on its own device.
    void SetUp() override
    {
        GraphicsFixture::SetUp();
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        m_Vertices = CVertexBufferManager::GetInstance();
        m_Indices = CIndexBufferManager::GetInstance();
    }
    void TearDown() override
    {
        // Pools are destroyed before the base teardown runs.
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        GraphicsFixture::TearDown();
    }

    // The seed is the size plus the first character of the name, so the name must not be empty.
    // For example, 96 bytes named "a" give uint8_t(96 + 97) = 193.
    VertexBuffer Vertices(uint32_t size, const char* name, DWORD fvf = kFvf24, DWORD usage = 0,
                          D3DPOOL pool = D3DPOOL_MANAGED, bool dedicated = false)
    {
        VertexBuffer managed = m_Vertices->CreateManagedBuffer(size, fvf, usage, pool, dedicated, name);
        Fill(*managed, uint8_t(size + name[0]));
        return managed;
    }

    CVertexBufferManager* m_Vertices = nullptr;
    CIndexBufferManager* m_Indices = nullptr;
};

// Expected capacities are whole element steps: 96 bytes of 24-byte vertices expect 5000 vertices
// (120000 bytes). 160000 bytes of 32-byte vertices is exactly 5000 vertices and expects 10000
// (320000), while one byte less stays at 5000. 12 bytes of 16-bit or 32-bit indices expect 40000
// indices (80000 or 160000 bytes).
TEST_F(BufferPool, GrowthStepsAndByteCounters)
{
    struct CCase {
        bool vertex;
        DWORD format;
        uint32_t bytes;
        uint32_t capacity;
    };
    const CCase cases[] = {
        {true, kFvf24, 96, 120000},       {true, kFvf32, 160000, 320000},
        {true, kFvf32, 159999, 160000},   {false, D3DFMT_INDEX16, 12, 80000},
        {false, D3DFMT_INDEX32, 12, 160000},
    };
    for (const CCase& c : cases) {
        // Counters are read before each case and compared as differences, so records from earlier
        // cases do not count.
        const uint32_t total = m_Manager->GetTotalMemory();
        const uint32_t vertex = m_Manager->GetVertexBufferMemory();
        const uint32_t index = m_Manager->GetIndexBufferMemory();
        if (c.vertex) {
            // Dedicated, so each case opens its own record and back() is that record.
            VertexBuffer managed = Vertices(c.bytes, "growth", c.format, 0, D3DPOOL_MANAGED, true);
            ASSERT_TRUE(HoldsItsBytes(*managed));
            EXPECT_EQ(m_Vertices->GetRecords().back()->m_Capacity, c.capacity) << c.bytes << " bytes";
            EXPECT_EQ(m_Manager->GetVertexBufferMemory() - vertex, c.capacity);
        } else {
            IndexBuffer managed =
                m_Indices->CreateManagedBuffer(c.bytes, D3DFORMAT(c.format), 0, D3DPOOL_MANAGED, true, "growth");
            Fill(*managed, 3);
            ASSERT_TRUE(HoldsItsBytes(*managed));
            EXPECT_EQ(m_Indices->GetRecords().back()->m_Capacity, c.capacity) << c.bytes << " bytes";
            EXPECT_EQ(m_Manager->GetIndexBufferMemory() - index, c.capacity);
        }
        EXPECT_EQ(m_Manager->GetTotalMemory() - total, c.capacity);
    }

    // Growing releases the old buffer's bytes from the counters and adds the new ones.
    const uint32_t before = m_Manager->GetVertexBufferMemory();
    // 2400 bytes, 100 vertices, take a 5000-vertex record. Adding 144000 bytes makes 146400 bytes,
    // 6100 vertices, which grows the record to 10000 vertices. The counter ends 240000 above the
    // start, not 360000, because the old 120000 were released.
    VertexBuffer small = Vertices(24 * 100, "small", kFvf24, 0, D3DPOOL_SYSTEMMEM);
    ASSERT_TRUE(HoldsItsBytes(*small));
    EXPECT_EQ(m_Manager->GetVertexBufferMemory() - before, 120000u);
    VertexBuffer big = Vertices(24 * 6000, "big", kFvf24, 0, D3DPOOL_SYSTEMMEM);
    ASSERT_TRUE(HoldsItsBytes(*big));
    EXPECT_TRUE(HoldsItsBytes(*small));
    // Growth keeps both entries in one new buffer, and small's bytes are copied across.
    EXPECT_EQ(big->GetBuffer(), small->GetBuffer());
    EXPECT_EQ(m_Manager->GetVertexBufferMemory() - before, 240000u);
}

TEST_F(BufferPool, EqualFormatUsageAndPoolShareOneBuffer)
{
    VertexBuffer first = Vertices(240, "first");
    VertexBuffer second = Vertices(480, "second");
    VertexBuffer otherUsage = Vertices(240, "other usage", kFvf24, D3DUSAGE_WRITEONLY);
    VertexBuffer otherPool = Vertices(240, "other pool", kFvf24, 0, D3DPOOL_SYSTEMMEM);
    VertexBuffer otherFormat = Vertices(256, "other format", kFvf32);
    // first and second share one record. The three others each differ from it in usage, pool or
    // format, giving four records.
    EXPECT_EQ(m_Vertices->GetRecords().size(), 4u);
    EXPECT_EQ(first->GetBuffer(), second->GetBuffer());
    EXPECT_EQ(first->GetOffset(), 0u);
    // Entries are packed in creation order, so second starts right after first's 240 bytes.
    EXPECT_EQ(second->GetOffset(), 240u);
    for (const VertexBuffer& other : {otherUsage, otherPool, otherFormat}) {
        EXPECT_NE(other->GetBuffer(), first->GetBuffer()) << other->GetName();
        EXPECT_EQ(other->GetOffset(), 0u) << other->GetName();
    }
    EXPECT_TRUE(HoldsItsBytes(*first));
    EXPECT_TRUE(HoldsItsBytes(*second));

    // A dedicated buffer opens its own record, which later shared buffers may join.
    VertexBuffer dedicated = Vertices(48, "dedicated", kFvf24, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, true);
    // Same format, usage and pool as the dedicated buffer, so it is placed after it at offset 48
    // instead of opening a new record.
    VertexBuffer joiner = Vertices(48, "joiner", kFvf24, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
    EXPECT_TRUE(dedicated->IsDedicated());
    EXPECT_EQ(joiner->GetBuffer(), dedicated->GetBuffer());
    EXPECT_EQ(dedicated->GetOffset(), 0u);
    EXPECT_EQ(joiner->GetOffset(), 48u);
}

TEST_F(BufferPool, IndexRecordsHoldAtMostAMillionIndices)
{
    // 999000 plus 1000 indices is exactly 1000000, which still fits one record; one more 16-bit
    // index opens a second record.
    IndexBuffer large = m_Indices->CreateManagedBuffer(999000 * 2, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, "large");
    IndexBuffer fits = m_Indices->CreateManagedBuffer(1000 * 2, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, "fits");
    EXPECT_EQ(m_Indices->GetRecords().size(), 1u);
    EXPECT_EQ(m_Indices->GetRecords()[0]->m_ElementCount, 1000000u);
    IndexBuffer over = m_Indices->CreateManagedBuffer(2, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, "over");
    EXPECT_EQ(m_Indices->GetRecords().size(), 2u);

    struct CCase {
        D3DFORMAT format;
        uint32_t bytes, elementSize, count;
    };
    // The count is bytes divided by element size, rounded down: 11 bytes of 16-bit indices give 5.
    for (const CCase& c : {CCase{D3DFMT_INDEX32, 12, 4, 3}, CCase{D3DFMT_INDEX16, 10, 2, 5}, CCase{D3DFMT_INDEX16, 11, 2, 5}}) {
        IndexBuffer managed = m_Indices->CreateManagedBuffer(c.bytes, c.format, 0, D3DPOOL_SYSTEMMEM, false, "sized");
        EXPECT_EQ(managed->GetElementSize(), c.elementSize);
        EXPECT_EQ(managed->GetCount(), c.count) << c.bytes << " bytes";
    }
}

TEST_F(BufferPool, WritingAMiddleEntryRewritesOnlyThatEntry)
{
    // Layout in one record: a at 0 to 96, b at 96 to 144, c at 144 to 216.
    VertexBuffer a = Vertices(96, "a"), b = Vertices(48, "b"), c = Vertices(72, "c");
    ASSERT_TRUE(HoldsItsBytes(*c));
    IDirect3DVertexBuffer9* buffer = a->GetBuffer();
    // Marks a's and c's bytes in the Direct3D buffer, so any rewrite outside b shows as lost 0xEE
    // bytes.
    Overwrite(buffer, 0, 96, 0xEE);
    Overwrite(buffer, 144, 72, 0xEE);

    Fill(*b, 99);
    // Filling only marks b; nothing reaches the device until the next upload inside HoldsItsBytes.
    EXPECT_FALSE(b->IsUploaded());
    EXPECT_TRUE(HoldsItsBytes(*b));
    EXPECT_EQ(b->GetOffset(), 96u);
    // Both neighbours still hold 0xEE, so the upload wrote only b's 48 bytes.
    EXPECT_EQ(ReadBack(buffer, 0, 96), std::vector<uint8_t>(96, 0xEE));
    EXPECT_EQ(ReadBack(buffer, 144, 72), std::vector<uint8_t>(72, 0xEE));
}

TEST_F(BufferPool, ReleasedEntriesAreDroppedAndLaterOnesMoveDown)
{
    VertexBuffer a = Vertices(96, "a"), b = Vertices(48, "b"), c = Vertices(72, "c");
    ASSERT_TRUE(HoldsItsBytes(*a));
    const auto& record = m_Vertices->GetRecords()[0];
    // Releasing a does not shrink the record at once: the size stays 96 + 48 + 72 = 216 until the
    // next upload.
    a.reset();
    EXPECT_EQ(record->m_Size, 216u);

    // The upload triggered through c drops a's entry and moves b to 0 and c to 48.
    Fill(*c, 5);
    EXPECT_TRUE(HoldsItsBytes(*c));
    EXPECT_EQ(b->GetOffset(), 0u);
    EXPECT_EQ(c->GetOffset(), 48u);
    EXPECT_TRUE(HoldsItsBytes(*b));
    EXPECT_EQ(record->m_Size, 120u);
    // 120 bytes of 24-byte vertices is 5 elements.
    EXPECT_EQ(record->m_ElementCount, 5u);
    EXPECT_EQ(record->m_Entries.size(), 2u);
}

TEST_F(BufferPool, WriteBeforeAReleaseRewritesFromTheWrittenEntryOn)
{
    // Layout: a 0 to 96, b 96 to 144, c 144 to 216, d 216 to 240.
    VertexBuffer a = Vertices(96, "a"), b = Vertices(48, "b"), c = Vertices(72, "c"), d = Vertices(24, "d");
    ASSERT_TRUE(HoldsItsBytes(*d));
    IDirect3DVertexBuffer9* buffer = a->GetBuffer();
    Overwrite(buffer, 0, 96, 0xEE);

    Fill(*b, 42);
    // c is released after b is written, so the upload must rewrite b and move d down from 216 to
    // 144.
    c.reset();
    EXPECT_TRUE(HoldsItsBytes(*b));
    EXPECT_EQ(a->GetOffset(), 0u);
    EXPECT_EQ(b->GetOffset(), 96u);
    EXPECT_EQ(d->GetOffset(), 144u);
    EXPECT_TRUE(HoldsItsBytes(*d));
    // a lies before the first written entry, so its overwritten bytes stay 0xEE.
    EXPECT_EQ(ReadBack(buffer, 0, 96), std::vector<uint8_t>(96, 0xEE));
}

TEST_F(BufferPool, DynamicRecordsAreRewrittenWhole)
{
    VertexBuffer a = Vertices(96, "a", kFvf24, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
    VertexBuffer b = Vertices(48, "b", kFvf24, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
    ASSERT_TRUE(HoldsItsBytes(*b));
    // Only a's bytes are overwritten and only b is refilled.
    Overwrite(a->GetBuffer(), 0, 96, 0xEE);
    Fill(*b, 17);
    EXPECT_TRUE(HoldsItsBytes(*b));
    // a holds its bytes again, so the upload rewrote the whole record, not just b.
    EXPECT_TRUE(HoldsItsBytes(*a));
}

TEST_F(BufferPool, DeviceResetRecreatesAndRefillsEveryRecord)
{
    VertexBuffer a = Vertices(96, "a", kFvf24, 0, D3DPOOL_DEFAULT);
    // With a at 96, b's 120000 bytes make 120096, 5004 vertices, so this default-pool record holds
    // 10000 vertices (240000 bytes).
    VertexBuffer b = Vertices(24 * 5000, "b", kFvf24, 0, D3DPOOL_DEFAULT);
    VertexBuffer managedPool = Vertices(72, "managed pool");
    IndexBuffer indices = m_Indices->CreateManagedBuffer(60, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "indices");
    Fill(*indices, 8);
    ASSERT_TRUE(HoldsItsBytes(*b));
    ASSERT_TRUE(HoldsItsBytes(*managedPool));
    ASSERT_TRUE(HoldsItsBytes(*indices));
    const uint32_t total = m_Manager->GetTotalMemory();
    // a is released before the reset, so refilling must leave it out.
    a.reset();

    D3DPRESENT_PARAMETERS parameters = PresentParameters();
    ASSERT_TRUE(m_Manager->ResetDevice(&parameters));
    EXPECT_FALSE(b->IsUploaded());
    EXPECT_FALSE(managedPool->IsUploaded());
    EXPECT_FALSE(indices->IsUploaded());
    // All three records lose their buffers, the managed-pool one too: 240000 vertex default,
    // 120000 vertex managed and 80000 index bytes.
    EXPECT_EQ(m_Manager->GetTotalMemory(), total - 240000 - 120000 - 80000);

    // The default-pool record now holds only b: its new capacity follows its size.
    EXPECT_TRUE(HoldsItsBytes(*b));
    EXPECT_EQ(b->GetOffset(), 0u);
    // 120000 bytes is exactly 5000 vertices, which, as in the growth cases, takes the next step of
    // 10000 vertices.
    EXPECT_EQ(m_Vertices->GetRecords()[0]->m_Capacity, 240000u);
    EXPECT_TRUE(HoldsItsBytes(*managedPool));
    EXPECT_TRUE(HoldsItsBytes(*indices));
    // Refilling restores the counters to their value before the reset.
    EXPECT_EQ(m_Manager->GetTotalMemory(), total);
}

TEST_F(BufferPool, ZeroByteBufferOfItsOwnNeverGetsADirect3DBuffer)
{
    // Zero bytes in its own record: there is nothing to create.
    VertexBuffer empty = m_Vertices->CreateManagedBuffer(0, kFvf24, 0, D3DPOOL_MANAGED, true, "empty");
    EXPECT_EQ(empty->GetBuffer(), nullptr);
    // Asking again still creates nothing, so the first empty answer is not a failed attempt that
    // is retried.
    EXPECT_EQ(empty->GetBuffer(), nullptr);
    // The fixture's forwarding device counts calls, so zero means no creation was even attempted.
    EXPECT_EQ(m_Device.Calls(CForwardingDevice::kCreateVertexBuffer), 0u);
}

namespace {

// A device without stream offsets, and one whose buffer creation can be made to fail.
class CRestrictedDevice : public CForwardingDevice {
public:
    using CForwardingDevice::CForwardingDevice;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override
    {
        const HRESULT hr = CForwardingDevice::GetDeviceCaps(caps);
        // Clearing only the stream-offset bit keeps every other capability as the real device
        // reports it.
        if (!m_StreamOffsets)
            caps->DevCaps2 &= ~D3DDEVCAPS2_STREAMOFFSET;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                 IDirect3DVertexBuffer9** buffer, HANDLE* shared) override
    {
        // Failing before forwarding means no Direct3D buffer exists to release or count.
        if (m_FailCreation)
            return E_OUTOFMEMORY;
        return CForwardingDevice::CreateVertexBuffer(length, usage, fvf, pool, buffer, shared);
    }
    bool m_StreamOffsets = true;
    bool m_FailCreation = false;
};

class BufferPoolRestricted : public BufferPool {
protected:
    void SetUp() override
    {
        BufferPool::SetUp();
        // The pools were recreated by the base setup; pointing the manager at the restricted
        // device routes their capability queries and buffer creation through it.
        m_Manager->SetDevice(&m_Restricted);
    }
    // Base members are set up before this one, so the test device already exists.
    CRestrictedDevice m_Restricted{m_TestDevice.Device()};
};

} // namespace

TEST_F(BufferPoolRestricted, WithoutStreamOffsetsEveryBufferIsDedicated)
{
    // Set before the buffers are created, so both requests see a device without stream offsets.
    m_Restricted.m_StreamOffsets = false;
    VertexBuffer a = Vertices(96, "a"), b = Vertices(96, "b");
    EXPECT_TRUE(a->IsDedicated());
    EXPECT_TRUE(b->IsDedicated());
    EXPECT_EQ(m_Vertices->GetRecords().size(), 2u);
    EXPECT_EQ(b->GetOffset(), 0u);
    EXPECT_NE(a->GetBuffer(), b->GetBuffer());
}

TEST_F(BufferPoolRestricted, FailedCreationIsLoggedAndTriedAgain)
{
    m_Restricted.m_FailCreation = true;
    const uint32_t total = m_Manager->GetTotalMemory();
    const uint32_t vertex = m_Manager->GetVertexBufferMemory();
    // Only log text written after this point is searched.
    const size_t logStart = g_Log.GetText().size();
    VertexBuffer a = Vertices(96, "a");
    // Creation is attempted on first use and fails here, leaving no buffer and nothing uploaded.
    EXPECT_EQ(a->GetBuffer(), nullptr);
    EXPECT_FALSE(a->IsUploaded());
    EXPECT_NE(g_Log.GetText().find("FAILED to create buffer: CBufferManager<struct IDirect3DVertexBuffer9 "
                                   "*,unsigned long,4294967295,5000>::TBufferInfo::UpdateManagedBuffers "
                                   "(E_OUTOFMEMORY)\n",
                                   logStart),
              std::string::npos);
    // A failed creation adds nothing to the counters.
    EXPECT_EQ(m_Manager->GetTotalMemory(), total);

    m_Restricted.m_FailCreation = false;
    // With creation allowed again, the next use retries and uploads; the record counts 120000
    // bytes as before.
    EXPECT_TRUE(HoldsItsBytes(*a));
    EXPECT_EQ(m_Manager->GetTotalMemory() - total, 120000u);

    // A growth whose creation fails gives the old buffer's bytes back once, however often
    // it is tried again.
    VertexBuffer big = Vertices(24 * 6000, "big");
    // big has been added but not yet uploaded, so the growth to hold it happens on the next use,
    // while creation fails.
    m_Restricted.m_FailCreation = true;
    EXPECT_EQ(big->GetBuffer(), nullptr);
    // a shares the record whose old buffer was released for the growth, so it has no buffer
    // either.
    EXPECT_EQ(a->GetBuffer(), nullptr);
    // Two failed attempts, through big and through a, still leave the counters at their starting
    // values, so the old bytes were released only once.
    EXPECT_EQ(m_Manager->GetTotalMemory(), total);
    EXPECT_EQ(m_Manager->GetVertexBufferMemory(), vertex);
    m_Restricted.m_FailCreation = false;
    EXPECT_TRUE(HoldsItsBytes(*big));
    EXPECT_TRUE(HoldsItsBytes(*a));
    // 96 + 144000 bytes is 6004 vertices, so the record grows to 10000 vertices (240000 bytes).
    EXPECT_EQ(m_Manager->GetTotalMemory() - total, 240000u);
}

namespace {

// Four floats and a colour make 20 bytes, the size the stream stride and offset checks use.
struct CScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// A rectangle in screen pixels as four vertices of one colour.
VertexBuffer Rectangle(CVertexBufferManager& pool, float left, float right, float height, D3DCOLOR colour,
                       const char* name)
{
    // All rectangles use the same format, usage and pool, so they pack into one record at
    // multiples of 80 bytes.
    VertexBuffer managed = pool.CreateManagedBuffer(4 * sizeof(CScreenVertex), kScreenFvf, D3DUSAGE_WRITEONLY,
                                                    D3DPOOL_DEFAULT, false, name);
    auto* vertices = reinterpret_cast<CScreenVertex*>(managed->GetData(true));
    vertices[0] = {left, 0, 0, 1, colour};
    vertices[1] = {right, 0, 0, 1, colour};
    vertices[2] = {left, height, 0, 1, colour};
    vertices[3] = {right, height, 0, 1, colour};
    return managed;
}

} // namespace

// What the pools hold really draws: rectangles bound at their pooled offsets, after a
// release moved them down and again after a device reset.
TEST_F(BufferPool, PooledRectanglesDrawAfterCompactionAndReset)
{
    // Each rectangle covers one third of the width and the full height.
    const float third = m_TestDevice.Width() / 3.0f;
    const float height = float(m_TestDevice.Height());
    VertexBuffer red = Rectangle(*m_Vertices, 0, third, height, D3DCOLOR_XRGB(255, 0, 0), "red");
    VertexBuffer green = Rectangle(*m_Vertices, third, 2 * third, height, D3DCOLOR_XRGB(0, 255, 0), "green");
    VertexBuffer blue = Rectangle(*m_Vertices, 2 * third, 3 * third, height, D3DCOLOR_XRGB(0, 0, 255), "blue");
    IndexBuffer quad = m_Indices->CreateManagedBuffer(6 * 2, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                                      false, "quad");
    // Two triangles over corners 0, 1, 2 and 2, 1, 3 cover the rectangle.
    const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
    std::memcpy(quad->GetData(true), indices, sizeof indices);
    ASSERT_NE(red->GetBuffer(), nullptr);
    red.reset();
    // Marking blue dirty makes its next use upload, which drops red's entry and moves green to 0
    // and blue to 80.
    blue->GetData(true); // the next upload drops red and moves the others down

    auto draw = [&] {
        // Lighting, culling and depth are off so the vertex colour reaches the pixels unchanged.
        m_Manager->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_Manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_Manager->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        m_Manager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_Manager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
        Real()->BeginScene();
        Real()->SetFVF(kScreenFvf);
        for (const VertexBuffer& rectangle : {green, blue}) {
            // The pooled byte offset goes to the stream, so each rectangle's vertices start at
            // index 0.
            Real()->SetStreamSource(0, rectangle->GetBuffer(), rectangle->GetOffset(), sizeof(CScreenVertex));
            Real()->SetIndices(quad->GetBuffer());
            // A 16-bit index buffer's byte offset divided by 2 gives the first index to draw.
            Real()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, quad->GetOffset() / 2, 2);
        }
        Real()->EndScene();
        // Unbinding leaves no pooled buffer bound on the device going into the reset that follows.
        Real()->SetStreamSource(0, nullptr, 0, 0);
        Real()->SetIndices(nullptr);
    };
    auto expectThirds = [&](const char* when) {
        const std::vector<uint32_t> pixels = m_TestDevice.ReadBackBuffer();
        ASSERT_EQ(pixels.size(), size_t(m_TestDevice.Width()) * m_TestDevice.Height());
        const UINT y = m_TestDevice.Height() / 2;
        const UINT width = m_TestDevice.Width();
        // Samples the middle of each third: the left one stays black because red was released
        // before drawing.
        EXPECT_EQ(pixels[y * width + width / 6], 0x000000u) << when;
        EXPECT_EQ(pixels[y * width + width / 2], 0x00FF00u) << when;
        EXPECT_EQ(pixels[y * width + width * 5 / 6], 0x0000FFu) << when;
    };

    draw();
    EXPECT_EQ(green->GetOffset(), 0u);
    // Blue moved down to 4 * 20 = 80 bytes.
    EXPECT_EQ(blue->GetOffset(), 4 * sizeof(CScreenVertex));
    expectThirds("after the release");
    IDirect3DSurface9* backBuffer = nullptr;
    if (SUCCEEDED(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
        // The saved picture is only for inspection; its result is not checked.
        D3DXSaveSurfaceToFileA("BufferPoolRectangles.bmp", D3DXIFF_BMP, backBuffer, nullptr, nullptr);
        backBuffer->Release();
    }

    D3DPRESENT_PARAMETERS parameters = PresentParameters();
    // The reset recreates the pools, and drawing again checks that the refilled buffers land at
    // offsets that still draw.
    ASSERT_TRUE(m_Manager->ResetDevice(&parameters));
    draw();
    expectThirds("after the reset");
}
