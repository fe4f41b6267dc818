// Self-check of the state cache against the device: random sets inside random scopes, each
// read back with the device's own Get call.
#include "Engine/Graphics/DeviceStateManager.h"

#include "DeviceStateTables.h"
#include "Engine/Utils/Log.h"

#include <random>

namespace {

// Only texture stages 0..3 are exercised.
constexpr unsigned kCheckedStages = 4;
// Limits the scopes that this check itself opens.
constexpr unsigned kMaxOwnScopes = 9;

// A value the state could plausibly hold: its default, a small enumeration value, or (for
// states that hold colours, masks or floats) any 32-bit pattern.
DWORD PlausibleValue(const CStateInfo& info, std::mt19937& random)
{
    // Each of the three kinds is picked with about equal chance.
    switch (random() % 3) {
    case 0:
        return info.deviceDefault;
    case 1:
        return random() % 9;
    default:
        // A default above 0xFF is taken as a colour, mask or float state, so any bit pattern is
        // tried; otherwise only 0..2.
        return info.deviceDefault > 0xFF ? DWORD(random()) : random() % 3;
    }
}

} // namespace

unsigned DeviceStateManager::CheckStateCache(unsigned rounds, unsigned steps)
{
    if (!m_Device)
        return 0;
    // Seeded from random_device, so each run tests a different sequence.
    std::mt19937 random(std::random_device{}());
    unsigned differences = 0;
    unsigned ownScopes = 0;
    for (unsigned round = 0; round < rounds; ++round) {
        for (unsigned step = 0; step < steps; ++step) {
            DWORD deviceValue = 0;
            // Each step sets either a texture-stage state or a render state, then compares the
            // device's value with the cache's; sampler states are not checked.
            if (random() % 2) {
                const DWORD stage = random() % kCheckedStages;
                const CStateInfo& info = kTextureStageStates[random() % kTextureStageStateInfoCount];
                const auto type = D3DTEXTURESTAGESTATETYPE(info.number);
                SetTextureStageState(stage, type, PlausibleValue(info, random));
                m_Device->GetTextureStageState(stage, type, &deviceValue);
                const DWORD managerValue = GetTextureStageState(stage, type);
                if (managerValue != deviceValue) {
                    ++differences;
                    LogPrint("Error: TextureStageState values not equal(Stage: %u; State: %s; ManagerValue: %i; "
                             "DeviceValue: %i)\n",
                             unsigned(stage), info.name, int(managerValue), int(deviceValue));
                }
            } else {
                const CStateInfo& info = kRenderStates[random() % kRenderStateInfoCount];
                const auto state = D3DRENDERSTATETYPE(info.number);
                SetRenderState(state, PlausibleValue(info, random));
                m_Device->GetRenderState(state, &deviceValue);
                const DWORD managerValue = GetRenderState(state);
                if (managerValue != deviceValue) {
                    ++differences;
                    LogPrint("Error: RenderState values not equal(State: %s; ManagerValue: %i; DeviceValue: %i)\n",
                             info.name, int(managerValue), int(deviceValue));
                }
            }
        }
        // After a round, one time in ten the scope depth changes by a pop of an own scope or a
        // push, so values restored by PopStates are compared in later steps.
        if (random() % 10 != 0)
            continue;
        if (ownScopes > 0 && random() % 2) {
            PopStates();
            --ownScopes;
        } else if (ownScopes < kMaxOwnScopes) {
            PushStates();
            ++ownScopes;
        }
    }
    // Closes every scope the check opened and returns the caller to its own depth; values set at
    // the caller's level stay.
    while (ownScopes-- > 0)
        PopStates();
    return differences;
}
