#pragma once
// Two small view helpers for tools and test scenes that have no scene graph camera: an arcball
// that turns mouse drags in a window into a rotation, and a simple camera that keeps a view
// and a projection matrix from an eye, a target and lens values.
//
// Plain values: they own nothing and survive device resets untouched. Main thread only.

#include <windows.h>

#include <d3dx9.h>

// Shoemake's arcball: a drag from one point of the window to another turns the object about the
// axis normal to both points on a sphere over the window, by twice the arc between them, so a
// drag across the sphere's radius turns it half way round.
class CArcBall {
public:
    CArcBall();

    // The window's client size and the sphere's radius as a share of half that size.
    void SetWindow(int width, int height, float radius = 0.9f);
    // Left button down starts a drag, mouse moves while dragging turn, left button up ends it;
    // true when the message was one of those.
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void BeginDrag(int x, int y);
    void Drag(int x, int y);
    void EndDrag() { m_Dragging = false; }
    bool IsDragging() const { return m_Dragging; }
    // Back to no rotation.
    void Reset();

    // The rotation of every drag so far, the current one included.
    const D3DXMATRIX& GetRotationMatrix() const { return m_Rotation; }

private:
    // The point of the sphere under a window point; points outside the sphere go to its rim.
    D3DXVECTOR3 SpherePoint(int x, int y) const;

    int m_Width = 1, m_Height = 1;
    float m_Radius = 0.9f;
    bool m_Dragging = false;
    D3DXVECTOR3 m_DragStart = {0, 0, 1};
    D3DXQUATERNION m_BeforeDrag;
    D3DXQUATERNION m_Now;
    D3DXMATRIX m_Rotation;
};

// A left-handed look-at camera with a perspective lens.
class CSimpleCamera {
public:
    CSimpleCamera();

    void SetViewParams(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up);
    // Vertical field of view in radians, width / height, near and far distances.
    void SetProjParams(float fieldOfView, float aspect, float nearPlane, float farPlane);

    const D3DXMATRIX& GetViewMatrix() const { return m_View; }
    const D3DXMATRIX& GetProjMatrix() const { return m_Projection; }
    // The view's rotation undone: turns quads to face the camera.
    const D3DXMATRIX& GetBillboardMatrix() const { return m_Billboard; }
    const D3DXVECTOR3& GetEyePt() const { return m_Eye; }
    const D3DXVECTOR3& GetLookAtPt() const { return m_LookAt; }
    // Unit vector from the eye to the target.
    const D3DXVECTOR3& GetViewDir() const { return m_Direction; }

private:
    D3DXVECTOR3 m_Eye = {0, 0, 0}, m_LookAt = {0, 0, 1}, m_Up = {0, 1, 0}, m_Direction = {0, 0, 1};
    D3DXMATRIX m_View, m_Billboard, m_Projection;
};
