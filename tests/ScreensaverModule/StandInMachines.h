#pragma once
// The machines the stand-in d3d9.dll shows the built module, by the name in the environment
// variable LIRABELLE_D3D9_MACHINE. The tests that start the module read the same tables for
// their expectations.

#include "TableDirect3D.h"

#include <string>

constexpr const char* kStandInMachineVariable = "LIRABELLE_D3D9_MACHINE";

// Two adapters that form one group, each offering 1024 x 768, 800 x 600 and 640 x 480.
constexpr const char* kGroupedPair = "grouped-pair";
// Adapter 0 offers nothing of 640 x 480 or more and is skipped; adapters 1 and 2 are used.
constexpr const char* kFirstSkipped = "first-skipped";
// One adapter by another vendor with pixel shader 1.4: not capable.
constexpr const char* kNotCapable = "not-capable";
// No Direct3D at all: Direct3DCreate9 answers null.
constexpr const char* kNoDirect3D = "no-direct3d";

inline std::vector<CTableAdapter> StandInMachine(const std::string& name)
{
    const D3DDISPLAYMODE desktop = Mode(1024, 768);
    const std::vector<D3DDISPLAYMODE> modes = {Mode(640, 480), Mode(800, 600), Mode(1024, 768)};
    if (name == kGroupedPair) {
        std::vector<CTableAdapter> adapters = {CapableAdapter("Grouped head A", desktop, modes),
                                               CapableAdapter("Grouped head B", desktop, modes)};
        for (UINT i = 0; i < adapters.size(); ++i) {
            adapters[i].caps.NumberOfAdaptersInGroup = i == 0 ? 2 : 0;
            adapters[i].caps.AdapterOrdinalInGroup = i;
            adapters[i].caps.MasterAdapterOrdinal = 0;
        }
        return adapters;
    }
    if (name == kFirstSkipped) {
        return {CapableAdapter("Too small", Mode(640, 400), {Mode(640, 400), Mode(320, 240)}),
                CapableAdapter("Second", Mode(1280, 1024), {Mode(1024, 768), Mode(1280, 1024)}),
                CapableAdapter("Third", Mode(1024, 768), {Mode(800, 600), Mode(1024, 768), Mode(640, 480)})};
    }
    if (name == kNotCapable) {
        CTableAdapter adapter = CapableAdapter("Not capable", desktop, modes);
        adapter.identifier.VendorId = 0x8086;
        adapter.caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
        return {adapter};
    }
    return {};
}
