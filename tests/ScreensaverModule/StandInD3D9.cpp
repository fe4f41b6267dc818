// A d3d9.dll placed beside the built module (loaded with WINEDLLOVERRIDES="d3d9=n"): its
// Direct3D object shows the machine LIRABELLE_D3D9_MACHINE names, and "no-direct3d" none.
#include "StandInMachines.h"

extern "C" __declspec(dllexport) IDirect3D9* WINAPI Direct3DCreate9(UINT)
{
    char name[64] = {};
    GetEnvironmentVariableA(kStandInMachineVariable, name, sizeof name);
    if (std::string(name) == kNoDirect3D)
        return nullptr;
    return new CTableDirect3D(StandInMachine(name));
}
