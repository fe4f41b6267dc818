// A geometry object's auxiliary value and its object record: the value is the setter's second
// argument until cleared; records come from the one process-wide list, one per object until it
// drops its own, and stay in the list after their objects are gone.
#include "SceneGraphTestSupport.h"

#include "Engine/Scene/GeomObject.h"

#include <memory>

TEST(GeomObjectAuxValue, KeepsTheSecondArgumentUntilCleared)
{
    GeomObject object("Box");
    EXPECT_FALSE(object.HasAuxValue());
    object.SetAuxValue(7.0f, 2.5f);
    EXPECT_TRUE(object.HasAuxValue());
    EXPECT_EQ(object.GetAuxValue(), 2.5f);
    object.ClearAuxValue();
    EXPECT_FALSE(object.HasAuxValue());
}

TEST(GeomObjectRecords, OneRecordPerObjectUntilDroppedAndRecordsOutliveTheirObjects)
{
    const CObjectRecordList* existing = CObjectRecordList::GetExistingInstance();
    const size_t before = existing ? existing->GetRecords().size() : 0;
    auto box = std::make_unique<GeomObject>("Box");
    EXPECT_EQ(box->GetObjectRecord(), nullptr);

    box->AcquireObjectRecord();
    ObjectRecord* first = box->GetObjectRecord();
    ASSERT_NE(first, nullptr);
    box->AcquireObjectRecord();
    EXPECT_EQ(box->GetObjectRecord(), first) << "an object holds one record at a time";
    const std::vector<std::shared_ptr<ObjectRecord>>& records = CObjectRecordList::GetExistingInstance()->GetRecords();
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_EQ(records.back().get(), first);

    // A new record as the design gives it.
    EXPECT_EQ(std::vector<uint32_t>(first->m_Words, first->m_Words + 4), std::vector<uint32_t>(4, 0));
    EXPECT_EQ(first->m_One, 1u);
    EXPECT_EQ(first->m_MoreWords[0] | first->m_MoreWords[1] | first->m_LastWord, 0u);
    EXPECT_TRUE(first->m_FirstValues.empty() && first->m_SecondValues.empty() && first->m_WideValues.empty() &&
                first->m_LastValues.empty());
    EXPECT_GE(first->m_FirstValues.capacity(), 6u);
    EXPECT_GE(first->m_SecondValues.capacity(), 6u);
    EXPECT_GE(first->m_WideValues.capacity(), 6u);
    EXPECT_GE(first->m_LastValues.capacity(), 1u);

    // Dropped, the record stays in the list; the object's next record is a new one.
    first->m_FirstValues.push_back(42);
    box->DropObjectRecord();
    EXPECT_EQ(box->GetObjectRecord(), nullptr);
    box->AcquireObjectRecord();
    ObjectRecord* second = box->GetObjectRecord();
    EXPECT_NE(second, first);
    GeomObject other("Other");
    other.AcquireObjectRecord();
    EXPECT_NE(other.GetObjectRecord(), second) << "every object its own";

    // The object goes; its records stay.
    box.reset();
    ASSERT_EQ(records.size(), before + 3);
    EXPECT_EQ(records[before].get(), first);
    EXPECT_EQ(records[before]->m_FirstValues, std::vector<uint32_t>{42});
    EXPECT_EQ(records[before + 1].get(), second);
}
