// Screenshot names in a scratch folder, and real JPEG shots of what a device showed.
#include "Engine/Graphics/Screenshot.h"
#include "TestDevice.h"

#include <d3dx9.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A fresh folder under the temporary folder, removed with its files afterwards.
class CScratchFolder {
public:
    // The path ends in a backslash, so file names can be appended to it directly. A folder of that
    // name that already exists is used as it is.
    explicit CScratchFolder(const std::string& name)
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        m_Path = std::string(temp) + name + "\\";
        CreateDirectoryA(m_Path.c_str(), nullptr);
    }
    // Only files recorded by Touch or Adopt are deleted. RemoveDirectoryA removes only an empty
    // folder, so any other file left in it keeps the folder.
    ~CScratchFolder()
    {
        for (const std::string& file : m_Files)
            DeleteFileA(file.c_str());
        RemoveDirectoryA(m_Path.c_str());
    }
    const std::string& Path() const { return m_Path; }
    // The path is recorded before the file is created, so the destructor deletes it even if fopen
    // fails. The file stays empty because only its name matters.
    void Touch(const std::string& name)
    {
        m_Files.push_back(m_Path + name);
        FILE* file = std::fopen(m_Files.back().c_str(), "wb");
        if (file)
            std::fclose(file);
    }
    // Records a file made elsewhere for deletion by the destructor. It may lie outside this
    // folder, as the default-name test's shot does.
    void Adopt(const std::string& path) { m_Files.push_back(path); }

private:
    std::string m_Path;
    std::vector<std::string> m_Files;
};

// ("Lirabelle", 7) gives "Lirabelle Screenshot 07.jpg". %02i pads to two digits, but wider numbers
// print in full: 100 gives "Lirabelle Screenshot 100.jpg".
std::string NumberedName(const std::string& prefix, int number)
{
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), " Screenshot %02i.jpg", number);
    return prefix + suffix;
}

// Release returns the count left after it, which equals the count before the AddRef.
ULONG ReferenceCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

} // namespace

// The expected number is the lowest one not taken, so {2, 3} gives 1 and {1, 3} gives 2. With 1 to
// 999 all present, 999 is expected.
TEST(ScreenshotNames, TheFirstGapWins)
{
    struct CCase {
        const char* folder;
        std::vector<int> existing;
        int expected;
    };
    const CCase cases[] = {
        {"shots empty", {}, 1},
        {"shots 1 2", {1, 2}, 3},
        {"shots gap", {2, 3}, 1},
        {"shots 1 3", {1, 3}, 2},
        {"shots ninety-nine", [] { std::vector<int> v; for (int i = 1; i <= 99; ++i) v.push_back(i); return v; }(), 100},
        {"shots full", [] { std::vector<int> v; for (int i = 1; i <= 999; ++i) v.push_back(i); return v; }(), 999},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.folder);
        // Each case has its own folder name, and the folder is destroyed at the end of each pass.
        // No case sees another's files.
        CScratchFolder folder(c.folder);
        for (int number : c.existing)
            folder.Touch(NumberedName("Lirabelle", number));
        EXPECT_EQ(MakeScreenshotNameInFolder(folder.Path(), "Lirabelle"),
                  folder.Path() + NumberedName("Lirabelle", c.expected));
    }
}

// The prefix and the folder both hold % sequences. The expected name keeps them literally, and
// number 01 is taken, so 02 follows.
TEST(ScreenshotNames, PercentSignsStayAsTheyAre)
{
    CScratchFolder folder("shots 100%d");
    folder.Touch("50%s%d Screenshot 01.jpg");
    EXPECT_EQ(MakeScreenshotNameInFolder(folder.Path(), "50%s%d"), folder.Path() + "50%s%d Screenshot 02.jpg");
}

// Expects number 01, so the user's Pictures folder must hold no "NameCheck Screenshot 01.jpg".
TEST(ScreenshotNames, DefaultFolderIsMyPictures)
{
    char pictures[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, pictures, CSIDL_MYPICTURES, FALSE));
    std::string path;
    MakeScreenshotName(path, "NameCheck");
    EXPECT_EQ(path, std::string(pictures) + "\\NameCheck Screenshot 01.jpg");
}

namespace {

// A shown, topmost test window whose device presents one colour.
class ShownDevice : public testing::Test {
protected:
    // The window is made topmost at a fixed place so that the screen pixel at its client centre is
    // the device's own output. Release's return value is the Direct3D object's count before the
    // AddRef; the tests compare against it later.
    void SetUp() override
    {
        ASSERT_TRUE(m_Device.IsValid());
        SetWindowPos(m_Device.Window(), HWND_TOPMOST, 100, 80, 320, 240, SWP_SHOWWINDOW);
        ASSERT_TRUE(m_Device.Direct3D()->AddRef());
        m_Direct3DReferences = m_Device.Direct3D()->Release();
    }

    // Presents the colour and waits until the screen shows it: the display takes the frame
    // some time after Present returns, longer on a loaded machine.
    void Show(D3DCOLOR colour)
    {
        IDirect3DDevice9* device = m_Device.Device();
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const POINT centre = ClientCentre();
        // Polls up to 3000 times, 10 ms apart, pumping messages between reads so the window can
        // paint.
        for (int wait = 0;; ++wait) {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&message);
            HDC screen = GetDC(nullptr);
            const COLORREF shown = GetPixel(screen, centre.x, centre.y);
            ReleaseDC(nullptr, screen);
            // D3DCOLOR is 0xAARRGGBB while COLORREF is 0x00BBGGRR, so the channels are split out.
            // For example, 0x20A0E0 becomes RGB(0x20, 0xA0, 0xE0).
            if (shown == RGB(colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF))
                return;
            ASSERT_LT(wait, 3000) << "the screen never showed the presented colour";
            Sleep(10);
        }
    }

    POINT ClientCentre()
    {
        RECT client;
        GetClientRect(m_Device.Window(), &client);
        // The client rectangle starts at 0,0. It is converted to screen coordinates because the
        // shot covers the whole display.
        POINT centre = {client.right / 2, client.bottom / 2};
        ClientToScreen(m_Device.Window(), &centre);
        return centre;
    }

    // The shot's pixel at the centre of the window's client area.
    uint32_t PixelAtClientCentre(const std::string& path)
    {
        const POINT centre = ClientCentre();
        IDirect3DTexture9* picture = nullptr;
        D3DXIMAGE_INFO info;
        // D3DX_DEFAULT_NONPOW2 and no filtering keep the shot at its own size, so screen
        // coordinates index it directly. A failed load returns 0xDEADBEEF, which no expected
        // colour matches.
        if (FAILED(D3DXCreateTextureFromFileExA(m_Device.Device(), path.c_str(), D3DX_DEFAULT_NONPOW2,
                                                D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, &info, nullptr, &picture)))
            return 0xDEADBEEF;
        D3DDISPLAYMODE mode;
        m_Device.Direct3D()->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
        EXPECT_EQ(info.Width, mode.Width);
        EXPECT_EQ(info.Height, mode.Height);
        D3DLOCKED_RECT locked;
        uint32_t pixel = 0;
        if (SUCCEEDED(picture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
            // Rows are Pitch bytes apart, so the byte offset is y * Pitch, then the x-th 32-bit
            // pixel in that row.
            pixel = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                      centre.y * locked.Pitch)[centre.x];
            picture->UnlockRect(0);
        }
        picture->Release();
        return pixel & 0x00FFFFFF;
    }

    ULONG Direct3DReferences() { return ReferenceCount(m_Device.Direct3D()); }

    CTestDevice m_Device{320, 240};
    ULONG m_Direct3DReferences = 0;
};

void ExpectNearColour(uint32_t actual, uint32_t expected)
{
    // Blue, green and red are each compared within 12, which allows for JPEG loss.
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int((actual >> shift) & 0xFF), int((expected >> shift) & 0xFF), 12)
            << std::hex << "actual 0x" << actual << ", expected 0x" << expected;
}

} // namespace

TEST_F(ShownDevice, ShotHoldsThePresentedColour)
{
    CScratchFolder folder("shots jpeg");
    const std::string path = folder.Path() + "shown.jpg";
    folder.Adopt(path);
    // Two contrasting colours mean a shot of a stale frame fails the second pass.
    for (D3DCOLOR colour : {D3DCOLOR_XRGB(0x20, 0xA0, 0xE0), D3DCOLOR_XRGB(0xF0, 0x40, 0x10)}) {
        Show(colour);
        // With a path given, the name argument is not used. A result of 0 means success.
        EXPECT_EQ(Screenshot(D3DADAPTER_DEFAULT, false, m_Device.Device(), "unused", path.c_str()), 0);
        ExpectNearColour(PixelAtClientCentre(path), colour & 0x00FFFFFF);
    }
    EXPECT_EQ(Direct3DReferences(), m_Direct3DReferences);
}

TEST_F(ShownDevice, WithoutPathTheShotGoesToTheNextFreeName)
{
    Show(D3DCOLOR_XRGB(0, 0x80, 0));
    std::string expected;
    // The expected name is taken before the shot. After the shot, the next name must differ, which
    // shows the written file now holds that number.
    MakeScreenshotName(expected, "ShotDefault");
    EXPECT_EQ(Screenshot(D3DADAPTER_DEFAULT, false, m_Device.Device(), "ShotDefault", nullptr), 0);
    // Made only to delete the shot through Adopt.
    CScratchFolder cleanup("shots default");
    cleanup.Adopt(expected);
    EXPECT_NE(GetFileAttributesA(expected.c_str()), INVALID_FILE_ATTRIBUTES) << expected;
    std::string next;
    MakeScreenshotName(next, "ShotDefault");
    EXPECT_NE(next, expected);
}

// A null device throws invalid_argument, and a file that cannot be created throws runtime_error
// naming the path. In both cases the Direct3D count must end where SetUp found it.
TEST_F(ShownDevice, FailuresThrowTheirMessagesAndReleaseTheDirect3DObject)
{
    try {
        Screenshot(0, false, nullptr, "x", "C:\\unused.jpg");
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");
    }

    const std::string path = "C:\\no such folder\\shot.jpg";
    try {
        Screenshot(0, false, m_Device.Device(), "x", path.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Function \"Screenshot\": The file \"" + path + "\" could not be created.");
    }
    EXPECT_EQ(Direct3DReferences(), m_Direct3DReferences);
}
