#pragma once
// The free-fly cameras' tests: an input of the test's own (keys, cursor, window rectangle,
// mouse totals) and a fixture that runs each test in a folder of its own (the states file is
// written to the current folder) with that input installed and no camera left behind.
#include "SceneGraphTestSupport.h"

#include "Engine/Scene/ControlledCamera.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

constexpr SHORT kPressed = SHORT(0x8000);
constexpr SHORT kToggled = 0x0001;

class CTestInput : public IControlledCameraInput {
public:
    SHORT GetKeyState(int key) override
    {
        const auto found = keys.find(key);
        return found == keys.end() ? 0 : found->second;
    }
    bool GetCursorPos(POINT& point) override
    {
        point = cursor;
        return true;
    }
    void SetCursorPos(int x, int y) override { cursorMoves.push_back({x, y}); }
    void ShowCursor(bool show) override { cursorShown = show; }
    bool GetWindowRect(HWND, RECT& rect) override
    {
        rect = window;
        return true;
    }
    const LONG* PollMouse() override { return totals; }

    void Press(int key) { keys[key] = kPressed; }
    void Release(int key) { keys.erase(key); }

    std::map<int, SHORT> keys;
    POINT cursor = {50, 50};
    RECT window = {0, 0, 100, 100};
    LONG totals[4] = {0, 0, 0, 0};
    std::vector<POINT> cursorMoves;
    bool cursorShown = true;
};

class ControlledCameraTest : public SceneGraphTest {
protected:
    ControlledCameraTest()
        : m_Folder(std::filesystem::temp_directory_path() /
                   ("ControlledCamera-" + std::to_string(GetCurrentProcessId()))),
          m_Previous(std::filesystem::current_path())
    {
        std::filesystem::remove_all(m_Folder);
        std::filesystem::create_directories(m_Folder);
        std::filesystem::current_path(m_Folder);
        CControlledCamera::SetInput(&m_Input);
    }
    ~ControlledCameraTest() override
    {
        CControlledCamera::SetInstance(nullptr);
        CControlledCamera::SetInput(nullptr);
        std::filesystem::current_path(m_Previous);
        std::filesystem::remove_all(m_Folder);
    }

    static std::string ReadBytes(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteBytes(const std::string& file, const std::string& bytes)
    {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static ControlledCameraState Record(const std::string& bytes, int slot)
    {
        ControlledCameraState state;
        std::memcpy(&state, bytes.data() + slot * sizeof(state), sizeof(state));
        return state;
    }

    // A camera with no states file behind it, its states kept out of the folder.
    static std::unique_ptr<CControlledCamera> LooseCamera()
    {
        auto camera = std::make_unique<CControlledCamera>();
        camera->SetSaveStates(false);
        return camera;
    }

    std::filesystem::path m_Folder;
    std::filesystem::path m_Previous;
    CTestInput m_Input;
};
