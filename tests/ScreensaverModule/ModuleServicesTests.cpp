// What the module sets up for itself: COM in a single-threaded apartment from which WMI
// answers, libraries from the system folder only, its texts in every language and its error box.
#include "ModuleEntry.h"
#include "ModuleTestSupport.h"
#include "ModuleTexts.h"
#include "ChildProcess.h"
#include "UiDriver.h"

#include "Engine/Utils/ComHolder.h"
#include "Engine/Utils/StringCatalogue.h"
#include "Engine/Utils/SystemLibraries.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <wbemidl.h>

#include <thread>
#include <vector>

// Runs on its own thread, so the apartment InitializeComSecurity leaves is checked on a thread
// with no earlier COM state, and the final CoUninitialize touches only that thread.
TEST(ModuleServices, ComIsApartmentThreadedAndWmiAnswers)
{
    std::thread([] {
        InitializeComSecurity();
        APTTYPE type;
        APTTYPEQUALIFIER qualifier;
        // CoGetApartmentType succeeds only on a thread where COM is initialized; either
        // single-threaded kind passes, MAINSTA being what the first STA of the process reports.
        ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
        EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA);

        CComHolder<IWbemLocator> locator;
        // Connecting to ROOT\\CIMV2 and querying video controllers shows that WMI actually answers
        // from this apartment.
        ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<void**>(locator.Receive())),
                  S_OK);
        CComHolder<IWbemServices> services;
        BSTR space = SysAllocString(L"ROOT\\CIMV2");
        EXPECT_EQ(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                         services.Receive()),
                  S_OK);
        SysFreeString(space);
        ASSERT_TRUE(services);
        BSTR language = SysAllocString(L"WQL");
        BSTR query = SysAllocString(L"SELECT Name FROM Win32_VideoController");
        CComHolder<IEnumWbemClassObject> results;
        EXPECT_EQ(services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY, nullptr, results.Receive()), S_OK);
        SysFreeString(query);
        SysFreeString(language);
        ASSERT_TRUE(results);
        CComHolder<IWbemClassObject> controller;
        ULONG count = 0;
        // WBEM_INFINITE waits as long as it takes for one object; a count of 1 means at least one
        // controller came back.
        EXPECT_EQ(results->Next(WBEM_INFINITE, 1, controller.Receive(), &count), S_OK);
        EXPECT_EQ(count, 1u);
        // Every interface is released before CoUninitialize, since COM pointers must not be
        // released after their apartment is torn down.
        controller.Reset();
        results.Reset();
        services.Reset();
        locator.Reset();
        CoUninitialize();
    }).join();
}

TEST(ModuleServices, SystemLibrariesComeFromTheSystemFolder)
{
    HMODULE mpr = LoadSystemFolderLibrary("MPR.DLL");
    ASSERT_NE(mpr, nullptr);
    char path[MAX_PATH], system[MAX_PATH];
    GetModuleFileNameA(mpr, path, sizeof path);
    GetSystemDirectoryA(system, sizeof system);
    // Only the first strlen(system) characters are compared, case ignored, so any file under the
    // system folder passes.
    EXPECT_EQ(_strnicmp(path, system, strlen(system)), 0) << path;
    EXPECT_NE(GetProcAddress(mpr, "PwdChangePasswordA"), nullptr);
    FreeLibrary(mpr);
    // Only the system folder is looked in: a library beside the program is not found.
    EXPECT_EQ(LoadSystemFolderLibrary("StandInRenderer.exe"), nullptr);
}

TEST(ModuleServices, RunModeTextsInEveryLanguage)
{
    StringCatalogue& catalogue = ModuleCatalogue();
    // The catalogue is shared by reference, so English must be in force when this test starts, and
    // it is restored at the end for later tests.
    EXPECT_EQ(catalogue.GetLanguageTag(), "en");
    const char* texts[] = {
        "Error!",
        "Can't find the main file! Please reinstall screensaver.",
        "Can't start the screensaver! Error code: %u. Please try to restart your computer.",
    };
    for (const char* language : {"en", "de", "fr", "ru"}) {
        ASSERT_TRUE(catalogue.SelectLanguage(language));
        for (const char* text : texts) {
            std::string translation;
            EXPECT_TRUE(catalogue.TryTranslate(text, translation)) << language << ": " << text;
        }
    }
    catalogue.SelectLanguage("en");
    // TranslateWide follows the selected language: back in English, kError reads as the source
    // text.
    EXPECT_EQ(TranslateWide(EModuleText::kError), L"Error!");
}

// The box is a UTF-16 window: a Russian caption reads back as Cyrillic whatever the ANSI page.
namespace {

// Written by AnswerBox inside the modal loop and read after Run returns; reset before each
// language so a box from the previous pass cannot satisfy the checks.
CMessageBoxContent g_ShownBox;

// Runs inside the box's modal loop: reads the box and presses OK.
void CALLBACK AnswerBox(HWND, UINT, UINT_PTR timer, DWORD)
{
    // The 10 ms timer may fire before the box exists; it is killed only once the dialog is found,
    // so the check repeats until then.
    if (HWND box = FindProcessDialog(GetCurrentProcessId())) {
        KillTimer(nullptr, timer);
        g_ShownBox = ReadMessageBox(box);
        PressButton(box, IDOK);
    }
}

} // namespace

TEST(ModuleServices, ErrorBoxTranslatesItsCaption)
{
    StringCatalogue& catalogue = ModuleCatalogue();
    for (const char* language : {"en", "ru"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(catalogue.SelectLanguage(language));
        g_ShownBox = CMessageBoxContent();
        ASSERT_TRUE(ModuleTestDesktop().Run([] {
            // A thread timer (no window) keeps being dispatched by the box's modal loop, which is
            // how AnswerBox runs while ShowErrorBox blocks.
            SetTimer(nullptr, 0, 10, AnswerBox);
            ShowErrorBox(nullptr, L"\u0422\u0435\u043a\u0441\u0442 text");
        }));
        EXPECT_EQ(g_ShownBox.caption, language == std::string("en") ? L"Error!" : L"\u041e\u0448\u0438\u0431\u043a\u0430!");
        EXPECT_EQ(g_ShownBox.text, L"\u0422\u0435\u043a\u0441\u0442 text");
        EXPECT_EQ(g_ShownBox.buttons, std::vector<std::wstring>{L"OK"});
        EXPECT_TRUE(g_ShownBox.stopIcon);
    }
    catalogue.SelectLanguage("en");
}
