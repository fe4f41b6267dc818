// The preview mode ("/p"): the test's own window stands in for the display settings' preview
// area. Run as the display settings run it, the built module covers the area with its window
// and ends when the area goes. What the screen shows is read in the test's own process, where
// the same preview draws into the test's area: Wine does not show a window's GDI drawing over
// a window of another process to a read of the screen. The picture is compared with the
// module's shipped one decoded here through WIC.
#include "ModuleNames.h"
#include "ModuleTestSupport.h"
#include "PreviewWnd.h"
#include "UiDriver.h"

#include "Engine/Utils/ComHolder.h"

#include <gtest/gtest.h>

#include <wincodec.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>

namespace {

constexpr int kGridColumns = 8, kGridRows = 6;
// Per channel, between two decoders of one JPEG and the stretching of the system's Render.
constexpr double kTolerance = 12.0;

// The preview JPEG in the built module's resources, decoded by WIC (rows from the top).
CScreenPixels DecodeShippedPicture()
{
    CScreenPixels picture;
    HMODULE module = LoadLibraryExA(ModuleProgramPath().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    HRSRC resource = module ? FindResourceA(module, MAKEINTRESOURCEA(kPreviewPicture), kPreviewPictureType) : nullptr;
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    auto* bytes = static_cast<BYTE*>(loaded ? LockResource(loaded) : nullptr);
    const DWORD size = resource ? SizeofResource(module, resource) : 0;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        CComHolder<IWICImagingFactory> factory;
        CComHolder<IWICStream> stream;
        CComHolder<IWICBitmapDecoder> decoder;
        CComHolder<IWICBitmapFrameDecode> frame;
        CComHolder<IWICFormatConverter> converter;
        UINT width = 0, height = 0;
        if (bytes && size &&
            SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                       __uuidof(IWICImagingFactory), reinterpret_cast<void**>(factory.Receive()))) &&
            SUCCEEDED(factory->CreateStream(stream.Receive())) && SUCCEEDED(stream->InitializeFromMemory(bytes, size)) &&
            SUCCEEDED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                       decoder.Receive())) &&
            SUCCEEDED(decoder->GetFrame(0, frame.Receive())) &&
            SUCCEEDED(factory->CreateFormatConverter(converter.Receive())) &&
            SUCCEEDED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone, nullptr,
                                            0.0, WICBitmapPaletteTypeCustom)) &&
            SUCCEEDED(converter->GetSize(&width, &height))) {
            std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
            if (SUCCEEDED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size()), pixels.data()))) {
                picture.width = static_cast<int>(width);
                picture.height = static_cast<int>(height);
                picture.bgrx = std::move(pixels);
            }
        }
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    if (module)
        FreeLibrary(module);
    return picture;
}

CScreenPixels UpsideDown(CScreenPixels picture)
{
    const size_t row = static_cast<size_t>(picture.width) * 4;
    for (int y = 0; y < picture.height / 2; ++y)
        std::swap_ranges(picture.bgrx.begin() + y * row, picture.bgrx.begin() + (y + 1) * row,
                         picture.bgrx.begin() + (picture.height - 1 - y) * row);
    return picture;
}

using Grid = std::vector<std::array<double, 3>>;

// The mean colour of each cell of a coarse grid over an area of the given size, the picture
// stretched over the whole area: each cell averages the part of the picture under it, every
// picture pixel weighted by how much of it the cell covers.
Grid CellMeans(const CScreenPixels& picture, int areaWidth, int areaHeight)
{
    Grid grid;
    if (picture.bgrx.empty())
        return grid;
    const double scaleX = static_cast<double>(picture.width) / areaWidth;
    const double scaleY = static_cast<double>(picture.height) / areaHeight;
    for (int row = 0; row < kGridRows; ++row) {
        const double top = row * areaHeight / kGridRows * scaleY, bottom = (row + 1) * areaHeight / kGridRows * scaleY;
        for (int column = 0; column < kGridColumns; ++column) {
            const double left = column * areaWidth / kGridColumns * scaleX;
            const double right = (column + 1) * areaWidth / kGridColumns * scaleX;
            std::array<double, 3> sum = {};
            double weights = 0;
            for (int y = static_cast<int>(top); y < bottom && y < picture.height; ++y) {
                const double coverY = std::min<double>(y + 1, bottom) - std::max<double>(y, top);
                for (int x = static_cast<int>(left); x < right && x < picture.width; ++x) {
                    const double weight = coverY * (std::min<double>(x + 1, right) - std::max<double>(x, left));
                    const unsigned char* bgrx = &picture.bgrx[(static_cast<size_t>(y) * picture.width + x) * 4];
                    for (int channel = 0; channel < 3; ++channel)
                        sum[channel] += weight * bgrx[channel];
                    weights += weight;
                }
            }
            for (double& channel : sum)
                channel /= weights;
            grid.push_back(sum);
        }
    }
    return grid;
}

double LargestDifference(const Grid& a, const Grid& b)
{
    if (a.size() != b.size())
        return std::numeric_limits<double>::infinity();
    double largest = 0;
    for (size_t cell = 0; cell < a.size(); ++cell)
        for (int channel = 0; channel < 3; ++channel)
            largest = std::max(largest, std::fabs(a[cell][channel] - b[cell][channel]));
    return largest;
}

// The display settings' preview area: a borderless window on a black background, which shows
// wherever the module paints nothing; its own painting leaves its children alone.
HWND MakePreviewArea(int width, int height)
{
    static const bool registered = [] {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        windowClass.lpszClassName = L"LirabellePreviewArea";
        return RegisterClassW(&windowClass) != 0;
    }();
    return registered ? CreateWindowExW(0, L"LirabellePreviewArea", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 40, 30, width, height,
                                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)
                      : nullptr;
}

RECT ClientOnScreen(HWND window)
{
    RECT client = {};
    GetClientRect(window, &client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return client;
}

// The child window the process made in the parent, or null.
HWND ChildOfProcess(HWND parent, DWORD processId)
{
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(child, &owner);
        if (owner == processId)
            return child;
    }
    return nullptr;
}


const std::function<void()>* g_PreviewScript = nullptr;

// Runs inside the preview's message loop once: the script reads and ends the preview.
void CALLBACK RunPreviewScript(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    if (g_PreviewScript)
        (*g_PreviewScript)();
}

} // namespace

// Areas of the shipped picture's own size and of another shape: the preview covers the
// client area exactly and shows the picture upright, stretched to every edge, and its loop
// ends when the area goes.
TEST(PreviewWindow, ShowsTheShippedPictureOverTheWholeArea)
{
    const CScreenPixels shipped = DecodeShippedPicture();
    ASSERT_EQ(shipped.width, 152);
    ASSERT_EQ(shipped.height, 112);
    struct CCase {
        int width, height;
    } cases[] = {{152, 112}, {300, 200}};
    for (const CCase& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        const Grid expected = CellMeans(shipped, c.width, c.height);
        ASSERT_GT(LargestDifference(expected, CellMeans(UpsideDown(shipped), c.width, c.height)), 4 * kTolerance)
            << "the picture must tell upright from upside down";
        ASSERT_TRUE(ModuleTestDesktop().Run([&] {
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            HWND area = MakePreviewArea(c.width, c.height);
            ASSERT_NE(area, nullptr);
            double difference = -1;
            bool covered = false;
            const std::function<void()> script = [&] {
                HWND preview = GetWindow(area, GW_CHILD);
                const RECT client = ClientOnScreen(area);
                RECT rect = {};
                covered = preview && IsWindowVisible(preview) && GetWindowRect(preview, &rect) && EqualRect(&rect, &client);
                WaitFor([&] {
                    difference = LargestDifference(CellMeans(ReadScreen(client), c.width, c.height), expected);
                    return difference <= kTolerance;
                });
                SaveWindowPicture(area, ProgramFolder() + "Preview-" + size + ".png");
                DestroyWindow(area);
            };
            g_PreviewScript = &script;
            SetTimer(nullptr, 0, 10, RunPreviewScript);
            RunPreview(area);
            g_PreviewScript = nullptr;
            CoUninitialize();
            EXPECT_TRUE(covered);
            EXPECT_LE(difference, kTolerance);
            EXPECT_FALSE(IsWindow(area));
        }));
    }
}

// Run as the display settings run it: the built module's window covers the area exactly, and
// the module ends with exit code 0 when the area goes.
TEST(PreviewWindow, TheModuleCoversTheAreaUntilItGoes)
{
    struct CCase {
        int width, height;
    } cases[] = {{152, 112}, {300, 200}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ASSERT_TRUE(ModuleTestDesktop().Run([&] {
            HWND area = MakePreviewArea(c.width, c.height);
            ASSERT_NE(area, nullptr);
            CChildProcess module(ModuleProgramPath(), "/p " + HandleNumber(area), InTestDesktop());
            HWND preview = nullptr;
            // Shown once its creation has ended.
            ASSERT_TRUE(WaitFor(
                [&] { return (preview = ChildOfProcess(area, module.Id())) != nullptr && IsWindowVisible(preview); },
                30000, module.Handle()));
            const RECT client = ClientOnScreen(area);
            RECT covered = {};
            GetWindowRect(preview, &covered);
            EXPECT_TRUE(EqualRect(&covered, &client));
            EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(preview, GWL_STYLE)), static_cast<DWORD>(WS_CHILD | WS_VISIBLE));
            EXPECT_TRUE(module.Running());
            DestroyWindow(area);
            EXPECT_EQ(module.Wait(), 0u);
        }));
    }
}
