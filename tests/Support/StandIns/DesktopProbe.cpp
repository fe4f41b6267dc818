// Writes the desktop as a new process sees it into the file named on the command line:
// whether "WallpaperStyle" exists, its text, the desktop picture and the background colour,
// one per line.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    char style[MAX_PATH] = {};
    DWORD size = sizeof(style) - 1;
    const bool hasStyle = RegGetValueA(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallpaperStyle", RRF_RT_REG_SZ,
                                       nullptr, style, &size) == ERROR_SUCCESS;
    char wallpaper[MAX_PATH] = {};
    SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, wallpaper, 0);
    FILE* file = std::fopen(argv[1], "wb");
    if (!file)
        return 1;
    std::fprintf(file, "%d\n%s\n%s\n%06lx\n", hasStyle ? 1 : 0, hasStyle ? style : "", wallpaper,
                 static_cast<unsigned long>(GetSysColor(COLOR_BACKGROUND)));
    std::fclose(file);
    return 0;
}
