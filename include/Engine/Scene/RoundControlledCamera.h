#pragma once
// CRoundControlledCamera: the free-fly camera that moves on a sphere around a centre, its up
// direction pointing away from the centre, looking along a look axis it turns with the mouse
// and the keys. It works in the scene's own axes (no Y-Z exchange) and keeps its ten states in
// records laid out as CControlledCamera's, with the centre, look axis and roll, in a file of
// its own: each camera writes all ten records when it goes, and a record of one means nothing
// to the other (the free-fly camera's position is in Y-up axes and it keeps an orientation;
// this one keeps a centre and a look axis in the scene's axes).
//
// Ownership: at most one orbiting camera exists, a process-wide singleton of its own (apart
// from CControlledCamera's), driven by its own 20 ms thread timer and destroyed at exit,
// writing its states file when its save flag is set. Nothing here holds a device resource.
// Main thread only.

#include "Engine/Scene/ControlledCamera.h"

constexpr char kRoundControlledCameraStatesFile[] = "RoundControlledCameraStates.bin";

// The timer callback: one input tick of the orbiting singleton, when there is one.
void CALLBACK RoundControlledCameraTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);

class alignas(16) CRoundControlledCamera : public CControlledCamera {
public:
    // At (0, 0, 20000) looking along (0, 1, 0) around the origin. With saveStates the states
    // file is read and a saved state 1 applied; the file is written when the camera goes.
    explicit CRoundControlledCamera(bool saveStates);
    ~CRoundControlledCamera() override;

    // The singleton, created once (later calls answer it unchanged), with its timer started.
    static CRoundControlledCamera* Create(bool saveStates);
    static CRoundControlledCamera* GetInstance();
    // Destroys the singleton, which writes the states file when its save flag is set.
    static void DestroyInstance();

    // Up = the direction away from the centre turned about the look axis by the roll; the
    // view looks along the look axis from the eye; world = the eye's translation.
    void UpdateView() override;
    // One tick: the cursor drag turns the look axis, the keys move the eye on the sphere,
    // change its height and the roll, and the digit keys save, clear and restore states.
    void ProcessInput() override;
    bool IsKeyHandled(int virtualKey) const override;
    void SaveState(int index) override;
    void RestoreState(int index) override;

    // Moves the eye along its direction from the centre to that distance.
    void SetDistance(float distance);
    const D3DXVECTOR3& GetLookAxis() const { return m_LookAxis; }
    const D3DXVECTOR3& GetCentre() const { return m_Centre; }
    float GetRoll() const { return m_Roll; }
    void SetOptions(bool mouseNeedsLeftButton, bool rollKeys, bool altitudeKeys, bool pitchLimits);
    // Both store their arguments, then aim the look axis between the limits: the downward
    // direction turned by (min + max) / 2 toward the look axis's heading.
    void SetPitchLimits(float minimum, float maximum);
    void SetEyeAndLook(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAxis);

private:
    // The direction from the centre to the eye, before (Outward) and after (Up) the roll.
    D3DXVECTOR3 Outward() const;
    D3DXVECTOR3 Up() const;
    void DragLook(IControlledCameraInput& input);
    void KeepCursorInSquare(IControlledCameraInput& input, POINT& cursor);
    void TurnLook(long dx, long dy);
    void MoveWithKeys(IControlledCameraInput& input);
    // Turns the eye and the point ahead of it about an axis through the centre.
    void TurnAboutCentre(const D3DXVECTOR3& axis, float angle);
    void AimBetweenPitchLimits();

    D3DXVECTOR3 m_Centre = {0, 0, 0};
    D3DXVECTOR3 m_LookAxis = {0, 1, 0};
    float m_Roll = 0;
    float m_PitchMin = 0.5235988f;
    float m_PitchMax = 2.0943952f;
    bool m_MouseNeedsLeftButton = true;
    bool m_RollKeys = true;
    bool m_PitchLimits = false;
    bool m_AltitudeKeys = true;
    bool m_HasCursorReference = false;
    POINT m_CursorReference = {0, 0};
};
