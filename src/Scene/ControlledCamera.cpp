/*
 * Flies a single free camera from keyboard, mouse and wheel input polled on a 20 ms system timer,
 * and keeps numbered placements that the digit keys save, clear and restore. Position and
 * orientation live in a Y-up frame, and UpdateView exchanges Y and Z when it builds the view and
 * world matrices. The global g_pControlledCamera holds the one instance. Create makes it, loads
 * the states file and seeds the placement from saved slot 1, a source camera or defaults. The
 * holder deletes it at exit, which saves the states. Each tick, ProcessInput reads input through a
 * replaceable interface, then turns, moves or orbits the camera and handles the digit keys.
 */
#include "Engine/Scene/ControlledCamera.h"

#include "Engine/Input/MouseDevice.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/ObjectInformationPanel.h"
#include "Engine/Scene/SceneMath.h"
#include "Engine/Utils/GlobalOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// The one live camera, read by the timer procedure and GetInstance; it is null until Create runs,
// and the destructor nulls it again when the current instance goes.
CControlledCamera* g_pControlledCamera = nullptr;

namespace {

constexpr char kCameraName[] = "ControlledCamera";
// Interval of the input timer; each movement amount below is applied once per tick, so speeds are
// units per 20 ms.
constexpr UINT kTickMilliseconds = 20;
// Turn per raw mouse count: 100 counts to the side turn the view by 0.2 radians.
constexpr float kMouseRadiansPerCount = 0.002f;
// The look never comes closer than this to straight up or down.
constexpr float kPoleMargin = 0.01f;
// Scales right-button panning per mouse count, relative to the move speed.
constexpr float kPanFactor = 0.3f;
constexpr float kWheelFactor = 0.05f;
// Slows movement to a fifth while Caps Lock is toggled on.
constexpr float kCapsLockFactor = 0.2f;
// Move speed as a fraction of the far distance for a restored slot: the default far of 70000 gives
// 175 units a tick.
constexpr float kRestoredSpeedPerFar = 0.0025f;
// Move speed for a camera taken over from a source: a far of 10000 gives 50 units a tick.
constexpr float kSourceSpeedPerFar = 0.005f;

// Destroys the singleton at exit, which writes the states file.
struct CControlledCameraHolder {
    ~CControlledCameraHolder() { CControlledCamera::SetInstance(nullptr); }
};
CControlledCameraHolder g_ControlledCameraHolder LIRABELLE_GLOBAL(kGlobalRowControlledCamera);

// Set once by Create and not killed in this file; the timer procedure checks for a live camera
// instead.
UINT_PTR g_TimerId = 0;

// Forwards each query straight to the Win32 calls and reads the mouse from the shared DirectInput
// device.
class CSystemCameraInput : public IControlledCameraInput {
public:
    SHORT GetKeyState(int virtualKey) override { return ::GetKeyState(virtualKey); }
    bool GetCursorPos(POINT& point) override { return ::GetCursorPos(&point) != FALSE; }
    void SetCursorPos(int x, int y) override { ::SetCursorPos(x, y); }
    void ShowCursor(bool show) override { ::ShowCursor(show); }
    bool GetWindowRect(HWND window, RECT& rect) override { return ::GetWindowRect(window, &rect) != FALSE; }
    const LONG* PollMouse() override { return PollMouseTotals(*GetMouseDevice()); }
};

// Override installed by SetInput; when null, CurrentInput falls back to the system input.
IControlledCameraInput* g_Input = nullptr;

// The low bits of GetKeyState carry the toggle state, so this is true while a toggle key such as
// Caps Lock is on, whether or not it is held.
bool IsToggled(IControlledCameraInput& input, int key) { return (input.GetKeyState(key) & 0x000F) != 0; }

// The horizontal right of a look direction in the Y-up frame.
D3DXVECTOR3 HorizontalRight(const D3DXVECTOR3& look) { return Normalised(D3DXVECTOR3(look.z, 0, -look.x)); }

// Converts between the internal Y-up frame and the world frame in either direction, since swapping
// twice restores the vector.
D3DXVECTOR3 SwapYZ(const D3DXVECTOR3& v) { return D3DXVECTOR3(v.x, v.z, v.y); }

// The matrix that exchanges Y and Z: RotationX(−π/2) with its third column negated.
D3DXMATRIX ExchangeYZ() { return D3DXMATRIX(1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1); }

// All bytes are zero, so valid and fov read as 0 and RestoreState skips such a slot.
ControlledCameraState EmptyState()
{
    ControlledCameraState state;
    std::memset(&state, 0, sizeof(state));
    return state;
}

} // namespace

// Built on first use and lives until exit.
IControlledCameraInput& GetSystemCameraInput()
{
    static CSystemCameraInput input;
    return input;
}

// Adds this poll's relative X, Y and wheel deltas to running totals kept on the device and returns
// those totals; callers take differences between successive totals. A missing device or a failed
// read leaves the totals as they were, so the next difference is zero.
const LONG* PollMouseTotals(MouseDevice& mouse)
{
    DIMOUSESTATE state = {};
    if (IDirectInputDevice8A* device = mouse.GetDevice())
        if (SUCCEEDED(device->GetDeviceState(sizeof(state), &state))) {
            mouse.m_Accumulated[0] += state.lX;
            mouse.m_Accumulated[1] += state.lY;
            mouse.m_Accumulated[2] += state.lZ;
        }
    return mouse.m_Accumulated;
}

// Lays right, up and look out as the rotation's columns and puts the negated projections of the
// eye on them in the last row, the row-vector layout D3DX view matrices use.
D3DXMATRIX BuildViewMatrix(const D3DXVECTOR3& right, const D3DXVECTOR3& up, const D3DXVECTOR3& look,
                           const D3DXVECTOR3& eye)
{
    return D3DXMATRIX(right.x, up.x, look.x, 0, right.y, up.y, look.y, 0, right.z, up.z, look.z, 0,
                      -D3DXVec3Dot(&eye, &right), -D3DXVec3Dot(&eye, &up), -D3DXVec3Dot(&eye, &look), 1);
}

// Runs from the thread's message loop each tick; it does nothing once the camera is gone, since
// the timer outlives it.
void CALLBACK ControlledCameraTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_pControlledCamera)
        g_pControlledCamera->ProcessInput();
}

// ---- Construction and the singleton ----

CControlledCamera::CControlledCamera() : Camera(kCameraName)
{
    D3DXMatrixIdentity(&m_Orientation);
    m_States.fill(EmptyState());
    m_Fov = 1.0471976f;
    m_Near = 2.0f;
    m_Far = 70000.0f;
    // Builds the projection from these defaults so the camera can be used before Create picks a
    // placement.
    UpdateProjection();
}

CControlledCamera::~CControlledCamera()
{
    // Saving happens here, so the holder deleting the instance at exit is what writes the file.
    if (m_SaveStates)
        SaveStates(m_StatesFile);
    // Destroying a camera that was already swapped out leaves the global pointing at its
    // successor.
    if (g_pControlledCamera == this)
        g_pControlledCamera = nullptr;
}

CControlledCamera* CControlledCamera::Create(Camera* source)
{
    // Only one camera exists; a second call returns it and ignores source.
    if (g_pControlledCamera)
        return g_pControlledCamera;
    auto* camera = new CControlledCamera;
    g_pControlledCamera = camera;
    // A missing file leaves every slot empty, so the chain below falls back to the source or the
    // defaults.
    camera->LoadStates(camera->m_StatesFile);
    // Startup uses slot 1, not slot 0.
    const ControlledCameraState& first = camera->m_States[1];
    if (first.valid) {
        camera->SetOrientation(D3DXMATRIX(first.orientation));
        camera->SetPosition(D3DXVECTOR3(first.position));
        if (first.fov > 0)
            camera->m_Fov = first.fov;
        // The restored speed comes from the current far distance, because the slot's near and far
        // are not applied.
        const float speed = camera->m_Far * kRestoredSpeedPerFar;
        camera->m_MoveSpeed = camera->m_Speed2 = camera->m_Speed3 = speed;
        camera->m_StateRestored = true;
    } else if (source) {
        camera->TakeOverSource(*source);
    } else {
        camera->SetNearPlane(100);
        camera->SetFarPlane(260000);
    }
    // Guarded so that a recreated camera does not start a second timer; with no window, the timer
    // is known only by the returned id.
    if (!g_TimerId)
        g_TimerId = SetTimer(nullptr, 0, kTickMilliseconds, ControlledCameraTimerProc);
    return camera;
}

// The source's place and projection; the projection is not rebuilt, so the source's stays in
// use until the next rebuild (an aspect or field-of-view change).
void CControlledCamera::TakeOverSource(Camera& source)
{
    source.UpdateView();
    const D3DXMATRIX& p = source.GetProjectionMatrix();
    m_Projection = p;
    const D3DXMATRIX& w = source.GetWorldMatrix();
    // Translation of the source's world matrix, moved into the internal Y-up frame.
    m_Position = SwapYZ(MatrixTranslation(w));
    float a = 0, b = 0;
    // Recovers two angles from the world matrix's rotation; when _13 is ±1 the two cannot be told
    // apart, so only a is read and b stays 0.
    if (w._13 >= 1) {
        a = std::atan2(w._21, w._22);
    } else if (w._13 > -1) {
        a = std::atan2(-w._23, w._33);
        b = std::atan2(-w._12, w._11);
    } else {
        a = -std::atan2(w._21, w._22);
    }
    UpdateView();
    // UpdateView above used the orientation as it stood; only the stored angles change here.
    m_AngleA = a + 1.5707964f;
    m_AngleB = b;
    // Inverts the perspective terms _33 = f/(f−n) and _43 = −n·f/(f−n): with n 2 and f 10, _33 is
    // 1.25 and _43 is −2.5, giving near 2.5/1.25 = 2 and far 1.25·2/0.25 = 10.
    m_Near = -p._43 / p._33;
    m_Far = p._33 * m_Near / (p._33 - 1);
    m_MoveSpeed = m_Speed2 = m_Speed3 = m_Far * kSourceSpeedPerFar;
}

CControlledCamera* CControlledCamera::GetInstance() { return g_pControlledCamera; }

// Takes ownership of camera and deletes the previous one, unless it is the same object.
void CControlledCamera::SetInstance(CControlledCamera* camera)
{
    CControlledCamera* previous = ExchangeInstance(camera);
    if (previous != camera)
        delete previous;
}

// Swaps without deleting; the caller now owns the returned camera.
CControlledCamera* CControlledCamera::ExchangeInstance(CControlledCamera* camera)
{
    CControlledCamera* previous = g_pControlledCamera;
    g_pControlledCamera = camera;
    return previous;
}

// Lets a caller replace the input source; SetInput(nullptr) returns to the system calls.
void CControlledCamera::SetInput(IControlledCameraInput* input) { g_Input = input; }

IControlledCameraInput& CControlledCamera::CurrentInput() { return g_Input ? *g_Input : GetSystemCameraInput(); }

bool CControlledCamera::IsPressed(IControlledCameraInput& input, int key)
{
    // The high bit of GetKeyState marks the key as held down.
    return (input.GetKeyState(key) & 0xF000) != 0;
}

// ---- Placement and view ----

void CControlledCamera::SetAngles(float a, float b)
{
    // Rebuilds the view from the orientation before the angles change; the angles do not feed
    // UpdateView.
    UpdateView();
    m_AngleA = a;
    m_AngleB = b;
}

// m_SwapYZ chooses whether callers get the position in the world's axis order or in the internal
// one.
D3DXVECTOR3 CControlledCamera::GetWorldPosition() const { return m_SwapYZ ? SwapYZ(m_Position) : m_Position; }

void CControlledCamera::SetPosition(const D3DXVECTOR3& position) { m_Position = position; }

void CControlledCamera::UpdateView()
{
    // Lets any field-of-view transition advance before the matrices are rebuilt.
    RunFovTransition();
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, m_Position.x, m_Position.y, m_Position.z);
    // Orientation, then translation in the internal frame, then the Y/Z exchange into world axes;
    // the view is the inverse of this placement.
    const D3DXMATRIX placement = m_Orientation * translation * ExchangeYZ();
    D3DXMatrixInverse(&m_View, nullptr, &placement);
    // The mirror terms are applied before up and right are read, so those axes follow the mirrored
    // view.
    if (m_MirrorMode)
        m_View = m_MirrorReflection * m_View * m_MirrorFlip;
    // With row vectors the view's columns hold the camera axes, as in BuildViewMatrix: the first
    // column is right and the second is up.
    m_Up = D3DXVECTOR3(m_View._12, m_View._22, m_View._32);
    m_Right = D3DXVECTOR3(m_View._11, m_View._21, m_View._31);
    // The world matrix carries only the position, with Y and Z swapped into world order.
    D3DXMatrixTranslation(&GetWorldMatrix(), m_Position.x, m_Position.z, m_Position.y);
}

void CControlledCamera::SetOrientation(const D3DXMATRIX& orientation)
{
    m_Orientation = orientation;
    UpdateView();
}

void CControlledCamera::SetSpeeds(float move, float speed2, float speed3, float fine1, float fine2, float fine3)
{
    m_MoveSpeed = move;
    m_Speed2 = speed2;
    m_Speed3 = speed3;
    m_FineSpeeds[0] = fine1;
    m_FineSpeeds[1] = fine2;
    m_FineSpeeds[2] = fine3;
}

void CControlledCamera::SetInputLocked(bool locked)
{
    m_InputLocked = locked;
    // Drops the capture flag without moving the cursor back, so the next look press saves a fresh
    // cursor position.
    m_CursorCaptured = false;
}

// ---- Saved states ----

void CControlledCamera::SaveState(int index)
{
    ControlledCameraState& state = m_States[index];
    // The bytes of the position and orientation are copied as they are; the states file is this
    // struct's memory layout.
    std::memcpy(state.position, &m_Position, sizeof(state.position));
    std::memcpy(state.orientation, &m_Orientation, sizeof(state.orientation));
    state.farDistance = m_Far;
    state.nearDistance = m_Near;
    state.fov = m_Fov;
    state.valid = 1;
}

// The restored field of view takes effect at the next projection rebuild.
void CControlledCamera::RestoreState(int index)
{
    const ControlledCameraState& state = m_States[index];
    if (!state.valid)
        return;
    // Near and far are not restored, and no view is rebuilt here; the next UpdateView picks up the
    // new placement.
    m_Orientation = D3DXMATRIX(state.orientation);
    m_Position = D3DXVECTOR3(state.position);
    if (state.fov > 0)
        m_Fov = state.fov;
    m_StateRestored = true;
}

bool CControlledCamera::SaveStates(const std::string& fileName) const
{
    FILE* file = std::fopen(fileName.c_str(), "wb");
    if (!file)
        return false;
    // Writes all records in one call; success needs every record written and the close to succeed,
    // since buffered data can still fail at fclose.
    const bool written = std::fwrite(m_States.data(), sizeof(ControlledCameraState), m_States.size(), file) ==
                         m_States.size();
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

bool CControlledCamera::LoadStates(const std::string& fileName)
{
    FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file)
        return false;
    // Read into a buffer of exactly the file's expected size: a short file fills only the
    // leading bytes it holds, a longer one is not read past the ten records.
    States read = m_States;
    const size_t bytes = std::fread(read.data(), 1, sizeof(States), file);
    std::fclose(file);
    // Only the bytes actually read overwrite the records, so a half-length file updates the
    // leading records, keeps the rest, and still returns false.
    std::memcpy(m_States.data(), read.data(), bytes);
    return bytes == sizeof(States);
}

// ---- Input ----

bool CControlledCamera::IsKeyHandled(int key) const
{
    // The keys this camera reacts to are the mouse buttons, the modifiers, the movement keys and
    // the digits for saved states; the letters count only when letter keys are on.
    switch (key) {
    case VK_LBUTTON:
    case VK_RBUTTON:
    case VK_MBUTTON:
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_CAPITAL:
    case 255:
    case VK_END:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
        return true;
    case 'A':
    case 'D':
    case 'F':
    case 'R':
    case 'S':
    case 'W':
        return m_LetterKeys;
    default:
        return key >= '0' && key <= '9';
    }
}

CControlledCamera::CKeys CControlledCamera::ReadMoveKeys(IControlledCameraInput& input) const
{
    // Each direction reads its letter key when letter keys are on, and otherwise the arrow, End or
    // Insert key.
    auto pressed = [&](int letter, int other) { return IsPressed(input, m_LetterKeys ? letter : other); };
    return {pressed('A', VK_LEFT), pressed('D', VK_RIGHT), pressed('W', VK_UP),
            pressed('S', VK_DOWN), pressed('R', VK_END),   pressed('F', VK_INSERT)};
}

void CControlledCamera::ProcessInput()
{
    IControlledCameraInput& input = CurrentInput();
    POINT cursor = {0, 0};
    RECT rect = {0, 0, 0, 0};
    // Without a window there is no rectangle to keep the cursor in: every tick acts.
    if (m_Window && input.GetCursorPos(cursor) && input.GetWindowRect(m_Window, rect) &&
        (cursor.x < rect.left || cursor.x > rect.right || cursor.y < rect.top || cursor.y > rect.bottom)) {
        m_CursorOutside = true;
        // The mouse is still polled so that motion made outside is absorbed; when the cursor
        // returns, the first difference starts from here instead of jumping.
        std::memcpy(m_LastMouse, input.PollMouse(), sizeof(m_LastMouse));
        return;
    }
    m_CursorOutside = false;
    const CKeys keys = ReadMoveKeys(input);
    // With Caps Lock toggled on, a speed of 175 becomes 35 units a tick.
    const float speed = m_MoveSpeed * (IsToggled(input, VK_CAPITAL) ? kCapsLockFactor : 1.0f);

    const LONG* totals = input.PollMouse();
    const long dx = totals[0] - m_LastMouse[0], dy = totals[1] - m_LastMouse[1], dz = totals[2] - m_LastMouse[2];
    // The totals are stored before the lock check, so unlocking does not replay motion made while
    // locked.
    std::memcpy(m_LastMouse, totals, sizeof(m_LastMouse));
    // A locked camera ignores all buttons, keys and digits but keeps its mouse totals current.
    if (m_InputLocked)
        return;

    // The left button looks and the middle button orbits; releasing both puts the cursor back
    // where it was captured.
    const bool look = IsPressed(input, VK_LBUTTON), orbit = IsPressed(input, VK_MBUTTON);
    if (look || orbit)
        MouseLook(input, dx, dy, orbit);
    else if (m_CursorCaptured)
        ReleaseCursor(input);
    // Movement runs alongside looking, and the right button turns mouse motion into panning.
    Move(keys, dx, dy, dz, IsPressed(input, VK_RBUTTON), speed);
    HandleDigitKeys(input);
}

void CControlledCamera::MouseLook(IControlledCameraInput& input, long dx, long dy, bool orbit)
{
    const D3DXVECTOR3 forward = Normalised(PointTransformed(D3DXVECTOR3(0, 0, 1), m_Orientation));
    const float yaw = float(dx) * kMouseRadiansPerCount;
    float pitch = float(dy) * kMouseRadiansPerCount;
    // Elevation is the angle from straight up to the look after this pitch. If it would leave the
    // band from kPoleMargin to π minus kPoleMargin (3.1315928), the pitch is dropped for this tick
    // and the yaw still applies.
    const float elevation = std::acos(std::clamp(forward.y, -1.0f, 1.0f)) + pitch;
    if (elevation < kPoleMargin || elevation > 3.1315928f)
        pitch = 0;
    const D3DXVECTOR3 axis = HorizontalRight(forward);
    D3DXMATRIX pitchTurn, yawTurn;
    D3DXMatrixRotationAxis(&pitchTurn, &axis, pitch);
    D3DXMatrixRotationY(&yawTurn, yaw);
    // Pitch about the horizontal right axis comes first, then yaw about world up; the turn is
    // applied on the right of the current orientation, as row-vector matrices compose.
    const D3DXMATRIX turn = pitchTurn * yawTurn;
    m_Orientation = m_Orientation * turn;
    if (orbit) {
        D3DXVECTOR3 target(0, 0, 0);
        if (CObjectInformationPanel* panel = CObjectInformationPanel::GetExistingInstance())
            if (GeomObject* selected = panel->GetSelectedObject())
                target = SwapYZ(selected->GetWorldPosition());
        // Rotates the position about the target by the same turn, so the target keeps its place in
        // the view; with no panel or no selection, the target is the origin.
        m_Position = PointTransformed(m_Position - target, turn) + target;
    }
    // The cursor position is saved on the first captured tick and the pointer is put back there
    // every tick, so it stays still while DirectInput keeps reporting motion.
    if (!m_CursorCaptured) {
        m_CursorCaptured = true;
        input.GetCursorPos(m_SavedCursor);
    }
    input.SetCursorPos(m_SavedCursor.x, m_SavedCursor.y);
}

void CControlledCamera::ReleaseCursor(IControlledCameraInput& input)
{
    m_CursorCaptured = false;
    input.SetCursorPos(m_SavedCursor.x, m_SavedCursor.y);
}

void CControlledCamera::Move(const CKeys& keys, long dx, long dy, long dz, bool pan, float speed)
{
    const D3DXVECTOR3 look = PointTransformed(D3DXVECTOR3(0, 0, 1), m_Orientation);
    // Horizontal right; MouseLook's pole margin keeps the look from pointing straight up or down,
    // where it would have no horizontal part.
    const D3DXVECTOR3 right = HorizontalRight(look);
    if (pan) {
        D3DXVECTOR3 up;
        D3DXVec3Cross(&up, &right, &look);
        up = Normalised(up);
        // Panning moves within the view plane: at speed 10, 5 counts to the right move 10·5·0.3 =
        // 15 units.
        m_Position += (right * float(dx) + up * float(dy)) * speed * kPanFactor;
    }
    // Left wins when both sideways keys are held.
    if (keys.left)
        m_Position -= right * speed;
    else if (keys.right)
        m_Position += right * speed;
    if (keys.forward || keys.back || dz != 0) {
        const D3DXVECTOR3 forward = Normalised(look);
        // A wheel reading of 120 counts at speed 10 moves 10·120·0.05 = 60 units; forward wins
        // over back when both are held.
        if (dz != 0)
            m_Position += forward * speed * float(dz) * kWheelFactor; // the wheel wins over the keys
        else
            m_Position += keys.forward ? forward * speed : -forward * speed;
    }
    // Up and down follow the internal vertical Y axis, not the view; holding both cancels out.
    if (keys.up)
        m_Position.y += speed;
    if (keys.down)
        m_Position.y -= speed;
}

void CControlledCamera::HandleDigitKeys(IControlledCameraInput& input)
{
    // Control with a digit saves, Shift with a digit clears, and a bare digit restores; Control
    // wins over Shift. A held key repeats its action every tick.
    const bool control = IsPressed(input, VK_CONTROL), shift = IsPressed(input, VK_SHIFT);
    for (int digit = 0; digit < kControlledCameraStateCount; ++digit) {
        if (!IsPressed(input, '0' + digit))
            continue;
        if (control)
            SaveState(digit);
        else if (shift)
            ClearState(digit);
        else
            RestoreState(digit);
    }
}
