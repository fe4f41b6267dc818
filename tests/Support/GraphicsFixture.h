#pragma once
// A real device on the test display, seen through a counting forwarding wrapper, handed to
// the device state manager.
#include "ForwardingDevice.h"
#include "TestDevice.h"

#include "Engine/Graphics/DeviceStateManager.h"

#include <gtest/gtest.h>

class GraphicsFixture : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_TestDevice.IsValid());
        m_Manager->SetDevice(&m_Device);
        m_Device.ResetCounts();
    }

    void TearDown() override
    {
        while (m_Manager->GetScopeDepth() > 0)
            m_Manager->PopStates();
        m_Manager->SetDevice(nullptr);
    }

    IDirect3DDevice9* Real() const { return m_TestDevice.Device(); }

    // The parameters the device was created with, for a reset that keeps them.
    D3DPRESENT_PARAMETERS PresentParameters() const
    {
        D3DPRESENT_PARAMETERS parameters = {};
        IDirect3DSwapChain9* swapChain = nullptr;
        if (SUCCEEDED(Real()->GetSwapChain(0, &swapChain))) {
            swapChain->GetPresentParameters(&parameters);
            swapChain->Release();
        }
        return parameters;
    }

    CTestDevice m_TestDevice;
    CForwardingDevice m_Device{m_TestDevice.Device()};
    DeviceStateManager* m_Manager = DeviceStateManager::GetInstance();
};
