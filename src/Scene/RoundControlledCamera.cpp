/*
 * Implements a camera that moves around a sphere centre: dragging the mouse turns the look,
 * movement keys carry the eye around the centre or along the outward direction, and digit keys go
 * to HandleDigitKeys. One instance is created on demand and polled by a 20 ms Windows timer whose
 * callback runs ProcessInput, which does the drag, then the key moves, then the digits. UpdateView
 * rebuilds the view matrix from the position, the look axis and the roll, with up taken as the
 * outward direction rolled about the look. When saving is enabled, the constructor loads the
 * states and restores state 1.
 */
#include "Engine/Scene/RoundControlledCamera.h"

#include "Engine/Scene/SceneMath.h"
#include "Engine/Utils/GlobalOrder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr UINT kTickMilliseconds = 20;
constexpr float kStartHeight = 20000.0f;
// Radians per cursor count; the negative signs fix the turn direction for positive cursor deltas.
constexpr float kYawPerCount = -0.002f;
constexpr float kPitchPerCount = -0.0003f;
constexpr float kKeyTurn = 0.01f;
constexpr float kRollStep = 0.01f;
constexpr float kAltitudeStep = 100.0f;
// How far ahead of the eye the point lies that a key turn carries along with it.
constexpr float kLookPointDistance = 1000.0f;
// The cursor is kept inside this square while it drags the look.
constexpr LONG kCursorLow = 10, kCursorHigh = 400, kCursorHome = 200;
// Axes shorter than this count as undefined, for instance when a cross product vanishes because
// its two vectors are parallel.
constexpr float kShortestAxis = 1e-6f;

// The timer callback reads this on every tick and does nothing while it is null.
CRoundControlledCamera* g_pRoundControlledCamera = nullptr;
// Create starts a timer only while this is zero, so creating again after DestroyInstance reuses
// the first timer.
UINT_PTR g_RoundTimerId = 0;

// Destroys the singleton at exit, which writes the states file.
struct CRoundControlledCameraHolder {
    ~CRoundControlledCameraHolder() { CRoundControlledCamera::DestroyInstance(); }
};
CRoundControlledCameraHolder g_RoundControlledCameraHolder LIRABELLE_GLOBAL(kGlobalRowFreeFlyCamera);

// Rotates v by angle radians about an axis through the origin; TransformNormal applies no
// translation.
D3DXVECTOR3 Rotated(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle)
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationAxis(&rotation, &axis, angle);
    D3DXVECTOR3 result;
    D3DXVec3TransformNormal(&result, &v, &rotation);
    return result;
}

bool IsUsableAxis(const D3DXVECTOR3& axis) { return D3DXVec3Length(&axis) > kShortestAxis; }

} // namespace

void CALLBACK RoundControlledCameraTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_pRoundControlledCamera)
        g_pRoundControlledCamera->ProcessInput();
}

// ---- Construction and the singleton ----

CRoundControlledCamera::CRoundControlledCamera(bool saveStates)
{
    m_SaveStates = saveStates;
    m_StatesFile = kRoundControlledCameraStatesFile;
    // If state 1 is valid, RestoreState replaces this position; an invalid slot leaves it as set
    // here.
    m_Position = D3DXVECTOR3(0, 0, kStartHeight);
    if (saveStates) {
        LoadStates(m_StatesFile);
        RestoreState(1);
    }
    // Runs in both cases, so the view matrix matches whatever position was chosen.
    UpdateView();
}

CRoundControlledCamera::~CRoundControlledCamera()
{
    // Clears the singleton only if it points at this object.
    if (g_pRoundControlledCamera == this)
        g_pRoundControlledCamera = nullptr;
}

CRoundControlledCamera* CRoundControlledCamera::Create(bool saveStates)
{
    // An existing instance is returned as it is, and saveStates is then ignored.
    if (g_pRoundControlledCamera)
        return g_pRoundControlledCamera;
    g_pRoundControlledCamera = new CRoundControlledCamera(saveStates);
    if (!g_RoundTimerId)
        g_RoundTimerId = SetTimer(nullptr, 0, kTickMilliseconds, RoundControlledCameraTimerProc);
    return g_pRoundControlledCamera;
}

CRoundControlledCamera* CRoundControlledCamera::GetInstance() { return g_pRoundControlledCamera; }

void CRoundControlledCamera::DestroyInstance()
{
    // Deleting a null pointer does nothing, so a second call has no effect.
    delete g_pRoundControlledCamera;
    g_pRoundControlledCamera = nullptr;
}

// ---- View ----

D3DXVECTOR3 CRoundControlledCamera::Outward() const { return Normalised(m_Position - m_Centre); }

// The outward direction rotated about the look axis by m_Roll; with roll 0, up points straight
// away from the centre.
D3DXVECTOR3 CRoundControlledCamera::Up() const { return Rotated(Outward(), m_LookAxis, m_Roll); }

// The FOV transition runs first. right = look × up and then upright = right × look, so up need not
// be perpendicular to the look. The world matrix becomes a translation to the eye.
void CRoundControlledCamera::UpdateView()
{
    RunFovTransition();
    const D3DXVECTOR3 look = Normalised(m_LookAxis);
    const D3DXVECTOR3 up = Up();
    const D3DXVECTOR3 right = Normalised(CrossProduct(look, up));
    const D3DXVECTOR3 upright = Normalised(CrossProduct(right, look));
    m_View = BuildViewMatrix(right, upright, look, m_Position);
    m_Up = upright;
    m_Right = right;
    D3DXMatrixTranslation(&GetWorldMatrix(), m_Position.x, m_Position.y, m_Position.z);
}

// ---- Input ----

bool CRoundControlledCamera::IsKeyHandled(int key) const
{
    // m_LetterKeys selects either the letter set or the arrow and navigation set as handled;
    // digits are handled in both modes.
    switch (key) {
    case VK_LBUTTON:
    case VK_CONTROL:
    case VK_CAPITAL:
    case 255:
        return true;
    case 'A':
    case 'D':
    case 'F':
    case 'R':
    case 'S':
    case 'W':
        return m_LetterKeys;
    case VK_NEXT:
    case VK_END:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
        return !m_LetterKeys;
    default:
        return key >= '0' && key <= '9';
    }
}

void CRoundControlledCamera::ProcessInput()
{
    IControlledCameraInput& input = CurrentInput();
    DragLook(input);
    MoveWithKeys(input);
    HandleDigitKeys(input);
}

// The cursor turns the look while it drags (with the left button, or always); it is hidden
// meanwhile and shown again where it was when the drag ends.
void CRoundControlledCamera::DragLook(IControlledCameraInput& input)
{
    // If the cursor cannot be read, nothing changes, not even the reference.
    POINT cursor = {0, 0};
    if (!input.GetCursorPos(cursor))
        return;
    // The first reading only seeds the reference, so it turns nothing.
    if (!m_HasCursorReference) {
        m_CursorReference = cursor;
        m_HasCursorReference = true;
    }
    if (!m_MouseNeedsLeftButton || IsPressed(input, VK_LBUTTON)) {
        if (!m_CursorCaptured) {
            input.ShowCursor(false);
            m_CursorCaptured = true;
            // Remembers where the drag began so the cursor can be put back there when it ends.
            m_SavedCursor = cursor;
        }
        KeepCursorInSquare(input, cursor);
        const long dx = cursor.x - m_CursorReference.x, dy = cursor.y - m_CursorReference.y;
        if (dx != 0 || dy != 0)
            TurnLook(dx, dy);
    } else if (m_CursorCaptured) {
        m_CursorCaptured = false;
        cursor = m_SavedCursor;
        input.SetCursorPos(cursor.x, cursor.y);
        input.ShowCursor(true);
    }
    // The reference becomes this tick's cursor, so the next delta counts only new movement.
    m_CursorReference = cursor;
}

// A cursor that leaves the square goes back to its middle on that axis, and the reference
// moves with it, so the warp itself turns nothing.
void CRoundControlledCamera::KeepCursorInSquare(IControlledCameraInput& input, POINT& cursor)
{
    // Example: x = 405 is outside 10..400, so the reference x moves by 200 - 405 = -205 and x
    // becomes 200; the delta from the reference is unchanged.
    bool moved = false;
    for (auto [position, reference] : {std::pair<LONG*, LONG*>{&cursor.x, &m_CursorReference.x},
                                       std::pair<LONG*, LONG*>{&cursor.y, &m_CursorReference.y}}) {
        if (*position >= kCursorLow && *position <= kCursorHigh)
            continue;
        *reference += kCursorHome - *position;
        *position = kCursorHome;
        moved = true;
    }
    if (moved)
        input.SetCursorPos(cursor.x, cursor.y);
}

// Yaw about the rolled up direction, then pitch about the look's right; with the limits on,
// a pitch step that would leave them is undone.
void CRoundControlledCamera::TurnLook(long dx, long dy)
{
    // Example: dx = 10 yaws by 10 × -0.002 = -0.02 radians about the rolled up.
    const D3DXVECTOR3 up = Up();
    m_LookAxis = Rotated(m_LookAxis, up, float(dx) * kYawPerCount);
    const D3DXVECTOR3 yawed = Normalised(m_LookAxis);
    const D3DXVECTOR3 pitchAxis = CrossProduct(yawed, up);
    // When the look is parallel to up, the pitch step is skipped.
    if (IsUsableAxis(pitchAxis))
        m_LookAxis = Normalised(Rotated(yawed, pitchAxis, float(dy) * kPitchPerCount));
    if (m_PitchLimits) {
        const D3DXVECTOR3 outward = Outward();
        // Pitch is the angle between the look and the inward direction: looking straight at the
        // centre gives acos(1) = 0, and a level look gives π/2.
        const float pitch = std::acos(std::clamp(-D3DXVec3Dot(&outward, &m_LookAxis), -1.0f, 1.0f));
        // Only the pitch step is undone; the yaw of this tick stays.
        if (pitch < m_PitchMin || pitch > m_PitchMax)
            m_LookAxis = yawed;
    }
}

void CRoundControlledCamera::MoveWithKeys(IControlledCameraInput& input)
{
    const CKeys keys = ReadMoveKeys(input);
    // Sideways about the heading (the look axis along the sphere), forward about its right.
    if (keys.left != keys.right) {
        const D3DXVECTOR3 up = Up();
        // up × (look × up) is the look's part across up, and turning about it carries the eye
        // sideways; pressing both keys cancels.
        TurnAboutCentre(CrossProduct(up, CrossProduct(m_LookAxis, up)), keys.left ? -kKeyTurn : kKeyTurn);
    }
    if (keys.forward != keys.back)
        TurnAboutCentre(CrossProduct(m_LookAxis, Up()), keys.forward ? -kKeyTurn : kKeyTurn);
    if (m_AltitudeKeys) {
        // Each tick moves 100 units along the outward direction while the key is held.
        if (keys.up)
            m_Position += Outward() * kAltitudeStep;
        if (keys.down)
            m_Position -= Outward() * kAltitudeStep;
    }
    if (m_RollKeys) {
        if (IsPressed(input, VK_DELETE))
            m_Roll -= kRollStep;
        if (IsPressed(input, VK_NEXT))
            m_Roll += kRollStep;
    }
}

// The eye keeps its distance from the centre exactly, against the rounding of the turn.
void CRoundControlledCamera::TurnAboutCentre(const D3DXVECTOR3& axis, float angle)
{
    // A degenerate axis leaves the eye and look unchanged.
    if (!IsUsableAxis(axis))
        return;
    const D3DXVECTOR3 unitAxis = Normalised(axis);
    const D3DXVECTOR3 offset = m_Position - m_Centre;
    const float distance = D3DXVec3Length(&offset);
    // The point kLookPointDistance ahead of the eye, relative to the centre, turns with the eye,
    // so the look still aims at that carried point afterwards.
    const D3DXVECTOR3 ahead = offset + Normalised(m_LookAxis) * kLookPointDistance;
    const D3DXVECTOR3 eye = m_Centre + Normalised(Rotated(offset, unitAxis, angle)) * distance;
    const D3DXVECTOR3 point = m_Centre + Rotated(ahead, unitAxis, angle);
    m_Position = eye;
    m_LookAxis = Normalised(point - eye);
}

// ---- Saved states ----

void CRoundControlledCamera::SaveState(int index)
{
    ControlledCameraState& state = m_States[index];
    // Each memcpy copies as many bytes as the stored array holds from the vector.
    std::memcpy(state.position, &m_Position, sizeof(state.position));
    std::memcpy(state.sphereCentre, &m_Centre, sizeof(state.sphereCentre));
    std::memcpy(state.lookAxis, &m_LookAxis, sizeof(state.lookAxis));
    state.farDistance = m_Far;
    state.nearDistance = m_Near;
    state.fov = m_Fov;
    state.roll = m_Roll;
    state.valid = 1;
}

void CRoundControlledCamera::RestoreState(int index)
{
    const ControlledCameraState& state = m_States[index];
    // An invalid slot changes nothing.
    if (!state.valid)
        return;
    m_Near = state.nearDistance;
    m_Far = state.farDistance;
    m_Position = D3DXVECTOR3(state.position);
    m_Centre = D3DXVECTOR3(state.sphereCentre);
    m_LookAxis = D3DXVECTOR3(state.lookAxis);
    m_Roll = state.roll;
    // A stored fov of zero or less keeps the current fov.
    if (state.fov > 0)
        m_Fov = state.fov;
    // Only the projection is rebuilt here; the view follows on the next UpdateView.
    UpdateProjection();
    m_StateRestored = true;
}

// ---- Settings ----

void CRoundControlledCamera::SetDistance(float distance) { m_Position = m_Centre + Outward() * distance; }

void CRoundControlledCamera::SetOptions(bool mouseNeedsLeftButton, bool rollKeys, bool altitudeKeys, bool pitchLimits)
{
    m_MouseNeedsLeftButton = mouseNeedsLeftButton;
    m_RollKeys = rollKeys;
    m_AltitudeKeys = altitudeKeys;
    m_PitchLimits = pitchLimits;
}

// The look is re-aimed at once to the middle of the new limits.
void CRoundControlledCamera::SetPitchLimits(float minimum, float maximum)
{
    m_PitchMin = minimum;
    m_PitchMax = maximum;
    AimBetweenPitchLimits();
}

// Only the heading of the given look is kept; its pitch is replaced by the middle of the limits.
void CRoundControlledCamera::SetEyeAndLook(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAxis)
{
    m_Position = eye;
    m_LookAxis = lookAxis;
    AimBetweenPitchLimits();
}

// The heading is the look axis along the sphere; a look straight down or up has none, and
// then any direction along the sphere serves.
void CRoundControlledCamera::AimBetweenPitchLimits()
{
    // Applied even when m_PitchLimits is off. The fallback heading crosses outward with the x
    // axis, or with the y axis when outward lies mostly along x. Example: limits 0 and π/2 give
    // pitch π/4, a look halfway between inward and the heading.
    const D3DXVECTOR3 outward = Outward();
    D3DXVECTOR3 heading = m_LookAxis - outward * D3DXVec3Dot(&outward, &m_LookAxis);
    if (!IsUsableAxis(heading))
        heading = CrossProduct(outward, std::fabs(outward.x) < 0.9f ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 1, 0));
    const float pitch = (m_PitchMin + m_PitchMax) / 2;
    m_LookAxis = Normalised(-outward * std::cos(pitch) + Normalised(heading) * std::sin(pitch));
}
