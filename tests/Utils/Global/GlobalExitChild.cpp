// Builds the process-wide services the way the renderer does and ends (ExitChild.h).
//   GlobalExitChild.exe <log path> <mode>
// mode "untouched" builds nothing, "no-clean-up" builds everything and returns from main
// without the final clean-up, "clean-up" runs the final clean-up first. The log's last line
// is "Leaving the program". An object built before the main log reports, from its exit action,
// how it found the log.

#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Utils/FastSqrt.h"
#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Utils/StringCatalogue.h"
#include "ChildProcess.h"
#include "ExitChild.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

LIRABELLE_GLOBAL(kGlobalRowStringCatalogue) StringCatalogue g_Catalogue("", kRendererCatalogueResource);

// Its reporter is built before the main log, so ends after it: whatever it prints then must
// stay harmless.
void ReportHowTheLogEnded()
{
    bool printed = LogPrint("Printed after the log's exit action\n");
    bool kept = g_Log.GetText().find("Leaving the program") != std::string::npos;
    ExitChild::Report("file %s, print %s, text %s\n", g_Log.IsFileOpen() ? "open" : "closed",
                      printed ? "accepted" : "refused", kept ? "kept" : "lost");
}
LIRABELLE_GLOBAL(kGlobalRowStringCatalogue) ExitChild::CExitReporter g_LateReporter(ReportHowTheLogEnded);

// Device objects held where the renderer holds its on-screen texts: they end after the device
// state manager, the shared font and the buffer pools.
struct CScreenObjects {
    std::unique_ptr<BitmapFont> font;
    std::unique_ptr<CRenderToTexture> target;
    CManagedTexture* texture = nullptr;
    std::shared_ptr<CVertexManagedBuffer> vertices;
    std::shared_ptr<CIndexManagedBuffer> indices;

    ~CScreenObjects() { Clear(); }

    void Clear()
    {
        font.reset();
        target.reset();
        if (texture)
            texture->Release();
        texture = nullptr;
        vertices.reset();
        indices.reset();
    }
};
LIRABELLE_GLOBAL(kGlobalRowScreenMessages) CScreenObjects g_ScreenObjects;

// Built after every row: sees what static set-up left behind.
class CSetUpProbe {
public:
    CSetUpProbe()
        : m_CatalogueReady(g_Catalogue.GetLanguageTag() == "en"),
          m_SqrtReady(FastSqrt(4.0f) == 2.0f),
          m_LogReady(LogPrint("static set-up\n") && !g_Log.GetText().empty()),
          m_HoldersEmpty(!Storage::CMainStorage::PeekInstance() && !DeviceStateManager::GetExistingInstance() &&
                         !CVertexBufferManager::GetExistingInstance() && !CResourceManager::GetExistingInstance())
    {
    }

    void Report() const
    {
        LogPrint("Set-up probe: catalogue %s, square roots %s, log %s, holders %s\n",
                 m_CatalogueReady ? "ready" : "missing", m_SqrtReady ? "ready" : "missing",
                 m_LogReady ? "ready" : "missing", m_HoldersEmpty ? "empty" : "filled");
    }

private:
    bool m_CatalogueReady, m_SqrtReady, m_LogReady, m_HoldersEmpty;
};
LIRABELLE_GLOBAL(kGlobalRowCount + 1) CSetUpProbe g_SetUpProbe;

// The tangent-cache folder is a first-use local static that joins the front of the chain.
Storage::CDiskStorage& TangentFolder()
{
    static Storage::CDiskStorage folder;
    return folder;
}

void BuildStorage(const std::string& folder)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::GetInstance();
    TangentFolder().SetPath(folder);
    storage->AddStorage(&TangentFolder(), true);
    Storage::IStorageFile* file = storage->Open("GlobalExitChild.exe");
    LogPrint("Storage: %s\n", file ? "opened a file through the tangent folder" : "found nothing");
}

template <class Pooled>
bool FillPooled(const std::shared_ptr<Pooled>& buffer)
{
    std::memset(buffer->GetData(true), 0x11, buffer->GetSize());
    return buffer->GetBuffer() != nullptr;
}

void BuildDeviceServices(CTestDevice& device)
{
    g_ScreenObjects.vertices = CVertexBufferManager::GetInstance()->CreateManagedBuffer(
        4 * 24, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "exit child");
    g_ScreenObjects.indices = CIndexBufferManager::GetInstance()->CreateManagedBuffer(
        6 * 2, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "exit child");
    bool buffers = FillPooled(g_ScreenObjects.vertices) && FillPooled(g_ScreenObjects.indices);

    g_ScreenObjects.target = std::make_unique<CRenderToTexture>();
    CRenderTargetOptions options;
    options.ownDepthSurface = true;
    bool target = SUCCEEDED(g_ScreenObjects.target->Init(device.Device(), 64, 64, options)) &&
                  SUCCEEDED(g_ScreenObjects.target->BeginRender()) && SUCCEEDED(g_ScreenObjects.target->EndRender());

    g_ScreenObjects.texture = new CManagedTexture(32, 32);
    g_ScreenObjects.texture->AddRef();
    bool texture = g_ScreenObjects.texture->GetTexture() != nullptr;

    LogPrint("Device services: buffers %s, render target %s, managed texture %s\n", buffers ? "uploaded" : "FAILED",
             target ? "rendered" : "FAILED", texture ? "made" : "FAILED");
}

// Text through a font of the screen objects and through the shared font, and a
// rectangle through the shared rectangle buffers (first-use statics).
void DrawTexts(CTestDevice& device)
{
    const float white[4] = {1, 1, 1, 1};
    g_ScreenObjects.font = std::make_unique<BitmapFont>();
    bool loaded = g_ScreenObjects.font->LoadFromResource("NEWFONT.FNT");
    BitmapFont* shared = BitmapFont::GetShared();
    if (!shared->GetTexture())
        shared->LoadFromResource("NEWFONT.FNT");

    device.Device()->BeginScene();
    g_ScreenObjects.font->GetText().AddText("on-screen text", 4, 4, white, 1);
    g_ScreenObjects.font->GetText().Draw();
    shared->GetText().AddText("object information", 4, 40, white, 1);
    shared->GetText().Draw();
    Font::DrawRect(nullptr, 0, 80, 32, 96, 0.5f, 0.5f, 0.5f, 1);
    device.Device()->EndScene();
    bool drawn = g_ScreenObjects.font->GetText().IsBuilt() && shared->GetText().IsBuilt();
    LogPrint("Texts: font %s, text %s\n", loaded ? "loaded" : "FAILED", drawn ? "drawn" : "FAILED");
}

// What the application does before it returns: the pools go first, while the device state
// manager is alive, then every device object, then the device.
void ReleaseServices(std::unique_ptr<CTestDevice> device)
{
    LogPrint("Releasing managers\n");
    CVertexBufferManager::DestroyInstance();
    CIndexBufferManager::DestroyInstance();
    g_ScreenObjects.Clear();
    Storage::CMainStorage::GetInstance()->RemoveStorage(&TangentFolder());
    DeviceStateManager::GetInstance()->SetDevice(nullptr);
    device.reset();
}

} // namespace

int main(int argc, char** argv)
{
    if (!ExitChild::StartOnLog(argc, argv, 2))
        return ExitChild::kBadArguments;
    const std::string mode = argv[2];
    g_SetUpProbe.Report();

    if (mode != "untouched") {
        BuildStorage(ProgramFolder());
        // Without the final clean-up the device stays alive to the end, as in a program that
        // leaves from the middle of its run.
        std::unique_ptr<CTestDevice> device(ExitChild::StartDevice());
        if (!device)
            return ExitChild::kNoDevice;
        BuildDeviceServices(*device);
        DrawTexts(*device);
        if (mode == "clean-up")
            ReleaseServices(std::move(device));
        else
            device.release();
    }
    return ExitChild::Leave();
}
