#include "EffectBench.h"

#include "Engine/Graphics/DeviceStateManager.h"

#include <cmath>

namespace {

const D3DXMATRIX kIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

D3DXMATRIX Transposed(const D3DXMATRIX& matrix)
{
    D3DXMATRIX transposed;
    D3DXMatrixTranspose(&transposed, &matrix);
    return transposed;
}

// Writes through the technique's variable (the first setter fixes its kind), only when a pass
// of the technique uses the name, as the material's binders do.
template <class Write>
void WriteUsed(Technique& technique, const std::string& name, Write write)
{
    if (technique.HasVariableUsage(name))
        write(*technique.GetVariable(name));
}

} // namespace

CBenchMesh MakePanel(const D3DXVECTOR3& centre, const D3DXVECTOR3& axisU, const D3DXVECTOR3& axisV, int cells)
{
    D3DXVECTOR3 normal;
    D3DXVec3Cross(&normal, &axisU, &axisV);
    D3DXVec3Normalize(&normal, &normal);
    CBenchMesh mesh;
    for (int row = 0; row <= cells; ++row)
        for (int column = 0; column <= cells; ++column) {
            const float u = float(column) / cells, v = float(row) / cells;
            mesh.vertices.push_back({centre + axisU * (2 * u - 1) + axisV * (2 * v - 1), normal, u, v, u, v});
        }
    // Clockwise as the camera sees the front: the materials cull counter-clockwise faces.
    for (int row = 0; row < cells; ++row)
        for (int column = 0; column < cells; ++column) {
            const uint16_t a = uint16_t(row * (cells + 1) + column), b = uint16_t(a + cells + 1);
            for (uint16_t index : {a, uint16_t(a + 1), b, uint16_t(a + 1), uint16_t(b + 1), b})
                mesh.indices.push_back(index);
        }
    return mesh;
}

CBenchMesh MakeSphere(const D3DXVECTOR3& centre, float radius, int rings, int segments)
{
    CBenchMesh mesh;
    for (int ring = 0; ring <= rings; ++ring) {
        const float theta = D3DX_PI * ring / rings;
        for (int segment = 0; segment <= segments; ++segment) {
            const float phi = 2 * D3DX_PI * segment / segments;
            const D3DXVECTOR3 normal(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
            const float u = float(segment) / segments, v = float(ring) / rings;
            mesh.vertices.push_back({centre + normal * radius, normal, u, v, u, v});
        }
    }
    for (int ring = 0; ring < rings; ++ring)
        for (int segment = 0; segment < segments; ++segment) {
            const uint16_t a = uint16_t(ring * (segments + 1) + segment), b = uint16_t(a + segments + 1);
            for (uint16_t index : {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)})
                mesh.indices.push_back(index);
        }
    return mesh;
}

void SetCoordinates(CBenchMesh& mesh, float u0, float v0, float u1, float v1)
{
    for (CBenchVertex& vertex : mesh.vertices) {
        vertex.u0 = u0;
        vertex.v0 = v0;
        vertex.u1 = u1;
        vertex.v1 = v1;
    }
}

CBenchCamera LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up, float fov,
                    float aspect)
{
    CBenchCamera camera = {{}, {}, eye};
    D3DXMatrixLookAtLH(&camera.view, &eye, &target, &up);
    D3DXMatrixPerspectiveFovLH(&camera.projection, fov, aspect, 10.0f, 5000.0f);
    return camera;
}

CBenchCamera LookAtParallel(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up, float width,
                            float height)
{
    CBenchCamera camera = LookAt(eye, target, up, D3DX_PI / 4, width / height);
    D3DXMatrixOrthoLH(&camera.projection, width, height, 1.0f, 1000.0f);
    return camera;
}

CPixel Unpack(uint32_t pixel)
{
    return {int(pixel >> 16 & 255), int(pixel >> 8 & 255), int(pixel & 255)};
}

std::string Describe(const CPixel& pixel)
{
    return "(" + std::to_string(pixel.r) + ", " + std::to_string(pixel.g) + ", " + std::to_string(pixel.b) + ")";
}

void CEffectBench::SetUp()
{
    ASSERT_TRUE(m_Device.IsValid());
    DeviceStateManager* states = DeviceStateManager::GetInstance();
    states->SetDevice(Device());
    // The application's filtering (effects leave it to the application).
    for (DWORD sampler = 0; sampler < 8; ++sampler) {
        states->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        states->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
}

void CEffectBench::TearDown()
{
    for (DWORD stage = 0; stage < 8; ++stage)
        Device()->SetTexture(stage, nullptr);
    Device()->SetVertexShader(nullptr);
    Device()->SetPixelShader(nullptr);
    DeviceStateManager::GetInstance()->SetDevice(nullptr);
}

bool CEffectBench::Select(const std::vector<std::string>& maps, const char* pattern)
{
    Effect* effect = m_Effects.FindEffect(maps, pattern);
    if (!effect || effect->GetTechniqueCount() == 0)
        return false;
    m_Technique = effect->GetTechnique(0);
    return true;
}

void CEffectBench::WriteMap(const std::string& slot, const CBenchMap& map)
{
    WriteUsed(m_Technique, slot, [&](EffectVariable& v) { v.SetTexture(map.texture); });
    WriteUsed(m_Technique, slot + "TexCoordIndex", [&](EffectVariable& v) { v.SetInt(map.texCoordIndex); });
    WriteUsed(m_Technique, slot + "TransformMatrix", [&](EffectVariable& v) { v.SetMatrix(map.transform); });
    WriteUsed(m_Technique, slot + "TransformFlags", [&](EffectVariable& v) { v.SetInt(map.transformFlags); });
    WriteUsed(m_Technique, slot + "AddressU", [&](EffectVariable& v) { v.SetInt(map.addressU); });
    WriteUsed(m_Technique, slot + "AddressV", [&](EffectVariable& v) { v.SetInt(map.addressV); });
    if (slot == "Environment" || slot == "Specular") {
        const bool cube = map.texture && map.texture->GetType() == D3DRTYPE_CUBETEXTURE;
        WriteUsed(m_Technique, slot + "Type", [&](EffectVariable& v) { v.SetInt(cube ? 3 : 2); });
    }
}

void CEffectBench::WriteVector(const std::string& name, float x, float y, float z, float w)
{
    WriteUsed(m_Technique, name, [&](EffectVariable& v) { v.SetVector(x, y, z, w); });
}

void CEffectBench::WriteMatrix(const std::string& name, const D3DXMATRIX& matrix)
{
    WriteUsed(m_Technique, name, [&](EffectVariable& v) { v.SetMatrix(matrix); });
}

void CEffectBench::SetCamera(const CBenchCamera& camera)
{
    m_Camera = camera;
    DeviceStateManager* states = DeviceStateManager::GetInstance();
    states->SetTransform(D3DTS_VIEW, &camera.view);
    states->SetTransform(D3DTS_PROJECTION, &camera.projection);
}

void CEffectBench::SetLighting(D3DCOLOR ambient, const D3DXVECTOR3* direction, const D3DCOLORVALUE& colour)
{
    DeviceStateManager* states = DeviceStateManager::GetInstance();
    states->SetRenderState(D3DRS_AMBIENT, ambient);
    if (direction) {
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = colour;
        light.Direction = *direction;
        states->SetLight(0, light);
    }
    states->LightEnable(0, direction != nullptr);
}

void CEffectBench::Clear(D3DCOLOR colour)
{
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0);
}

void CEffectBench::Draw(const CBenchMesh& mesh, const D3DMATERIAL9& material, const D3DXMATRIX& world, bool transparent,
                        const std::function<void()>& afterPass)
{
    DeviceStateManager* states = DeviceStateManager::GetInstance();
    states->SetTransform(D3DTS_WORLD, &world);

    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &world);
    WriteMatrix("WorldViewProjectionMatrix", Transposed(world * m_Camera.view * m_Camera.projection));
    WriteMatrix("ViewProjectionMatrix", Transposed(m_Camera.view * m_Camera.projection));
    WriteMatrix("WorldViewMatrix", Transposed(world * m_Camera.view));
    WriteMatrix("WorldMatrix", Transposed(world));
    WriteMatrix("InverseWorldMatrix", Transposed(inverse));
    WriteMatrix("InverseTransposeWorldMatrix", inverse);
    WriteMatrix("ViewMatrix", Transposed(m_Camera.view));
    WriteMatrix("ProjectionMatrix", Transposed(m_Camera.projection));
    WriteVector("EyePosition", m_Camera.eye.x, m_Camera.eye.y, m_Camera.eye.z, 0);

    Device()->BeginScene();
    states->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    states->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, transparent);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, transparent);
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    for (int pass = 0; pass < m_Technique.GetPassCount(); ++pass) {
        states->PushStates();
        Device()->SetFVF(kBenchVertexFormat);
        Device()->SetVertexShader(nullptr);
        Device()->SetMaterial(&material);
        states->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        m_Technique.ApplyPass(pass);
        if (afterPass)
            afterPass();
        Device()->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(mesh.vertices.size()),
                                         UINT(mesh.indices.size() / 3), mesh.indices.data(), D3DFMT_INDEX16,
                                         mesh.vertices.data(), sizeof(CBenchVertex));
        states->PopStates();
    }
    Device()->EndScene();
}

void CEffectBench::SaveFrame(const std::string& name) const
{
    CComHolder<IDirect3DSurface9> backBuffer;
    if (SUCCEEDED(Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.Receive())))
        D3DXSaveSurfaceToFileA(name.c_str(), D3DXIFF_JPG, backBuffer.Get(), nullptr, nullptr);
}

D3DXVECTOR2 CEffectBench::ToScreen(const D3DXVECTOR3& point) const
{
    D3DXVECTOR3 projected;
    const D3DXMATRIX viewProjection = m_Camera.view * m_Camera.projection;
    D3DXVec3TransformCoord(&projected, &point, &viewProjection);
    return {(projected.x * 0.5f + 0.5f) * Width(), (0.5f - projected.y * 0.5f) * Height()};
}

IDirect3DTexture9* CEffectBench::MakeTexture(UINT width, UINT height, const std::vector<D3DCOLOR>& texels)
{
    CComHolder<IDirect3DTexture9> texture;
    EXPECT_EQ(Device()->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Receive(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked = {};
    if (texture && SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
        for (UINT y = 0; y < height; ++y)
            std::copy_n(texels.begin() + y * width, width,
                        reinterpret_cast<D3DCOLOR*>(static_cast<char*>(locked.pBits) + y * locked.Pitch));
        texture->UnlockRect(0);
    }
    IDirect3DTexture9* made = texture.Get();
    m_Textures.emplace_back(texture.Detach());
    return made;
}

IDirect3DTexture9* CEffectBench::CoordinateTexture(UINT size)
{
    CComHolder<IDirect3DTexture9> texture;
    EXPECT_EQ(Device()->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Receive(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked = {};
    if (texture && SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
        for (UINT y = 0; y < size; ++y) {
            auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<char*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < size; ++x)
                row[x] = D3DCOLOR_XRGB((x * 255 + (size - 1) / 2) / (size - 1), (y * 255 + (size - 1) / 2) / (size - 1), 0);
        }
        texture->UnlockRect(0);
    }
    IDirect3DTexture9* made = texture.Get();
    m_Textures.emplace_back(texture.Detach());
    return made;
}

IDirect3DCubeTexture9* CEffectBench::CubeTexture(const std::vector<D3DCOLOR>& faces)
{
    CComHolder<IDirect3DCubeTexture9> cube;
    EXPECT_EQ(Device()->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, cube.Receive(), nullptr), D3D_OK);
    for (UINT face = 0; cube && face < 6; ++face) {
        D3DLOCKED_RECT locked = {};
        if (FAILED(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, 0)))
            continue;
        for (UINT y = 0; y < 4; ++y)
            std::fill_n(reinterpret_cast<D3DCOLOR*>(static_cast<char*>(locked.pBits) + y * locked.Pitch), 4,
                        faces[face % faces.size()]);
        cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    IDirect3DCubeTexture9* made = cube.Get();
    m_Textures.emplace_back(cube.Detach());
    return made;
}

IDirect3DBaseTexture9* CEffectBench::LoadTexture(const std::string& bytes, bool cube)
{
    CComHolder<IDirect3DBaseTexture9> texture;
    if (cube) {
        CComHolder<IDirect3DCubeTexture9> loaded;
        EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemory(Device(), bytes.data(), UINT(bytes.size()), loaded.Receive()),
                  D3D_OK);
        texture.Reset(loaded.Detach());
    } else {
        CComHolder<IDirect3DTexture9> loaded;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(Device(), bytes.data(), UINT(bytes.size()), D3DX_DEFAULT_NONPOW2,
                                                      D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                      loaded.Receive()),
                  D3D_OK);
        texture.Reset(loaded.Detach());
    }
    m_Textures.push_back(texture);
    return texture.Get();
}

D3DMATERIAL9 CEffectBench::Material(const D3DCOLORVALUE& diffuse, const D3DCOLORVALUE& ambient)
{
    D3DMATERIAL9 material = {};
    material.Diffuse = diffuse;
    material.Ambient = ambient;
    return material;
}
