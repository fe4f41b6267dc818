/*
 * Turns mouse drags into a rotation and keeps a plain look-at camera. CArcBall maps cursor
 * positions onto a sphere fitted to the window. BeginDrag saves the start point and the current
 * rotation, Drag composes the arc since then onto that saved rotation, and HandleMessage routes
 * mouse messages to both. CSimpleCamera rebuilds its view and billboard matrices whenever its view
 * parameters change.
 */
#include "Engine/Graphics/ViewControls.h"

#include <windowsx.h>

#include <cmath>

// ---- Arcball ----

CArcBall::CArcBall() { Reset(); }

void CArcBall::SetWindow(int width, int height, float radius)
{
    // Clamped to positive values because SpherePoint divides by them.
    m_Width = width > 0 ? width : 1;
    m_Height = height > 0 ? height : 1;
    m_Radius = radius > 0.0f ? radius : 1.0f;
}

void CArcBall::Reset()
{
    D3DXQuaternionIdentity(&m_BeforeDrag);
    D3DXQuaternionIdentity(&m_Now);
    D3DXMatrixIdentity(&m_Rotation);
    m_Dragging = false;
}

D3DXVECTOR3 CArcBall::SpherePoint(int x, int y) const
{
    const float halfWidth = m_Width / 2.0f, halfHeight = m_Height / 2.0f;
    // Example: in a 200 x 100 window with radius 1, the cursor at (150, 50) gives (0.5, 0), and
    // then z = sqrt(0.75) ≈ 0.866.
    const float sx = (x - halfWidth) / (m_Radius * halfWidth);
    const float sy = -(y - halfHeight) / (m_Radius * halfHeight); // window rows grow downwards
    const float squared = sx * sx + sy * sy;
    // Outside the ball the point is pulled onto the rim at z 0, so the vector stays unit length.
    if (squared > 1.0f) {
        const float scale = 1.0f / std::sqrt(squared);
        return D3DXVECTOR3(sx * scale, sy * scale, 0.0f);
    }
    return D3DXVECTOR3(sx, sy, std::sqrt(1.0f - squared));
}

void CArcBall::BeginDrag(int x, int y)
{
    m_Dragging = true;
    m_BeforeDrag = m_Now;
    m_DragStart = SpherePoint(x, y);
}

void CArcBall::Drag(int x, int y)
{
    if (!m_Dragging)
        return;
    const D3DXVECTOR3 to = SpherePoint(x, y);
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &m_DragStart, &to);
    // (from x to, from . to) turns by twice the arc between the two points.
    const D3DXQUATERNION arc(axis.x, axis.y, axis.z, D3DXVec3Dot(&m_DragStart, &to));
    // Composed onto the rotation saved at BeginDrag, so each move replaces the previous arc rather
    // than adding to it.
    D3DXQuaternionMultiply(&m_Now, &m_BeforeDrag, &arc);
    D3DXMatrixRotationQuaternion(&m_Rotation, &m_Now);
}

bool CArcBall::HandleMessage(UINT message, WPARAM, LPARAM lParam)
{
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    switch (message) {
    case WM_LBUTTONDOWN:
        BeginDrag(x, y);
        return true;
    case WM_MOUSEMOVE:
        Drag(x, y);
        // Mouse moves are claimed only during a drag.
        return m_Dragging;
    case WM_LBUTTONUP:
        EndDrag();
        return true;
    default:
        return false;
    }
}

// ---- Simple camera ----

CSimpleCamera::CSimpleCamera()
{
    SetViewParams(m_Eye, m_LookAt, m_Up);
    SetProjParams(D3DX_PI / 4, 1.0f, 1.0f, 1000.0f);
}

void CSimpleCamera::SetViewParams(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up)
{
    m_Eye = eye;
    m_LookAt = lookAt;
    m_Up = up;
    const D3DXVECTOR3 toTarget = lookAt - eye;
    D3DXVec3Normalize(&m_Direction, &toTarget);
    D3DXMatrixLookAtLH(&m_View, &m_Eye, &m_LookAt, &m_Up);
    // The inverse view with its translation zeroed holds the camera's rotation alone, for turning
    // quads to face the camera.
    D3DXMatrixInverse(&m_Billboard, nullptr, &m_View);
    m_Billboard._41 = m_Billboard._42 = m_Billboard._43 = 0.0f;
}

void CSimpleCamera::SetProjParams(float fieldOfView, float aspect, float nearPlane, float farPlane)
{
    D3DXMatrixPerspectiveFovLH(&m_Projection, fieldOfView, aspect, nearPlane, farPlane);
}
