// Skinned mesh parts: the "BoneInfo" stream, the bind pose of the bones, and the palette of
// bone matrices sent to the effect before every pass.
#include "Engine/Scene/Mesh.h"

#include "Engine/Effects/Material.h"
#include "Engine/Scene/DebugOverlay.h"
#include "Engine/Scene/Object.h"
#include "Engine/Utils/Log.h"

#include <algorithm>
#include <cstring>

namespace {

// Bone index that marks an unused slot in a vertex's bone record.
constexpr uint8_t kNoBone = 255;
constexpr uint32_t kBoneInfoFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
constexpr UINT kBoneInfoStride = sizeof(Mesh::CBoneRecord);
// Each bone sends three vectors, the rows of a 4x3 matrix, with the translation in the fourth
// component.
constexpr unsigned kPaletteRowsPerBone = 3;

} // namespace

D3DXMATRIX BindPoseWorld(const Object* object)
{
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    // Multiplies the first key frame of the object by those of each parent in turn, child first; a
    // null object gives the identity.
    for (const Object* o = object; o; o = o->GetParent())
        world *= o->GetFirstKeyFrame().matrix;
    return world;
}

void Mesh::SetSkinned(bool skinned)
{
    m_Skinned = skinned;
    if (!skinned)
        return;
    // The bone stream is built only once, on the first switch to skinned, and only when bone data
    // exists.
    if (!m_BoneData.empty() && !m_BoneInfoBuffer) {
        BuildBoneInfoBuffer();
        // The bind pose is marked stale so that the next ApplyBones recomputes it.
        m_BindPoseReady = false;
    }
    // The box does not follow the bones.
    m_CullTests = false;
}

void Mesh::BuildBoneInfoBuffer()
{
    // One record per vertex that has bone data.
    m_BoneInfoBuffer = CVertexBufferManager::GetInstance()->CreateManagedBuffer(
        uint32_t(m_BoneData.size() * sizeof(CBoneRecord)), kBoneInfoFvf, 0, D3DPOOL_DEFAULT, false, "BoneInfo");
    // Opened with the write flag; each record is rewritten from m_BoneData below.
    CBoneRecord* records = reinterpret_cast<CBoneRecord*>(m_BoneInfoBuffer->GetData(true));
    for (size_t v = 0; v < m_BoneData.size(); ++v) {
        CBoneRecord record = m_BoneData[v];
        // An index of 255 means no bone: it weighs nothing and reads palette entry 0.
        for (int i = 0; i < 3; ++i)
            if (record.indices[i] == kNoBone)
                record.weights[i] = 0;
        for (uint8_t& index : record.indices)
            if (index == kNoBone)
                index = 0;
        records[v] = record;
    }
}

void Mesh::PrepareBones()
{
    // The palette has one entry per named bone, and each bone's palette index must be below this
    // count.
    const size_t count = m_Bones.size();
    const D3DXMATRIX ownerPose = BindPoseWorld(m_Owner);
    // A bone left out keeps the part's bind pose, so its vertices stay where they were made.
    m_BoneObjects.assign(count, nullptr);
    m_BoneOffsets.assign(count, ownerPose);
    for (const CBone& bone : m_Bones) {
        // A bone whose palette index lies past the palette is logged and its entry keeps the
        // default.
        if (bone.paletteIndex >= count) {
            LogPrint("Object %s[%u]: bone %s has palette index %u, past its %u bones; the bone is skipped\n",
                     OwnerName().c_str(), m_PartIndex, bone.name.c_str(), unsigned(bone.paletteIndex),
                     unsigned(count));
            continue;
        }
        Object* object = m_Scene ? m_Scene->FindObject(bone.name) : nullptr;
        D3DXMATRIX inverse;
        const D3DXMATRIX bonePose = BindPoseWorld(object);
        // BindPoseWorld of a null object is the identity, which inverts, so the object is checked
        // separately.
        if (!object || !D3DXMatrixInverse(&inverse, nullptr, &bonePose)) {
            LogPrint("Object %s[%u]: bone %s names no object with a usable pose; the bone is skipped\n",
                     OwnerName().c_str(), m_PartIndex, bone.name.c_str());
            continue;
        }
        m_BoneObjects[bone.paletteIndex] = object;
        // In ApplyBones this offset is multiplied by the bone's world matrix, so when that world
        // matrix equals the bone's bind pose the entry reduces to ownerPose.
        m_BoneOffsets[bone.paletteIndex] = ownerPose * inverse;
    }
    m_BindPoseReady = true;
}

uint32_t Mesh::ApplyBones(IDirect3DDevice9* device, uint32_t stream)
{
    if (!m_BoneInfoBuffer)
        return stream;
    // The bind pose is rebuilt lazily, here on the first draw after anything marks it stale.
    if (!m_BindPoseReady)
        PrepareBones();
    // The effect variable is looked up again when the material changes or the weak reference has
    // expired.
    if (m_Material != m_PaletteMaterial || m_BoneMatricesVar.expired()) {
        m_PaletteMaterial = m_Material;
        Technique* technique = m_Material ? m_Material->GetTechnique() : nullptr; // brings it up to date
        m_BoneMatricesVar = technique ? technique->GetVariable("BoneMatrices") : EffectVariablePtr();
    }
    const EffectVariablePtr variable = m_BoneMatricesVar.lock();
    // Without a "BoneMatrices" variable neither the palette nor the bone stream is sent, and the
    // caller's stream comes back unchanged.
    if (!variable)
        return stream;
    // Three vectors per bone: 20 bones need 60 vectors.
    m_Palette.resize(kPaletteRowsPerBone * m_BoneObjects.size());
    for (size_t i = 0; i < m_BoneObjects.size(); ++i) {
        D3DXMATRIX m = m_BoneOffsets[i];
        if (m_BoneObjects[i])
            m *= m_BoneObjects[i]->GetWorldMatrix();
        // Each vector holds one column of the matrix, its translation entry included, which gives
        // the transposed 4x3 layout.
        m_Palette[3 * i] = D3DXVECTOR4(m._11, m._21, m._31, m._41);
        m_Palette[3 * i + 1] = D3DXVECTOR4(m._12, m._22, m._32, m._42);
        m_Palette[3 * i + 2] = D3DXVECTOR4(m._13, m._23, m._33, m._43);
    }
    // An empty palette is sent as a null pointer with a count of 0.
    variable->SetVectorArray(m_Palette.empty() ? nullptr : &m_Palette[0].x, unsigned(m_Palette.size()));
    // The bone stream goes on the stream after the tangents, and the next free stream is returned.
    device->SetStreamSource(stream, m_BoneInfoBuffer->GetBuffer(), m_BoneInfoBuffer->GetOffset(), kBoneInfoStride);
    return stream + 1;
}

void Mesh::AppendBoneNameSuffix(const std::string& suffix)
{
    for (CBone& bone : m_Bones)
        bone.name += suffix;
    // Bone objects are found by name, so a renamed bone forces a rebuild of the bind pose on the
    // next draw.
    m_BindPoseReady = false;
}

void Mesh::RenameBone(const std::string& oldName, const std::string& newName)
{
    const auto found =
        std::find_if(m_Bones.begin(), m_Bones.end(), [&](const CBone& bone) { return bone.name == oldName; });
    // Only the first bone with the old name is renamed, and the bind pose is marked stale even
    // when no bone matches.
    if (found != m_Bones.end())
        found->name = newName;
    m_BindPoseReady = false;
}

void Mesh::DrawBones() const
{
    IDebugOverlay* overlay = GetDebugOverlay();
    if (!overlay)
        return;
    const D3DXVECTOR3 extent = m_BoundsMax - m_BoundsMin;
    // Each bone box starts as a cube with a side of a tenth of the part's smallest extent, around
    // the bone's origin.
    const float s = 0.1f * std::min({extent.x, extent.y, extent.z});
    const D3DXCOLOR white(1, 1, 1, 1);
    for (const Object* bone : m_BoneObjects) {
        if (!bone)
            continue;
        D3DXVECTOR3 low(-s / 2, -s / 2, -s / 2), high(s / 2, s / 2, s / 2);
        // The box grows to take in the local positions of the bone's children.
        for (int c = 0; c < bone->GetChildCount(); ++c) {
            const D3DXVECTOR3 child = bone->GetChild(c)->GetLocalPosition();
            D3DXVec3Minimize(&low, &low, &child);
            D3DXVec3Maximize(&high, &high, &child);
        }
        const D3DXVECTOR3 size = high - low;
        const D3DXMATRIX& world = bone->GetWorldMatrix();
        const D3DXVECTOR3 half = size / 2;
        D3DXVECTOR3 offset;
        // The centre is the bone's world position moved by half the box size, turned by the bone's
        // world matrix.
        D3DXVec3TransformNormal(&offset, &half, &world);
        const D3DXVECTOR3 centre = bone->GetWorldPosition() + offset;
        // The box's corners, turned by the bone's world matrix around the centre.
        std::array<D3DXVECTOR3, 8> corners;
        for (int k = 0; k < 8; ++k) {
            const D3DXVECTOR3 local((k & 1 ? half.x : -half.x), (k & 2 ? half.y : -half.y), (k & 4 ? half.z : -half.z));
            D3DXVECTOR3 turned;
            D3DXVec3TransformNormal(&turned, &local, &world);
            corners[size_t(k)] = centre + turned;
        }
        // Edges are drawn as in the octree cube: corners that differ in one bit are joined.
        for (int a = 0; a < 8; ++a)
            for (int bit = 1; bit < 8; bit <<= 1)
                if (!(a & bit))
                    overlay->AddLine(corners[size_t(a)], corners[size_t(a | bit)], white);
    }
}
