// Billboards: after its world matrix is computed, an object turns toward the scene camera.
//
// Three kinds: in the camera plane (names beginning "bb3"), about the object's own Z axis
// (the default of file objects), and facing the camera with its own rotation replaced.
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/SceneMath.h"

namespace {

// The matrix whose first three columns are x, y and z, with no translation.
D3DXMATRIX FromColumns(const D3DXVECTOR3& x, const D3DXVECTOR3& y, const D3DXVECTOR3& z)
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    const D3DXVECTOR3* columns[3] = {&x, &y, &z};
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            m(row, column) = (*columns[column])[row];
    return m;
}

D3DXMATRIX Inverse(const D3DXMATRIX& m)
{
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &m);
    return inverse;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 unit;
    D3DXVec3Normalize(&unit, &v);
    return unit;
}

D3DXVECTOR3 TransformPoint(const D3DXVECTOR3& point, const D3DXMATRIX& m)
{
    D3DXVECTOR3 result;
    D3DXVec3TransformCoord(&result, &point, &m);
    return result;
}

const D3DXVECTOR3 kZ(0, 0, 1);

} // namespace

void Object::ApplyBillboard()
{
    Camera* camera = g_pSceneCamera;
    if (!m_Billboard || !camera)
        return;
    if (m_BillboardInCameraPlane)
        TurnInCameraPlane(*camera);
    else if (m_BillboardAboutZ)
        TurnAboutZ(*camera);
    else
        TurnToFace(*camera);
}

// The camera's up direction, seen in the object's frame, fixes the turn in the object's XY
// plane; the object keeps its rotation otherwise.
void Object::TurnInCameraPlane(const Camera& camera)
{
    const D3DXVECTOR3 eye = MatrixTranslation(camera.GetWorldMatrix());
    const D3DXMATRIX& view = camera.GetViewMatrix();
    const D3DXVECTOR3 up(view._12, view._22, view._32);
    const D3DXMATRIX toObject = Inverse(m_World);
    const D3DXVECTOR3 a = TransformPoint(eye, toObject);
    const D3DXVECTOR3 b = TransformPoint(eye + D3DXVec3Length(&eye) * up, toObject);
    const D3DXVECTOR3 d = Normalized(b - a);
    const D3DXVECTOR3 x = Normalized(D3DXVECTOR3(-d.y, d.x, 0));
    const D3DXVECTOR3 y = Normalized(D3DXVECTOR3(-x.y, x.x, 0));
    m_World = Inverse(FromColumns(x, y, kZ)) * m_World;
}

// The local +Y axis turns toward the camera about the local Z axis; a tilt is kept.
void Object::TurnAboutZ(const Camera& camera)
{
    const D3DXMATRIX cameraInObject = camera.GetWorldMatrix() * Inverse(m_World);
    const float px = cameraInObject._41, py = cameraInObject._42;
    const D3DXVECTOR3 toCamera = Normalized(D3DXVECTOR3(px, py, 0));
    const D3DXVECTOR3 across = Normalized(D3DXVECTOR3(py, -px, 0));
    m_World = Inverse(FromColumns(across, toCamera, kZ)) * m_World;
}

// The object's rotation is replaced: local +Y points at the camera, local +Z along the
// camera's up; scale and position stay.
void Object::TurnToFace(Camera& camera)
{
    const D3DXVECTOR3 toCamera = Normalized(MatrixTranslation(camera.GetWorldMatrix()) - MatrixTranslation(m_World));
    const D3DXVECTOR3 up = camera.GetUpVector();
    D3DXVECTOR3 right, trueUp;
    D3DXVec3Cross(&right, &toCamera, &up);
    right = Normalized(right);
    D3DXVec3Cross(&trueUp, &right, &toCamera);
    trueUp = Normalized(trueUp);
    const CDecomposedMatrix parts = DecomposeMatrix(m_World);
    m_World = Inverse(FromColumns(right, toCamera, trueUp)) * parts.scale * parts.translation;
}
