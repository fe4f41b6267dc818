// GDI bitmaps written as BMP files and read back by Windows.
#include "Engine/Graphics/BitmapFile.h"
#include "StorageTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

uint32_t PatternColour(int x, int y) { return uint32_t(x * 40) << 16 | uint32_t(y * 70) << 8 | uint32_t(x + y * 5); }

// A 32-bit picture of width x height pixels; its rows come back bottom-up from GetDIBits.
HBITMAP MakePattern(int width, int height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    for (int y = 0; bitmap && y < height; ++y)
        for (int x = 0; x < width; ++x)
            static_cast<uint32_t*>(bits)[y * width + x] = PatternColour(x, y);
    return bitmap;
}

// The pixels of a bitmap as top-down 32-bit values without alpha.
std::vector<uint32_t> Pixels(HBITMAP bitmap, int width, int height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> pixels(size_t(width) * height);
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, bitmap, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    for (uint32_t& pixel : pixels)
        pixel &= 0xFFFFFF;
    return pixels;
}

// An odd width makes every 24-bit row end in padding: a writer that forgets it shears the picture.
TEST(BitmapFiles, WindowsReadsBackEveryPixel)
{
    CTestFolder folder("bitmap_files");
    const std::string path = folder.Path() + "\\pattern.bmp";
    const int width = 5, height = 3;
    HBITMAP bitmap = MakePattern(width, height);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(SaveBitmapFile(bitmap, path.c_str()), S_OK);
    EXPECT_EQ(std::filesystem::file_size(path), 14u + 40u + 16u * 3u);

    HBITMAP loaded = static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0,
                                                     LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Pixels(loaded, width, height), Pixels(bitmap, width, height));
    DeleteObject(loaded);

    EXPECT_EQ(SaveBitmapFile(nullptr, path.c_str()), E_INVALIDARG);
    EXPECT_TRUE(FAILED(SaveBitmapFile(bitmap, (folder.Path() + "\\no folder\\pattern.bmp").c_str())));
    DeleteObject(bitmap);
}

} // namespace
