#pragma once
// Camera: the scene object that turns the scene into a view and a projection.
//
// The scene is right-handed with Z up; the views built here are Direct3D's left-handed ones
// and include the change of handedness. Without a target a camera looks along its local −Z
// axis. Applying a camera sets VIEW and PROJECTION through the device state manager and
// publishes the camera and its frustum planes (g_pCurrentCamera, g_CurrentFrustumPlanes).

#include "Engine/Graphics/MapCamera.h"
#include "Engine/Scene/Object.h"

#include <d3d9.h>

class Camera;

// The last camera applied, and its frustum planes.
extern Camera* g_pCurrentCamera;
// The planes of a view volume in the order left, right, top, bottom, near, far; not
// normalised, pointing inwards: a point inside gives a·x + b·y + c·z + d ≥ 0 for all six.
struct CFrustumPlanes {
    enum EPlane { kLeft, kRight, kTop, kBottom, kNear, kFar, kCount };
    D3DXPLANE planes[kCount];
};
extern CFrustumPlanes g_CurrentFrustumPlanes;
// The scene's current camera, published by the scene before its hierarchy update; billboards
// turn toward it, and material parameters and modifiers read it.
extern Camera* g_pSceneCamera;

class alignas(16) Camera : public Object, public IMapCamera {
public:
    // Field of view π/2, near 10, far 10000, aspect 4:3, perspective.
    explicit Camera(const std::string& name);
    // A camera of the scene file: its projection matrix gives the kind (orthographic when
    // _44 > 0), near, far, aspect and field of view, from which the projection is rebuilt.
    explicit Camera(const ScenePack::Camera& message);
    // A copy under a new name (see Object's copy), every camera field included.
    Camera(const Camera& source, const std::string& name);
    Camera& operator=(const Camera& source) = default;
    // A camera that goes stops being the device state manager's current camera.
    ~Camera() override;

    int GetType() const override { return kObjectTypeCamera; }
    // With the swap flag set, the world translation's Y and Z exchanged.
    D3DXVECTOR3 GetWorldPosition() const override;

    // Makes this camera current: view, VIEW and PROJECTION on the device, frustum planes.
    // The device argument is not used; the device state manager's device is.
    virtual void Apply(IDirect3DDevice9* device);
    // Writes the local translation (Y and Z exchanged with the swap flag), then updates the
    // hierarchy below this camera.
    virtual void SetPosition(const D3DXVECTOR3& position);
    // Runs the field-of-view transition and the height lock, then rebuilds the view from the
    // world matrix or the target, mirrored in mirror mode.
    void UpdateView() override;

    void UpdateProjection();
    void SetFov(float angle);
    // Moves the field of view to angle over duration seconds along a cosine ease.
    void AnimateFov(float angle, float duration);
    float GetFov() const { return m_Fov; }
    void SetNearPlane(float distance);
    float GetNearPlane() const { return m_Near; }
    void SetFarPlane(float distance);
    float GetFarPlane() const { return m_Far; }
    void SetAspectRatio(float aspect);
    float GetAspectRatio() const { return m_Aspect; }
    bool IsOrthographic() const { return m_Orthographic; }
    void SetOrthoSize(float width, float height);
    float GetOrthoWidth() const { return m_OrthoWidth; }
    float GetOrthoHeight() const { return m_OrthoHeight; }
    // Keeps the horizontal extent a 4:3 picture would have at the field of view.
    void SetKeepHorizontalFov(bool keep);

    // A target object wins over a target point.
    void SetTargetObject(Object* target);
    void SetTargetPoint(const D3DXVECTOR3& point);
    void ClearTarget();
    Object* GetTargetObject() const { return m_TargetObject; }
    D3DXVECTOR3 GetTargetPosition() const;
    // The first view update after locking captures the world height and holds it from then
    // on; unlocking keeps the captured height for the next lock.
    void LockHeight() { m_HeightLocked = true; }
    void UnlockHeight() { m_HeightLocked = false; }
    void SetSwapYZ(bool swap) { m_SwapYZ = swap; }
    void SetMirrorMode(bool mirror) { m_MirrorMode = mirror; }
    void SetMirrorPlane(const D3DXPLANE& plane);

    const D3DXMATRIX& GetViewMatrix() const override { return m_View; }
    const D3DXMATRIX& GetProjectionMatrix() const { return m_Projection; }
    // Update the view first.
    D3DXVECTOR3 GetLookDirection();
    D3DXVECTOR3 GetUpVector();
    D3DXVECTOR3 GetRightVector() const { return m_Right; }
    // This camera's planes from its current view and projection (the global copy unchanged).
    const CFrustumPlanes& UpdateFrustumPlanes();
    const CFrustumPlanes& GetFrustumPlanes() const { return m_FrustumPlanes; }
    // The unit direction from the camera through a screen point given in fractions (y down).
    D3DXVECTOR3 ScreenToDirection(float x, float y);
    // Angles about X, Y and Z of the world matrix; false in the gimbal-locked cases.
    bool GetEulerAngles(float& x, float& y, float& z) const;

    static Camera* GetCurrentCamera() { return g_pCurrentCamera; }
    static const CFrustumPlanes& GetCurrentFrustumPlanes() { return g_CurrentFrustumPlanes; }

protected:
    Camera(const Camera& source) = default;

    void RunFovTransition();

    alignas(16) D3DXMATRIX m_MirrorFlip;
    alignas(16) D3DXMATRIX m_MirrorReflection;
    alignas(16) D3DXMATRIX m_Projection;
    alignas(16) D3DXMATRIX m_View;

    Object* m_TargetObject = nullptr;
    D3DXVECTOR3 m_TargetPoint = {0, 0, 0};
    bool m_UseTargetPoint = false;
    float m_CapturedHeight = 0;
    bool m_HeightLocked = false;
    bool m_HeightCaptured = false;
    CFrustumPlanes m_FrustumPlanes = {};
    bool m_MirrorMode = false;
    bool m_Orthographic = false;
    D3DXVECTOR3 m_Up = {0, 0, 1};
    D3DXVECTOR3 m_Right = {1, 0, 0};
    float m_Fov = D3DX_PI / 2;
    float m_TransitionDuration = 0;
    CLocalTimer m_TransitionTimer;
    float m_TransitionTarget = 0;
    float m_TransitionStart = 0;
    float m_Near = 10;
    float m_Far = 10000;
    float m_Aspect = 4.0f / 3.0f;
    bool m_SwapYZ = false;
    bool m_KeepHorizontalFov = false;
    float m_OrthoWidth = 1;
    float m_OrthoHeight = 1;

private:
    void BuildMirrorMatrices();
    void ComputeFrustumPlanes(CFrustumPlanes& planes) const;
};
