#pragma once
// CControlledCamera: the developer's free-fly camera, moved with the keyboard and the mouse
// and driven by a 20 ms thread timer, with ten camera states saved on the digit keys and kept
// in "ControlledCameraStates.bin" from one run to the next.
//
// The camera works in a Y-up frame: its position and orientation are kept with Y up and turned
// into the scene's Z-up frame (Y and Z exchanged) when the view and world matrices are built.
//
// Ownership: at most one controlled camera exists, a process-wide singleton destroyed at exit
// (writing the states file); it is never part of a scene's object tree, only applied as its
// current camera. The orbiting variant (RoundControlledCamera.h) has a singleton and a states
// file of its own. The input it reads comes through an IControlledCameraInput, the system's
// own (keys, cursor, window rectangle and the DirectInput mouse) unless a test installs
// another. Nothing here holds a device resource. Main thread only: the timer's callback runs
// inside the message loop.

#include "Engine/Scene/Camera.h"

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class MouseDevice;

// One saved state as the states file holds it (little-endian, 128 bytes).
struct ControlledCameraState {
    float position[3];
    float sphereCentre[3];
    float lookAxis[3];
    float orientation[16];
    uint32_t reserved[2];
    uint8_t valid;
    uint8_t padding[3];
    float farDistance;
    float nearDistance;
    float fov;
    float roll;
};
static_assert(sizeof(ControlledCameraState) == 128, "a saved camera state is 128 bytes");
static_assert(offsetof(ControlledCameraState, sphereCentre) == 12 && offsetof(ControlledCameraState, lookAxis) == 24 &&
                  offsetof(ControlledCameraState, valid) == 108 && offsetof(ControlledCameraState, roll) == 124,
              "the states file's record layout");

constexpr int kControlledCameraStateCount = 10;
constexpr char kControlledCameraStatesFile[] = "ControlledCameraStates.bin";

// What the camera reads of the keyboard, the cursor and the mouse each tick.
class IControlledCameraInput {
public:
    virtual ~IControlledCameraInput() = default;
    // GetKeyState's answer: a top bit set while pressed, the low bit toggled.
    virtual SHORT GetKeyState(int virtualKey) = 0;
    virtual bool GetCursorPos(POINT& point) = 0;
    virtual void SetCursorPos(int x, int y) = 0;
    virtual void ShowCursor(bool show) = 0;
    virtual bool GetWindowRect(HWND window, RECT& rect) = 0;
    // Reads the mouse and answers the running totals of its X, Y and wheel movement (and a
    // fourth value that stays 0).
    virtual const LONG* PollMouse() = 0;
};

// The system's input: GetKeyState, the cursor, and the program's DirectInput mouse.
IControlledCameraInput& GetSystemCameraInput();

// Reads the mouse's state and, when the read succeeds, adds its X, Y and wheel movement to the
// totals; answers the totals. Without a device nothing is added.
const LONG* PollMouseTotals(MouseDevice& mouse);

// Columns = right, up and look axes; fourth row = (−eye·right, −eye·up, −eye·look, 1).
D3DXMATRIX BuildViewMatrix(const D3DXVECTOR3& right, const D3DXVECTOR3& up, const D3DXVECTOR3& look,
                           const D3DXVECTOR3& eye);
inline D3DXVECTOR3 GetMatrixTranslation(const D3DXMATRIX& m) { return D3DXVECTOR3(m._41, m._42, m._43); }

// The timer callback: one input tick of the singleton, when there is one.
void CALLBACK ControlledCameraTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);

class alignas(16) CControlledCamera : public Camera {
public:
    using States = std::array<ControlledCameraState, kControlledCameraStateCount>;

    // Field of view π/3, near 2, far 70000, named "ControlledCamera", ten empty states.
    CControlledCamera();
    // Writes the states file when the save-states flag is set.
    ~CControlledCamera() override;
    CControlledCamera(const CControlledCamera&) = delete;
    CControlledCamera& operator=(const CControlledCamera&) = delete;

    // The singleton, created once from the source camera (which may be null): the saved
    // states read, state 1 applied when saved, else the source's place and projection taken
    // over; then the 20 ms timer started. Later calls answer the existing camera unchanged.
    static CControlledCamera* Create(Camera* source);
    static CControlledCamera* GetInstance();
    // Stores the camera as the singleton, destroying a previous one.
    static void SetInstance(CControlledCamera* camera);
    // Stores the camera as the singleton and answers the previous one, not destroyed.
    static CControlledCamera* ExchangeInstance(CControlledCamera* camera);

    // Installs the input the ticks read (not owned); null restores the system's.
    static void SetInput(IControlledCameraInput* input);

    // One input tick: mouse look and orbit, pan, keys, wheel and the digit keys.
    virtual void ProcessInput();
    // Whether the camera uses the key; the application leaves such keys to it.
    virtual bool IsKeyHandled(int virtualKey) const;
    virtual void GetAngles(float& a, float& b) const
    {
        a = m_AngleA;
        b = m_AngleB;
    }
    void SetAngles(float a, float b);

    // The stored position in the camera's own Y-up frame (Y and Z exchanged when the swap flag
    // is set).
    D3DXVECTOR3 GetWorldPosition() const override;
    // Position in the Y-up frame, no exchange.
    void SetPosition(const D3DXVECTOR3& position) override;
    // View = inverse(orientation × Translation(position) × the Y-Z exchange), mirrored in
    // mirror mode; world = the position in scene axes.
    void UpdateView() override;

    void SetOrientation(const D3DXMATRIX& orientation);
    const D3DXMATRIX& GetOrientation() const { return m_Orientation; }
    const D3DXVECTOR3& GetPosition() const { return m_Position; }
    void SetSpeeds(float move, float speed2, float speed3, float fine1, float fine2, float fine3);
    float GetMoveSpeed() const { return m_MoveSpeed; }
    void SetInputLocked(bool locked);
    // The window whose rectangle must hold the cursor for a tick to act; none: no gate.
    void SetWindow(HWND window) { m_Window = window; }
    void SetLetterKeys(bool letters) { m_LetterKeys = letters; }
    void SetSaveStates(bool save) { m_SaveStates = save; }
    bool IsCursorOutside() const { return m_CursorOutside; }
    bool IsStateRestored() const { return m_StateRestored; }

    virtual void SaveState(int index);
    // Applies a saved state; an empty slot changes nothing.
    virtual void RestoreState(int index);
    void ClearState(int index) { m_States[index].valid = 0; }
    const States& GetStates() const { return m_States; }

    // The ten records written to (read from) the file: true only when all 1280 bytes were
    // written and the file closed cleanly (were read). A short file replaces only the bytes
    // it holds.
    bool SaveStates(const std::string& fileName) const;
    bool LoadStates(const std::string& fileName);

protected:
    struct CKeys {
        bool left, right, forward, back, up, down;
    };

    // The input installed for the ticks, else the system's.
    static IControlledCameraInput& CurrentInput();
    // Any of the top four bits of the key's state.
    static bool IsPressed(IControlledCameraInput& input, int key);
    // The arrow keys, End and Insert, or A D W S R F with the letter-keys flag.
    CKeys ReadMoveKeys(IControlledCameraInput& input) const;
    // Ctrl+digit saves, Shift+digit empties, a digit alone restores that state.
    void HandleDigitKeys(IControlledCameraInput& input);

    bool m_SaveStates = true;
    // The file the states are read from at creation and written to when the camera goes.
    const char* m_StatesFile = kControlledCameraStatesFile;
    D3DXVECTOR3 m_Position = {0, 0, 0};
    States m_States;
    bool m_LetterKeys = false;
    bool m_StateRestored = false;
    bool m_CursorCaptured = false;
    POINT m_SavedCursor = {0, 0};

private:
    void TakeOverSource(Camera& source);
    void MouseLook(IControlledCameraInput& input, long dx, long dy, bool orbit);
    void ReleaseCursor(IControlledCameraInput& input);
    void Move(const CKeys& keys, long dx, long dy, long dz, bool pan, float speed);

    alignas(16) D3DXMATRIX m_Orientation;
    float m_AngleA = 0, m_AngleB = 0;
    float m_MoveSpeed = 40.0f;
    float m_Speed2 = 40.0f, m_Speed3 = 40.0f;
    float m_FineSpeeds[3] = {0.0001f, 0.0001f, 0.0001f};
    LONG m_LastMouse[4] = {0, 0, 0, 0};
    bool m_InputLocked = false;
    HWND m_Window = nullptr;
    bool m_CursorOutside = false;
};

extern CControlledCamera* g_pControlledCamera;
