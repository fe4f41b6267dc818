/*
 * Keeps a scene camera's projection and view and hands them to the device state manager. Each
 * projection setter rebuilds the projection matrix. UpdateView derives the view from the world
 * matrix, either along the object's own axis or looking at a target object or point, and then
 * applies the height lock and mirror. Apply must run for the device to see the camera; it sets
 * both transforms and stores the frustum planes in the camera and in g_CurrentFrustumPlanes.
 */
#include "Engine/Scene/Camera.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Scene/SceneMath.h"
#include "Engine/Utils/Log.h"

#include <cfloat>
#include <cmath>
#include <utility>

Camera* g_pCurrentCamera = nullptr;
CFrustumPlanes g_CurrentFrustumPlanes = {};
Camera* g_pSceneCamera = nullptr;

namespace {

// The width of the picture whose horizontal extent SetKeepHorizontalFov keeps.
constexpr float kReferenceAspect = 4.0f / 3.0f;

} // namespace

Camera::Camera(const std::string& name) : Object(name), m_TransitionTimer(-1.0f, 0.0, GetGlobalTimer())
{
    D3DXMatrixIdentity(&m_View);
    UpdateProjection();
    BuildMirrorMatrices();
}

Camera::~Camera()
{
    // Clears every global and manager reference that might still name this camera, so none is left
    // pointing at a destroyed object.
    DeviceStateManager* manager = DeviceStateManager::GetExistingInstance();
    if (manager && manager->GetCurrentCamera() == this)
        manager->SetCurrentCamera(nullptr);
    if (g_pCurrentCamera == this)
        g_pCurrentCamera = nullptr;
    if (g_pSceneCamera == this)
        g_pSceneCamera = nullptr;
}

// Direct3D's left-handed projections are undone: perspective far = _43 / (1 − _33) and
// near = (1 − 1/_33) × far; orthographic near = −_43/_33 and far = 1/_33 + near.
Camera::Camera(const ScenePack::Camera& message)
    : Object(message.object()), m_TransitionTimer(-1.0f, 0.0, GetGlobalTimer())
{
    D3DXMatrixIdentity(&m_View);
    D3DXMATRIX p;
    if (!MatrixFromMessage(message.projectionmatrix(), p))
        LogPrint("Camera \"%s\": the projection holds %d values instead of 16\n", GetName().c_str(),
                 message.projectionmatrix().values_size());
    m_OrthoWidth = 0;
    m_OrthoHeight = 0;
    m_Projection = p;
    // _22 / _11 gives the aspect for both kinds: in a perspective projection _11 is _22 divided by
    // the aspect, and in an orthographic one it is (2 / height) / (2 / width).
    m_Aspect = p._22 / p._11;
    // _44 is 1 in an orthographic projection and 0 in a perspective one.
    m_Orthographic = p._44 > 0;
    if (m_Orthographic) {
        m_OrthoHeight = 2 / p._22;
        m_OrthoWidth = 2 / p._11;
        m_Near = -p._43 / p._33;
        m_Far = 1 / p._33 + m_Near;
    } else {
        m_Far = p._43 / (1 - p._33);
        m_Near = (1 - 1 / p._33) * m_Far;
    }
    // A perspective _22 is cot(fov / 2); for example, _22 = 1 gives 90 degrees.
    m_Fov = 2 * std::atan(1 / p._22);
    // The read matrix is replaced by the one the setters would build from the derived values.
    UpdateProjection();
    BuildMirrorMatrices();
}

Camera::Camera(const Camera& source, const std::string& name) : Camera(source)
{
    FinishCopy(name);
}

void Camera::BuildMirrorMatrices()
{
    D3DXMatrixScaling(&m_MirrorFlip, 1, -1, 1);
    // The default mirror plane is z = 0.
    SetMirrorPlane(D3DXPLANE(0, 0, 1, 0));
}

void Camera::SetMirrorPlane(const D3DXPLANE& plane)
{
    D3DXMatrixReflect(&m_MirrorReflection, &plane);
}

D3DXVECTOR3 Camera::GetWorldPosition() const
{
    const D3DXVECTOR3 position = Object::GetWorldPosition();
    // With m_SwapYZ, Y and Z are exchanged here just as SetPosition exchanges them on the way in.
    return m_SwapYZ ? D3DXVECTOR3(position.x, position.z, position.y) : position;
}

// ---- Projection ----

void Camera::UpdateProjection()
{
    float fov = m_Fov;
    // Adjusts the vertical angle so the horizontal extent matches a 4:3 picture at m_Fov. Example:
    // 60 degrees at 16:9 gives tan 30° x 4/3 ≈ 0.770, divided by 1.778 ≈ 0.433, so about 46.8
    // degrees.
    if (m_KeepHorizontalFov)
        fov = 2 * std::atan2(std::tan(m_Fov / 2) * kReferenceAspect, m_Aspect);
    // An orthographic camera ignores the field of view and the aspect.
    if (m_Orthographic)
        D3DXMatrixOrthoLH(&m_Projection, m_OrthoWidth, m_OrthoHeight, m_Near, m_Far);
    else
        D3DXMatrixPerspectiveFovLH(&m_Projection, fov, m_Aspect, m_Near, m_Far);
}

void Camera::SetFov(float angle)
{
    m_Fov = angle;
    UpdateProjection();
}

void Camera::AnimateFov(float angle, float duration)
{
    if (duration < FLT_EPSILON) {
        SetFov(angle);
        return;
    }
    // Starts from the current angle; m_Fov changes only when RunFovTransition runs.
    m_TransitionStart = m_Fov;
    m_TransitionTarget = angle;
    m_TransitionTimer.SetTime(duration);
    m_TransitionDuration = duration;
    UpdateProjection();
}

// The timer counts down from the duration: the ease runs from the start value at the
// duration to the target at 0.
void Camera::RunFovTransition()
{
    // A duration of 0 marks that no transition is running.
    if (m_TransitionDuration <= FLT_EPSILON)
        return;
    const float left = float(m_TransitionTimer.GetTime());
    if (left > 0) {
        const float ease = CosineEase(left / m_TransitionDuration);
        m_Fov = (1 - ease) * m_TransitionTarget + ease * m_TransitionStart;
    } else {
        m_Fov = m_TransitionTarget;
        m_TransitionDuration = 0;
    }
    UpdateProjection();
}

void Camera::SetNearPlane(float distance)
{
    m_Near = distance;
    UpdateProjection();
}

void Camera::SetFarPlane(float distance)
{
    m_Far = distance;
    UpdateProjection();
}

void Camera::SetAspectRatio(float aspect)
{
    m_Aspect = aspect;
    UpdateProjection();
}

void Camera::SetOrthoSize(float width, float height)
{
    m_OrthoWidth = width;
    m_OrthoHeight = height;
    UpdateProjection();
}

void Camera::SetKeepHorizontalFov(bool keep)
{
    m_KeepHorizontalFov = keep;
    UpdateProjection();
}

// ---- Targets ----

void Camera::SetTargetObject(Object* target)
{
    m_TargetObject = target;
    m_UseTargetPoint = false;
}

void Camera::SetTargetPoint(const D3DXVECTOR3& point)
{
    m_TargetPoint = point;
    m_UseTargetPoint = true;
    m_TargetObject = nullptr;
}

void Camera::ClearTarget()
{
    m_TargetObject = nullptr;
    m_TargetPoint = D3DXVECTOR3(0, 0, 0);
    m_UseTargetPoint = false;
}

D3DXVECTOR3 Camera::GetTargetPosition() const
{
    if (m_TargetObject)
        return m_TargetObject->GetWorldPosition();
    return m_UseTargetPoint ? m_TargetPoint : D3DXVECTOR3(0, 0, 0);
}

// ---- View ----

void Camera::UpdateView()
{
    // Every view update also advances the field-of-view transition.
    RunFovTransition();
    D3DXMATRIX& world = GetWorldMatrix();
    // The first update after locking records the world Z. Later updates write it back into the
    // world matrix, which holds the camera at that height.
    if (m_HeightLocked) {
        if (m_HeightCaptured) {
            world._43 = m_CapturedHeight;
        } else {
            m_CapturedHeight = world._43;
            m_HeightCaptured = true;
        }
    }
    if (!m_TargetObject && !m_UseTargetPoint) {
        // Negating the local Z axis changes the handedness and makes the camera look along −Z.
        D3DXMATRIX turned = world;
        turned._31 = -turned._31;
        turned._32 = -turned._32;
        turned._33 = -turned._33;
        turned._34 = -turned._34;
        D3DXMatrixInverse(&m_View, nullptr, &turned);
    } else {
        // The look-at is built on points with X and Y exchanged, which changes the handedness;
        // exchanging the view's first two rows then exchanges X and Y back.
        const D3DXVECTOR3 at = GetTargetPosition();
        const D3DXVECTOR3 eye = MatrixTranslation(world);
        const D3DXVECTOR3 swappedEye(eye.y, eye.x, eye.z), swappedAt(at.y, at.x, at.z), up(0, 0, 1);
        D3DXMatrixLookAtLH(&m_View, &swappedEye, &swappedAt, &up);
        // Three columns suffice because a look-at matrix has 0 in the fourth column of those rows.
        for (int column = 0; column < 3; ++column)
            std::swap(m_View(0, column), m_View(1, column));
    }
    if (m_MirrorMode)
        m_View = m_MirrorReflection * m_View * m_MirrorFlip;
    // The view's first two columns hold the camera's right and up axes in world coordinates.
    m_Up = D3DXVECTOR3(m_View._12, m_View._22, m_View._32);
    D3DXVec3Normalize(&m_Up, &m_Up);
    m_Right = D3DXVECTOR3(m_View._11, m_View._21, m_View._31);
    D3DXVec3Normalize(&m_Right, &m_Right);
}

void Camera::Apply(IDirect3DDevice9*)
{
    // The view is updated before it is set and before the frustum is taken from it.
    g_pCurrentCamera = this;
    UpdateView();
    DeviceStateManager* manager = DeviceStateManager::GetInstance();
    manager->SetCurrentCamera(this);
    manager->SetTransform(D3DTS_VIEW, &m_View);
    manager->SetTransform(D3DTS_PROJECTION, &m_Projection);
    ComputeFrustumPlanes(m_FrustumPlanes);
    g_CurrentFrustumPlanes = m_FrustumPlanes;
}

void Camera::SetPosition(const D3DXVECTOR3& position)
{
    D3DXMATRIX& local = GetLocalMatrix();
    local._41 = position.x;
    local._42 = m_SwapYZ ? position.z : position.y;
    local._43 = m_SwapYZ ? position.y : position.z;
    UpdateHierarchy();
}

D3DXVECTOR3 Camera::GetLookDirection()
{
    UpdateView();
    return D3DXVECTOR3(m_View._13, m_View._23, m_View._33);
}

D3DXVECTOR3 Camera::GetUpVector()
{
    UpdateView();
    return m_SwapYZ ? D3DXVECTOR3(m_Up.x, m_Up.z, m_Up.y) : m_Up;
}

// The planes of the clip volume −w ≤ x ≤ w, −w ≤ y ≤ w, 0 ≤ z ≤ w taken back through
// view × projection, from the columns of that matrix.
void Camera::ComputeFrustumPlanes(CFrustumPlanes& frustum) const
{
    const D3DXMATRIX m = m_View * m_Projection;
    auto column = [&](int c) { return D3DXVECTOR4(m(0, c), m(1, c), m(2, c), m(3, c)); };
    const D3DXVECTOR4 c1 = column(0), c2 = column(1), c3 = column(2), c4 = column(3);
    // The planes are left, right, top, bottom, near and far. They are not normalised, so their
    // values give scaled distances.
    const D3DXVECTOR4 planes[CFrustumPlanes::kCount] = {c4 + c1, c4 - c1, c4 - c2, c4 + c2, c3, c4 - c3};
    for (int i = 0; i < CFrustumPlanes::kCount; ++i)
        frustum.planes[i] = D3DXPLANE(planes[i]);
}

const CFrustumPlanes& Camera::UpdateFrustumPlanes()
{
    ComputeFrustumPlanes(m_FrustumPlanes);
    return m_FrustumPlanes;
}

D3DXVECTOR3 Camera::ScreenToDirection(float x, float y)
{
    const D3DXMATRIX viewProjection = m_View * m_Projection;
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
    // x and y are screen fractions from the top left; for example, the centre (0.5, 0.5) maps to
    // clip x = y = 0.
    const D3DXVECTOR3 clip(2 * x - 1, 1 - 2 * y, -100);
    D3DXVECTOR3 point;
    D3DXVec3TransformCoord(&point, &clip, &inverse);
    D3DXVECTOR3 direction = point - GetWorldPosition();
    D3DXVec3Normalize(&direction, &direction);
    return direction;
}

bool Camera::GetEulerAngles(float& x, float& y, float& z) const
{
    const D3DXMATRIX& w = GetWorldMatrix();
    // When _13 is ±1, Y is ±90 degrees and X and Z turn about the same axis; Z is then set to 0, X
    // takes the whole turn, and the result is false.
    if (w._13 < 1 && w._13 > -1) {
        x = std::atan2(-w._23, w._33);
        y = std::asin(w._13);
        z = std::atan2(-w._12, w._11);
        return true;
    }
    x = w._13 <= -1 ? -std::atan2(w._21, w._22) : std::atan2(w._21, w._22);
    y = w._13 <= -1 ? -D3DX_PI / 2 : D3DX_PI / 2;
    z = 0;
    return false;
}
