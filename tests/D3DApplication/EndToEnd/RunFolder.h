#pragma once
// A run of a program built on the framework in a folder of its own: its shots and log are
// read from there. The renderer writes its log where "LogsRootDir" says: the run points it
// at the folder and puts the value back afterwards.

#include "ChildProcess.h"
#include "TestFiles.h"

#include <d3d9.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A picture's pixels as 0xRRGGBB, row by row from the top.
struct CPicture {
    UINT width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(UINT x, UINT y) const { return pixels[size_t(y) * width + x]; }
};

class CRunFolder {
public:
    explicit CRunFolder(const std::string& name);
    ~CRunFolder();

    std::string Path(const std::string& file = "") const { return m_Folder.Path(file); }
    bool Exists(const std::string& file) const;
    // The log's text without time prefixes.
    std::string Log(const std::string& file = "Lirabelle.log") const;
    // The colour (0xRRGGBB) at the centre of a JPEG shot of the folder; ~0 when unreadable.
    uint32_t ShotCentre(const std::string& file) const;
    // A picture file of the folder (JPEG, BMP); no pixels when unreadable.
    CPicture Picture(const std::string& file) const;

    // Starts a program in the folder, its log going there too, with environment variables of
    // its own, which the programs it starts inherit.
    using CEnvironment = std::vector<std::pair<std::string, std::string>>;
    std::unique_ptr<CChildProcess> Start(const std::string& program, const std::string& arguments,
                                         const CEnvironment& environment = {});
    // The renderer (or a copy of it), and the framework's test program.
    std::unique_ptr<CChildProcess> StartRenderer(const std::string& arguments, const std::string& program = "",
                                                 const CEnvironment& environment = {});
    std::unique_ptr<CChildProcess> StartTestApp(const std::string& arguments);

private:
    CTempFolder m_Folder;
    std::string m_SavedLogsRootDir;
    bool m_HadLogsRootDir = false;
};

// The renderer's settings key (HKLM, 64-bit view).
constexpr const char* kRendererProductKey = "Software\\Quillbyte\\Lirabelle 3D Screensaver";
// Writes a text value of a product's settings key, the renderer's unless named; none deletes
// the value.
void SetProductValue(const char* name, const char* value, const char* key = kRendererProductKey);
// A text value of a product's settings key; empty when there is none.
std::string ProductValue(const char* name, const char* key = kRendererProductKey);

// Channels of two colours differ by at most the tolerance.
bool NearColour(uint32_t a, uint32_t b, int tolerance);
std::string ColourText(uint32_t colour);
