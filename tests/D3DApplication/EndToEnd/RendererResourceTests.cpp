// The built renderer's resources as Windows lists them from the program file: every name the
// program opens at run time is there (what the pack and the tuning file hold is checked where
// those are made).
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>

namespace {

// A resource name as Windows gives it: text upper case, a number as "#<number>".
BOOL CALLBACK AddName(HMODULE, LPCSTR, LPSTR name, LONG_PTR names)
{
    reinterpret_cast<std::set<std::string>*>(names)->insert(
        IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name)) : std::string(name));
    return TRUE;
}

} // namespace

TEST(RendererResources, HoldEveryNameTheProgramOpens)
{
    HMODULE program = LoadLibraryExA((ProgramFolder() + RENDERER_PATH).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(program) << GetLastError();
    struct CCase {
        LPCSTR type;
        std::set<std::string> names;
    };
    const CCase cases[] = {
        {RT_RCDATA,
         {"LIRABELLE.QPK", "ENVIRONMENT.DDS", "SPECULAR.DDS", "SPHERE_ENV.JPG", "SPHERE_SPEC.JPG", "EMPTY.XML",
          "DIFFUSE.XML", "DIFFUSEALPHA.XML", "DIFFUSELIGHT.XML", "DIFFUSEALPHALIGHT.XML",
          "VERTEXREFLECTIONSPECULAR.XML", "VERTEXREFLECTIONREFRACTIONSPECULAR.XML", "OVERLAY.PSH", "NEWFONT.FNT",
          "RUSFONT.FNT", "BUILDHASH", "#103", "#111", "#200"}},
        {"CONTROLFILE", {"#106"}},
        {RT_GROUP_ICON, {"#100"}},
        {RT_DIALOG, {"#199"}}, // the crash report
        {RT_VERSION, {"#1"}},
    };
    for (const CCase& c : cases) {
        std::set<std::string> present;
        EnumResourceNamesA(program, c.type, AddName, reinterpret_cast<LONG_PTR>(&present));
        for (const std::string& name : c.names)
            EXPECT_TRUE(present.count(name)) << name;
    }
    FreeLibrary(program);
}
