// Reference counts belong to their object: copies start without holders.
#include "Engine/Utils/RefCounter.h"

#include <gtest/gtest.h>

namespace {

// Records its destruction in a flag the test owns, so the test can see exactly when the last
// Release destroys the object.
class CCounted : public RefCounter {
public:
    explicit CCounted(bool& deleted) : m_Deleted(&deleted) {}
    ~CCounted() override { *m_Deleted = true; }

    bool* m_Deleted;
};

} // namespace

TEST(RefCounter, CopiesKeepNoHoldersAndTheLastReleaseDeletes)
{
    bool sourceDeleted = false, copyDeleted = false;
    auto* source = new CCounted(sourceDeleted);
    source->AddRef();
    source->AddRef();

    auto* copy = new CCounted(*source);
    copy->m_Deleted = &copyDeleted;
    EXPECT_EQ(copy->GetRefCount(), 0);
    copy->AddRef();
    *copy = *source;
    EXPECT_EQ(copy->GetRefCount(), 1) << "an assignment keeps the target's holders";
    // The assignment also copied m_Deleted from source, pointing it back at sourceDeleted; without
    // this reset the copy's deletion would set the wrong flag.
    copy->m_Deleted = &copyDeleted;
    copy->Release();
    EXPECT_TRUE(copyDeleted);

    source->Release();
    EXPECT_FALSE(sourceDeleted);
    source->Release();
    EXPECT_TRUE(sourceDeleted);
}
