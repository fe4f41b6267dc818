// EffectChecker.exe <resources folder> [--channels N] [--values Name=1,2,3]...
// Loads every effect and Lua file of the folder on a Direct3D device and prints each problem;
// the exit code is 0 when there was none, 1 when there were problems, 2 on a usage or device
// error.
#include "EffectChecker.h"
#include "FinishedMarker.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Utils/ComHolder.h"

#include <d3d9.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Prints the usage line and returns exit code 2, so callers can simply return Usage().
int Usage()
{
    std::fprintf(stderr, "usage: EffectChecker <resources folder> [--channels N] [--values Name=1,2,3]...\n");
    return 2;
}

// "Name=1,2,3" into the options; false when it is not of that form.
bool AddValues(const std::string& argument, CEffectCheckOptions& options)
{
    // An equals sign that is first, missing or last leaves no name or no values, so "=1", "Name"
    // and "Name=" are all rejected.
    const size_t equals = argument.find('=');
    if (equals == 0 || equals == std::string::npos || equals + 1 == argument.size())
        return false;
    // Repeated --values arguments for the same name append to one list.
    std::vector<int32_t>& values = options.values[argument.substr(0, equals)];
    // The bound is <= so that a field after a trailing comma is still read. For "A=1," that field
    // is empty and the argument is rejected. For "A=1,2", at runs 2, 4, 6 and stops once past the
    // size of 5.
    for (size_t at = equals + 1; at <= argument.size();) {
        size_t end = argument.find(',', at);
        if (end == std::string::npos)
            end = argument.size();
        const std::string number = argument.substr(at, end - at);
        char* stop = nullptr;
        // Base 0 accepts decimal, 0x hex and leading-zero octal. stop must reach the end of the
        // field, so "1x" is rejected. The long is then narrowed to int32_t.
        const long value = std::strtol(number.c_str(), &stop, 0);
        if (number.empty() || *stop)
            return false;
        values.push_back(int32_t(value));
        // Steps past the comma. After the last field, at becomes size plus one and the loop ends.
        at = end + 1;
    }
    return true;
}

// A small windowed device on a window nobody sees: the checker only creates shaders.
class CCheckDevice {
public:
    // If the window or the Direct3D object is not created, the device stays empty. Get then
    // returns null, which main reports as exit code 2.
    CCheckDevice()
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "LirabelleEffectChecker";
        RegisterClassA(&windowClass);
        m_Window = CreateWindowA(windowClass.lpszClassName, "Effect checker", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64,
                                 nullptr, nullptr, windowClass.hInstance, nullptr);
        m_Direct3D.Reset(Direct3DCreate9(D3D_SDK_VERSION));
        if (!m_Window || !m_Direct3D)
            return;
        D3DPRESENT_PARAMETERS parameters = {};
        parameters.Windowed = TRUE;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.BackBufferFormat = D3DFMT_UNKNOWN;
        parameters.hDeviceWindow = m_Window;
        // The result is not checked here: a failed call leaves m_Device empty, which Get exposes.
        m_Direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_Window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                 &parameters, m_Device.Receive());
    }
    ~CCheckDevice()
    {
        // Releases the device before the Direct3D object that made it, then destroys the window it
        // was bound to.
        m_Device.Reset();
        m_Direct3D.Reset();
        if (m_Window)
            DestroyWindow(m_Window);
    }

    IDirect3DDevice9* Get() const { return m_Device.Get(); }

private:
    HWND m_Window = nullptr;
    CComHolder<IDirect3D9> m_Direct3D;
    CComHolder<IDirect3DDevice9> m_Device;
};

} // namespace

int main(int argc, char** argv)
{
    // Mark is reached only on the normal path. Usage and device errors return before it.
    const CFinishedMarker finished;
    if (argc < 2)
        return Usage();
    CEffectCheckOptions options;
    // argv[1] is always the folder. Each option consumes the next argument, so a flag without one
    // is a usage error.
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--channels" && i + 1 < argc)
            options.textureChannels = std::atoi(argv[++i]);
        else if (argument == "--values" && i + 1 < argc && AddValues(argv[i + 1], options))
            ++i;
        else
            return Usage();
    }

    CCheckDevice device;
    if (!device.Get()) {
        std::fprintf(stderr, "EffectChecker: no Direct3D 9 device\n");
        return 2;
    }
    // The checker loads effects through the shared DeviceStateManager, so the device is set first.
    // It is cleared again before the device is destroyed at the end of main.
    DeviceStateManager::GetInstance()->SetDevice(device.Get());

    CEffectChecker checker(options);
    const bool passed = checker.Check(argv[1]);
    for (const std::string& problem : checker.GetProblems())
        std::printf("%s\n", problem.c_str());
    for (const std::string& skipped : checker.GetSkipped())
        std::printf("%s: not an effect file, left alone\n", skipped.c_str());
    std::printf("Effect check of %s: %d effect file(s), %d expansion(s) of meta effects, %d Lua file(s): %s\n", argv[1],
                checker.GetEffectCount(), checker.GetExpansionCount(), checker.GetLuaFileCount(),
                passed ? "no problems" : (std::to_string(checker.GetProblems().size()) + " problem(s)").c_str());
    DeviceStateManager::GetInstance()->SetDevice(nullptr);
    finished.Mark();
    return passed ? 0 : 1;
}
