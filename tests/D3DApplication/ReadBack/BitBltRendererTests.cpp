// The GDI renderer finds the icon list of the shell stand-in (in a process of its own, as the
// shell's would be) and refuses cleanly without it; its frame bitmap holds the frames as they
// come: 32 bits a pixel, top row first.
#include "DesktopStandIns.h"
#include "TestFiles.h"

#include "Engine/Wallpaper/RenderToDesktop.h"

#include <gtest/gtest.h>

#include <vector>

TEST(BitBltRenderer, RefusesWithoutTheShell)
{
    ASSERT_EQ(FindWindowA("Progman", nullptr), nullptr) << "Wine makes no shell windows";
    BitBltRenderer renderer;
    EXPECT_EQ(renderer.Init(64, 32), E_FAIL);
    EXPECT_FALSE(renderer.IsInitialised());
    EXPECT_EQ(renderer.GetListWindow(), nullptr);
    const uint32_t pixel = 0;
    EXPECT_EQ(renderer.Render(&pixel), E_FAIL);
}

TEST(BitBltRenderer, DrawsOverTheShellsIconList)
{
    CTempFolder folder("bitblt-renderer");
    CShellStandIn shell(folder.Path());
    ASSERT_TRUE(shell.Ready()) << shell.Problem();
    HWND view = FindWindowExA(shell.Progman(), nullptr, "SHELLDLL_DefView", nullptr);
    HWND list = FindWindowExA(view, nullptr, "SysListView32", nullptr);
    ASSERT_NE(list, nullptr);

    BitBltRenderer tooLarge;
    EXPECT_EQ(tooLarge.Init(4096, 4096), E_FAIL) << "a frame larger than the list";
    EXPECT_EQ(tooLarge.GetFrameBitmap(), nullptr);

    const UINT width = 5, height = 3;
    BitBltRenderer renderer;
    ASSERT_EQ(renderer.Init(width, height), S_OK);
    EXPECT_TRUE(renderer.IsInitialised());
    EXPECT_EQ(renderer.GetListWindow(), list);

    std::vector<uint32_t> frame(width * height);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = 0x010203u * uint32_t(i + 1);
    EXPECT_EQ(renderer.Render(frame.data()), S_OK);
    DIBSECTION section = {};
    ASSERT_EQ(GetObjectA(renderer.GetFrameBitmap(), sizeof(section), &section), int(sizeof(section)));
    EXPECT_EQ(section.dsBmih.biBitCount, 32) << "the frame's own format, nothing converted";
    // The picture as a top-down 32-bit reader sees it: the frame, top row first.
    BITMAPINFO topDown = {};
    topDown.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    topDown.bmiHeader.biWidth = LONG(width);
    topDown.bmiHeader.biHeight = -LONG(height);
    topDown.bmiHeader.biPlanes = 1;
    topDown.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> seen(frame.size());
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDIBits(screen, renderer.GetFrameBitmap(), 0, height, seen.data(), &topDown, DIB_RGB_COLORS),
              int(height));
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(seen, frame);

    renderer.Release();
    EXPECT_FALSE(renderer.IsInitialised());
    EXPECT_EQ(renderer.GetFrameBitmap(), nullptr);
}
