// Loads one texture file through one kind of map's LoadTexture on the test display and ends;
// started as a child process by the texture map tests, so a file that crashes or hangs D3DX
// fails its own case instead of the whole suite.
//   TextureLoadChild.exe <folder> <map kind> <file name>
// The map kind is Diffuse, DiffuseAlpha, Light, Alpha or Environment. Reads "<folder>\<file
// name>" and asks for it at 16 x 16 under that name. Logs to "<folder>\<map kind>-<file
// name>.log", whose last line says whether a texture came back.

#include "ChildProcess.h"
#include "TestDevice.h"

#include "Engine/Graphics/EnvironmentMap.h"
#include "Engine/Graphics/TexMap.h"
#include "Engine/Utils/Log.h"

#include <memory>
#include <string>

namespace {

std::unique_ptr<Map> MakeMap(const std::string& kind)
{
    if (kind == "Diffuse")
        return std::make_unique<DiffuseMap>();
    if (kind == "DiffuseAlpha")
        return std::make_unique<DiffuseAlphaMap>();
    if (kind == "Light")
        return std::make_unique<LightMap>();
    if (kind == "Alpha")
        return std::make_unique<AlphaMap>();
    if (kind == "Environment")
        return std::make_unique<EnvironmentMap>();
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    EndProcessOnCrash();
    if (argc < 4)
        return 2;
    const std::string folder = argv[1];
    const std::string kind = argv[2];
    std::unique_ptr<Map> map = MakeMap(kind);
    if (!map || !g_Log.Open((folder + "\\" + kind + "-" + argv[3] + ".log").c_str()))
        return 2;
    CTestDevice device;
    if (!device.IsValid())
        return 3;

    TextureRequest request;
    request.name = argv[3];
    request.width = request.height = 16;
    const std::string bytes = ReadWholeFile(folder + "\\" + request.name);
    const CComHolder<IDirect3DBaseTexture9> texture =
        map->LoadTexture(device.Device(), bytes.data(), uint32_t(bytes.size()), request);
    LogPrint("LoadTexture returned %s\n", texture ? "a texture" : "no texture");
    return 0;
}
