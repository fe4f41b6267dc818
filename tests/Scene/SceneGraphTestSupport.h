#pragma once
// Shared helpers of the scene-graph tests: the testing clock, matrices and scene-file
// messages built in code.

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Scene/SceneGraph.h"
#include "TestDevice.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Timer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// Every scene-graph test runs on the testing clock, which only moves when a test moves it.
class SceneGraphTest : public testing::Test {
protected:
    SceneGraphTest()
    {
        g_TestingClock = 1;
        SetClock(0);
        g_pSceneCamera = nullptr;
        g_pCurrentCamera = nullptr;
        m_LogStart = g_Log.GetText().size();
    }
    ~SceneGraphTest() override
    {
        g_pSceneCamera = nullptr;
        g_pCurrentCamera = nullptr;
    }

    static void SetClock(double seconds) { GetGlobalTimer()->SetTime(float(seconds)); }
    std::string NewLog() const { return g_Log.GetText().substr(m_LogStart); }

private:
    size_t m_LogStart;
};

inline D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

inline D3DXMATRIX RotationZ(float angle)
{
    D3DXMATRIX m;
    D3DXMatrixRotationZ(&m, angle);
    return m;
}

inline D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

inline void SetMatrix(ScenePack::Matrix* message, const D3DXMATRIX& m)
{
    message->clear_values();
    for (int i = 0; i < 16; ++i)
        message->add_values((&m._11)[i]);
}

// Object properties with one key frame per (time in ms, matrix).
inline ScenePack::ObjectProperties Properties(const std::string& name,
                                              const std::vector<std::pair<int, D3DXMATRIX>>& keys = {},
                                              int animationEndMs = 0)
{
    ScenePack::ObjectProperties properties;
    properties.set_name(name);
    properties.set_animtimeend(animationEndMs);
    for (const auto& [time, matrix] : keys) {
        ScenePack::MatrixFrame* frame = properties.add_matrixframe();
        frame->set_time(time);
        SetMatrix(frame->mutable_matrix(), matrix);
    }
    return properties;
}

// Key frames at the given times whose translation x is the key's index.
inline ScenePack::ObjectProperties IndexedKeys(const std::string& name, const std::vector<int>& times,
                                               int animationEndMs)
{
    std::vector<std::pair<int, D3DXMATRIX>> keys;
    for (size_t i = 0; i < times.size(); ++i)
        keys.emplace_back(times[i], Translation(float(i), 0, 0));
    return Properties(name, keys, animationEndMs);
}

inline void ExpectVectorNear(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual, float tolerance = 1e-4f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

inline void ExpectMatrixNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual, float tolerance = 1e-4f)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(expected(row, column), actual(row, column), tolerance) << "at _" << row + 1 << column + 1;
}

// Where a local axis of a matrix points in world space, normalised.
inline D3DXVECTOR3 WorldAxis(const D3DXMATRIX& m, int axis)
{
    D3DXVECTOR3 direction(m(axis, 0), m(axis, 1), m(axis, 2));
    D3DXVec3Normalize(&direction, &direction);
    return direction;
}

// The world matrix of a camera at eye looking at target: the camera looks along its local −Z
// axis with its local +Y as up.
inline D3DXMATRIX CameraWorld(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up)
{
    D3DXVECTOR3 z = eye - target, x, y;
    D3DXVec3Normalize(&z, &z);
    D3DXVec3Cross(&x, &up, &z);
    D3DXVec3Normalize(&x, &x);
    D3DXVec3Cross(&y, &z, &x);
    D3DXMATRIX m = Identity();
    const D3DXVECTOR3* rows[4] = {&x, &y, &z, &eye};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column)
            m(row, column) = (*rows[row])[column];
    return m;
}

// A real device on the test display, handed to the device state manager, for what cameras
// and light lists set on it.
class SceneDeviceTest : public SceneGraphTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_TestDevice.IsValid());
        m_Manager->SetDevice(Device());
    }
    void TearDown() override
    {
        for (DWORD slot = 0; slot < DeviceStateManager::kLightCount; ++slot)
            m_Manager->LightEnable(slot, FALSE);
        m_Manager->SetSceneLightList(nullptr);
        m_Manager->SetDevice(nullptr);
    }

    IDirect3DDevice9* Device() const { return m_TestDevice.Device(); }

    CTestDevice m_TestDevice;
    DeviceStateManager* m_Manager = DeviceStateManager::GetInstance();
};
