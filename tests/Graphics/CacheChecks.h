/*
 * Collects every cached render, texture-stage and sampler state from the manager, reads the same
 * states straight from the device, and compares the two lists entry by entry. Both collectors walk
 * the same tables with the same nesting, so position i names the same state on both sides. The
 * comparer turns the first differing position back into a readable state name.
 */
#pragma once
// Compares every cached state of the device state manager with what the device itself holds.
#include "DeviceStateTables.h"
#include "Engine/Graphics/DeviceStateManager.h"

#include <gtest/gtest.h>

#include <vector>

// Every cached render, texture-stage and sampler state, in a fixed order, as the manager or
// the device reports it.
inline std::vector<DWORD> CachedStates(const DeviceStateManager& manager)
{
    // Order: all render states, then every stage's texture-stage states, then every sampler's
    // states.
    std::vector<DWORD> values;
    for (size_t i = 0; i < kRenderStateInfoCount; ++i)
        values.push_back(manager.GetRenderState(D3DRENDERSTATETYPE(kRenderStates[i].number)));
    for (DWORD stage = 0; stage < DeviceStateManager::kStageCount; ++stage)
        for (size_t i = 0; i < kTextureStageStateInfoCount; ++i)
            values.push_back(
                manager.GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(kTextureStageStates[i].number)));
    for (DWORD sampler = 0; sampler < DeviceStateManager::kSamplerCount; ++sampler)
        for (size_t i = 0; i < kSamplerStateInfoCount; ++i)
            values.push_back(manager.GetSamplerState(sampler, D3DSAMPLERSTATETYPE(kSamplerStates[i].number)));
    return values;
}

// Reads the same states from the device in the same order as CachedStates, so the two lists line
// up.
inline std::vector<DWORD> DeviceStates(IDirect3DDevice9* device)
{
    std::vector<DWORD> values;
    DWORD value = 0;
    for (size_t i = 0; i < kRenderStateInfoCount; ++i) {
        device->GetRenderState(D3DRENDERSTATETYPE(kRenderStates[i].number), &value);
        values.push_back(value);
    }
    for (DWORD stage = 0; stage < DeviceStateManager::kStageCount; ++stage)
        for (size_t i = 0; i < kTextureStageStateInfoCount; ++i) {
            device->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(kTextureStageStates[i].number), &value);
            values.push_back(value);
        }
    for (DWORD sampler = 0; sampler < DeviceStateManager::kSamplerCount; ++sampler)
        for (size_t i = 0; i < kSamplerStateInfoCount; ++i) {
            device->GetSamplerState(sampler, D3DSAMPLERSTATETYPE(kSamplerStates[i].number), &value);
            values.push_back(value);
        }
    return values;
}

// Names the first state where cache and device disagree.
inline testing::AssertionResult CacheMatchesDevice(const DeviceStateManager& manager, IDirect3DDevice9* device)
{
    const std::vector<DWORD> cached = CachedStates(manager);
    const std::vector<DWORD> real = DeviceStates(device);
    // Both lists come from the same tables and counts, so they have equal length.
    for (size_t i = 0; i < cached.size(); ++i) {
        if (cached[i] == real[i])
            continue;
        size_t index = i;
        std::string what;
        if (index < kRenderStateInfoCount) {
            what = std::string("render state ") + kRenderStates[index].name;
        } else if ((index -= kRenderStateInfoCount) < DeviceStateManager::kStageCount * kTextureStageStateInfoCount) {
            what = "stage " + std::to_string(index / kTextureStageStateInfoCount) + " " +
                   kTextureStageStates[index % kTextureStageStateInfoCount].name;
        } else {
            // Subtracting every stage entry leaves a sampler-relative index, decoded the same way.
            index -= DeviceStateManager::kStageCount * kTextureStageStateInfoCount;
            what = "sampler " + std::to_string(index / kSamplerStateInfoCount) + " " +
                   kSamplerStates[index % kSamplerStateInfoCount].name;
        }
        return testing::AssertionFailure() << what << ": cache " << cached[i] << ", device " << real[i];
    }
    return testing::AssertionSuccess();
}
