/*
 * Lets a user pick a scene object under a screen point and prints that object's details to the
 * debug console. HandleInput casts the point as a ray against every registered CObjectInformation,
 * sorts the hits by distance and moves the selection through them. SetSelectedObject changes which
 * object shows its debug info, and Forget drops a selection whose object is being destroyed.
 * Describe prints the selected object's position, camera distance, parent and visibility, then
 * uses DescribeMesh for each mesh's counts, material, vertex format and metadata. ColourText and
 * VertexFormatText turn colours and vertex layouts into text for those lines.
 */
#include "Engine/Scene/ObjectInformationPanel.h"

#include "Engine/Effects/Material.h"
#include "Engine/Scene/DebugInfo.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/GlobalOrder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace {

enum EPickKind { kPick = 0, kToggleVisibility = 1 };

LIRABELLE_GLOBAL(kGlobalRowObjectInformationPanel) singleton<CObjectInformationPanel>::CHolder g_PanelHolder;

// One code per map kind, in kind order.
const char* const kMapCodes[kMaterialSlotCount] = {"D", "D", "D", "B", "E", "A", "L", "Da", "Ea", "P", "S"};

// Appends the code of every present map slot in slot order, so a material with slots 0 and 4
// present gives those two entries joined. A material with no maps gives an empty string.
std::string MapCodes(const Material& material)
{
    std::string codes;
    for (int kind = 0; kind < kMaterialSlotCount; ++kind)
        if (material.IsMapPresent(kind))
            codes += kMapCodes[kind];
    return codes;
}

std::string EffectName(const Material& material)
{
    const MaterialEffect& effect = material.GetEffectState();
    // An effect that is not ready yields an empty name instead of being asked for one.
    return effect.IsReady() ? effect.GetEffect().GetName() : std::string();
}

// Every composed line goes to the console as text, never as a format.
void ConsoleLine(const std::string& line) { CDebugInfo::Instance()->Printf("%s", line.c_str()); }

void DescribeMesh(unsigned index, Mesh& mesh)
{
    Material* material = mesh.GetMaterial();
    // Faces are the index count divided by three, so 36 indices report 12 faces. The bracket
    // opened here is closed by the last line printed for this mesh.
    std::string line = FormatString("Mesh %u: [faces: %u   vertices: %u", index, mesh.GetIndexCount() / 3,
                                    unsigned(mesh.GetVertexCount()));
    // With a material, the header line is printed here and the variable is reused for the effect,
    // so the shared print below emits the effect line. Without a material, that print emits the
    // header itself.
    if (material) {
        line += "   material: " + material->GetName() + "   maps: " + MapCodes(*material);
        ConsoleLine(line);
        line = "   effect: " + EffectName(*material);
    }
    ConsoleLine(line);
    ConsoleLine("   format: " + VertexFormatText(mesh) + "\n");
    // Without a material the colour and metadata lines are skipped, and the bracket is closed on
    // its own line.
    if (!material) {
        ConsoleLine("]");
        return;
    }
    const D3DMATERIAL9& colours = material->GetColours();
    ConsoleLine("   material props: (D " + ColourText(colours.Diffuse) + ", A " + ColourText(colours.Ambient) + ", S " +
                ColourText(colours.Specular) + ")");
    const nlohmann::json* metadata = material->GetMetadata();
    // A material without metadata prints an empty value before the closing bracket.
    ConsoleLine("   metadata: " + (metadata ? metadata->dump() : std::string()) + "]");
}

} // namespace

std::string ColourText(const D3DCOLORVALUE& colour)
{
    // Prints the channels in r g b a order with two decimals, so 1, 0.5, 0, 1 becomes 1.00 0.50
    // 0.00 1.00.
    return FormatString("%.2f %.2f %.2f %.2f", colour.r, colour.g, colour.b, colour.a);
}

std::string VertexFormatText(const Mesh& mesh)
{
    const uint32_t fvf = mesh.GetFVF();
    std::string text = "S: ";
    // At most one position kind can match. A masked value equal to none of these constants adds no
    // position entry.
    switch (fvf & 0x400E) {
    case D3DFVF_XYZ: text += "POSITION "; break;
    case D3DFVF_XYZRHW: text += "POSITION_RHW "; break;
    case D3DFVF_XYZB1: text += "POSITION_B1 "; break;
    case D3DFVF_XYZB2: text += "POSITION_B2 "; break;
    case D3DFVF_XYZB3: text += "POSITION_B3 "; break;
    case D3DFVF_XYZB4: text += "POSITION_B4 "; break;
    case D3DFVF_XYZB5: text += "POSITION_B5 "; break;
    case D3DFVF_XYZW: text += "POSITION_W "; break;
    default: break;
    }
    if (fvf & D3DFVF_NORMAL)
        text += "NORMAL ";
    if (fvf & D3DFVF_DIFFUSE)
        text += "COLOR0 ";
    if (fvf & D3DFVF_SPECULAR)
        text += "COLOR1 ";
    static const char* const kSetSizes[4] = {"(2) ", "(3) ", "(4) ", "(1) "};
    // The texture-set count sits in bits 8 to 11. Each set's size is a two-bit field starting at
    // bit 16, where field value 0 means two components. For example, one set whose field is 1
    // appends TEXCOORD0(3).
    const unsigned sets = (fvf >> 8) & 0xF;
    for (unsigned i = 0; i < sets; ++i)
        text += FormatString("TEXCOORD%u", i) + kSetSizes[(fvf >> (16 + 2 * i)) & 3];
    // Tangent and skinning entries come from the material and the mesh, not from the format bits.
    // They are listed after a second S: marker.
    if (const Material* material = mesh.GetMaterial())
        if (material->NeedsTangents())
            text += " S: TANGENT BINORMAL ";
    if (mesh.IsSkinned())
        text += " S: TEXCOORD0(3) BLENDINDICES ";
    return text;
}

// ---- CObjectInformationPanel ----

CObjectInformationPanel::CObjectInformationPanel() : m_Font(*BitmapFont::GetShared()) {}

void CObjectInformationPanel::ReloadFont()
{
    m_Font.LoadFromFile("NewFont.fnt");
    m_Font.GetText().SetFont(&m_Font);
}

// A null camera leaves the previous camera and matrices in place. The matrices are copied, so a
// camera that moves later needs another call.
void CObjectInformationPanel::SetCamera(Camera* camera)
{
    if (!camera)
        return;
    m_Camera = camera;
    m_View = camera->GetViewMatrix();
    m_Projection = camera->GetProjectionMatrix();
}

// Hides the old object's debug info before showing the new one. Passing the current object hides
// it and then shows it again, and passing null only clears the selection.
GeomObject* CObjectInformationPanel::SetSelectedObject(GeomObject* object)
{
    if (m_SelectedObject)
        m_SelectedObject->HideDebugInfo();
    m_SelectedObject = object;
    if (object)
        object->ShowDebugInfo();
    return object;
}

// Clears the selection without calling HideDebugInfo, because the object is going away. The
// GeomObject pointer is converted to its CObjectInformation base so that it can be compared with
// the pointer the destructor passes.
void CObjectInformationPanel::Forget(CObjectInformation* object)
{
    if (m_SelectedObject && static_cast<CObjectInformation*>(m_SelectedObject) == object)
        m_SelectedObject = nullptr;
}

void CObjectInformationPanel::HandleInput(int kind, int x, int y)
{
    // Flips the selected object's own visibility and gives the same value to its direct geometry
    // children only. Deeper descendants are not visited here.
    if (kind == kToggleVisibility) {
        if (!m_SelectedObject)
            return;
        const bool visible = !m_SelectedObject->IsVisible();
        m_SelectedObject->SetVisible(visible, false);
        for (int i = 0; i < m_SelectedObject->GetChildCount(); ++i) {
            Object* child = m_SelectedObject->GetChild(i);
            if (child->GetType() == kObjectTypeGeometry)
                static_cast<GeomObject*>(child)->SetVisible(visible, true);
        }
        return;
    }
    if (kind != kPick)
        return;
    // A click at a new point restarts cycling from the nearest hit. A repeated click at the same
    // point keeps the previous index, so the next-farther hit is chosen.
    if (x != m_LastPickPoint.x || y != m_LastPickPoint.y)
        m_PickedIndex = -1;
    const std::vector<CObjectInformation*>& objects = CObjectInformation::GetRegisteredObjects();
    std::multimap<float, int> hits;
    for (size_t j = 0; j < objects.size(); ++j) {
        float distance = 0;
        // Hits at distance zero or less are dropped. Hits at equal distance keep their insertion
        // order in the multimap.
        if (objects[j]->IsPickable() && objects[j]->IntersectRay(x, y, &distance) && distance > 0)
            hits.emplace(distance, int(j));
    }
    if (hits.empty())
        return;
    // Example: hits at distances 2, 5 and 9 belong to objects 4, 1 and 7. The first click takes 4,
    // and repeated clicks at the same point take 1, then 7, then wrap back to 4.
    auto taken = std::find_if(hits.begin(), hits.end(), [this](const auto& hit) { return hit.second == m_PickedIndex; });
    if (taken == hits.end())
        taken = hits.begin();
    else if (++taken == hits.end())
        taken = hits.begin();
    m_PickedIndex = taken->second;
    CObjectInformation* picked = objects[size_t(m_PickedIndex)];
    // Picking the object that is already selected deselects it. In that case the pick point is not
    // stored but the index is, so the next click at the stored point continues from that index.
    if (m_SelectedObject && static_cast<CObjectInformation*>(m_SelectedObject) == picked) {
        m_SelectedObject->HideDebugInfo();
        m_SelectedObject = nullptr;
        return;
    }
    // A registered object that is not a GeomObject converts to null, which clears the selection.
    SetSelectedObject(dynamic_cast<GeomObject*>(picked));
    m_LastPickPoint = {x, y};
}

void CObjectInformationPanel::Describe()
{
    GeomObject* object = m_SelectedObject;
    if (!object)
        return;
    m_Font.GetText().Clear();
    const D3DXVECTOR3 position = object->Object::GetWorldPosition();
    ConsoleLine("Object: " + object->Object::GetName());
    ConsoleLine(FormatString("Position: %f, %f, %f", position.x, position.y, position.z));
    ConsoleLine(FormatString("Animation time: %f", object->GetAnimationTime()));
    // The distance line appears only after a camera has been set.
    if (m_Camera) {
        const D3DXVECTOR3 offset = position - m_Camera->GetWorldPosition();
        ConsoleLine(FormatString("Distance from camera: %f", D3DXVec3Length(&offset)));
    }
    if (Object* parent = object->GetParent())
        ConsoleLine("Parent: " + parent->GetName());
    ConsoleLine(std::string("Visible: ") + (object->IsVisible() ? "true" : "false"));
    for (unsigned i = 0; i < object->GetMeshCount(); ++i)
        DescribeMesh(i, *object->GetMesh(i));
}
