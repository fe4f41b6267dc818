// The process's one mouse record, and records made without DirectInput.
#include "Engine/Input/MouseDevice.h"
#include "Engine/Utils/Log.h"

#include <gtest/gtest.h>

TEST(MouseDevice, OneRecordForTheProcess)
{
    // The same pointer comes back on each call, so the process has one record.
    MouseDevice* first = GetMouseDevice();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetMouseDevice(), first);
    EXPECT_NE(first->GetDevice(), nullptr) << "Wine's DirectInput offers the system mouse";
    EXPECT_EQ(first->Acquire(), DI_OK);
    DIMOUSESTATE state = {};
    EXPECT_EQ(first->GetDevice()->GetDeviceState(sizeof(state), &state), DI_OK) << "the data format is set";
}

TEST(MouseDevice, WithoutDirectInputTheRecordHoldsNothing)
{
    const size_t logged = g_Log.GetText().size();
    CDirectInput failed(nullptr); // DirectInput8Create refuses a missing module instance
    EXPECT_EQ(failed.Get(), nullptr);
    // Searching from the log's length before the construction finds only the line that this
    // construction wrote.
    EXPECT_NE(g_Log.GetText().find("Failed to create DirectInput8\n", logged), std::string::npos);

    // Create still gives a record on a DirectInput that holds nothing: its calls answer success or
    // the code they are handed, and its accumulated movement stays zero.
    auto mouse = MouseDevice::Create(failed);
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(mouse->GetDevice(), nullptr);
    EXPECT_EQ(mouse->SetDataFormat(), S_OK);
    EXPECT_EQ(mouse->Acquire(E_PENDING), E_PENDING);
    for (LONG value : mouse->m_Accumulated)
        EXPECT_EQ(value, 0);
}

TEST(MouseDevice, RecordWithoutDataFormatAndReleased)
{
    CDirectInput input(GetModuleHandleA(nullptr));
    // The false argument leaves the data format unset, which GetDeviceState then refuses.
    auto mouse = MouseDevice::Create(input, false);
    ASSERT_NE(mouse->GetDevice(), nullptr);
    DIMOUSESTATE state = {};
    EXPECT_NE(mouse->GetDevice()->GetDeviceState(sizeof(state), &state), DI_OK) << "no data format yet";
    // Once released, the record holds no device and Acquire answers S_OK, as an empty record does.
    mouse->ReleaseDevice();
    EXPECT_EQ(mouse->GetDevice(), nullptr);
    EXPECT_EQ(mouse->Acquire(), S_OK);
}
