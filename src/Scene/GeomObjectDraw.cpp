// A geometry object in the render queue: its parts with their sort groups and keys, the drawing
// of a part with the object's states and lights, its debug drawing and its screen rectangle.
#include "Engine/Scene/GeomObject.h"

#include "Engine/Effects/Material.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Graphics/ScreenProjection.h"
#include "Engine/Scene/DebugOverlay.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/SceneMath.h"
#include "Engine/Utils/Geometry.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

// Set by DrawPart just before a part is drawn and not cleared in this code, so after drawing it
// names the last object that drew.
GeomObject* g_pCurrentObject = nullptr;

namespace {

// The first index each pooled vertex buffer got when a part drawn from it was first prepared.
std::map<IDirect3DVertexBuffer9*, int32_t>& VertexBufferOrder()
{
    // Function-local static, built on first use; entries are not erased in this code, so a buffer
    // keeps its number from then on.
    static std::map<IDirect3DVertexBuffer9*, int32_t> order;
    return order;
}

float g_DebugAxisLength = 30.0f;

// Step added per part index, so parts of one object at equal distance keep index order: part 3
// adds 0.0003.
constexpr float kPartKeyStep = 1e-4f;

// Red, green and blue for the x, y and z axes.
const D3DXCOLOR kAxisColours[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
const D3DXCOLOR kWhite(1, 1, 1, 1);
const D3DXCOLOR kOffScreenNameColour(1.0f, 0.7f, 0.7f, 1.0f);

// A render state's 32 bits: a float's bits, a bool as 0 or 1.
DWORD StateValue(DWORD value)
{
    // Values that are already DWORDs pass through unchanged.
    return value;
}

DWORD StateValue(bool value)
{
    return value ? 1 : 0;
}

DWORD StateValue(float value)
{
    DWORD bits;
    // memcpy carries the float's bits so the device reads the float back, e.g. 1.0f becomes
    // 0x3F800000.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The corners of a box: 0 (min x, min y, min z), 1 (max x, min y, min z), 2 (max x, max y,
// min z), 3 (min x, max y, min z), and 4 to 7 the same at max z.
std::array<D3DXVECTOR3, 8> BoxCorners(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return {D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(b.x, a.y, a.z), D3DXVECTOR3(b.x, b.y, a.z),
            D3DXVECTOR3(a.x, b.y, a.z), D3DXVECTOR3(a.x, a.y, b.z), D3DXVECTOR3(b.x, a.y, b.z),
            D3DXVECTOR3(b.x, b.y, b.z), D3DXVECTOR3(a.x, b.y, b.z)};
}

// The 12 edges: four around the min-z face, four joining it to max z, and four around the max-z
// face.
constexpr std::array<std::pair<int, int>, 12> kBoxEdges = {
    {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5}, {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}, {7, 4}}};

bool GetViewport(D3DVIEWPORT9& viewport)
{
    IDirect3DDevice9* device = DeviceStateManager::GetInstance()->GetDevice();
    // False with no device or when GetViewport fails; callers then draw nothing.
    return device && SUCCEEDED(device->GetViewport(&viewport));
}

} // namespace

GeomObject* GetCurrentObject()
{
    return g_pCurrentObject;
}

void SetDebugAxisLength(float length)
{
    g_DebugAxisLength = length;
}

// ---- Render queue ----

bool RenderQueueLess(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b)
{
    // Group first, then key; since transparent keys are negated distances, farther transparent
    // parts sort first, while opaque parts go near to far.
    if (a->GetSortGroup() != b->GetSortGroup())
        return a->GetSortGroup() < b->GetSortGroup();
    return a->GetSortKey() < b->GetSortKey();
}

GeomObjectPart* GeomObject::GetPart(unsigned index)
{
    // Parts are made lazily: asking for index 5 creates any missing parts from 0 to 5, and an
    // index past the meshes gives null.
    if (index >= m_Meshes.size())
        return nullptr;
    while (m_Parts.size() <= index)
        m_Parts.push_back(std::make_shared<GeomObjectPart>(this, uint32_t(m_Parts.size())));
    return m_Parts[index].get();
}

// Null once the part's mesh was removed from its owner.
Mesh* GeomObjectPart::GetMesh() const
{
    return m_Index < m_Owner->GetMeshCount() ? m_Owner->GetMesh(m_Index) : nullptr;
}

GeomObjectPart::GeomObjectPart(GeomObject* owner, uint32_t index)
    : m_Owner(owner), m_Index(index), m_Transparent(owner->GetMesh(index)->IsTransparent())
{
    m_SortGroup = m_Transparent ? kSortGroupTransparent : kSortGroupOpaque;
}

void GeomObjectPart::SetSortGroup(int32_t group)
{
    m_SortGroup = group;
    // Marking the part prepared keeps Prepare from overwriting this group with one chosen by
    // vertex buffer.
    m_Prepared = true;
}

// Keys stay numbers (a NaN distance counts as 0), so the queue's order is a true order.
void GeomObjectPart::Prepare()
{
    float key = 0;
    // Without a current camera the distance term is 0, and only the index step orders the parts.
    if (const Camera* camera = g_pCurrentCamera) {
        const D3DXVECTOR3 offset = camera->GetWorldPosition() - m_Owner->GetWorldPosition();
        key = D3DXVec3Length(&offset);
        if (std::isnan(key))
            key = 0;
    }
    key += float(m_Index) * kPartKeyStep;
    // Negated so ascending order puts far transparent parts first: at distance 10, part 2 of a
    // transparent object gets -10.0002.
    if (m_Transparent)
        key = -key;
    m_SortKey = key;
    // Grouping by buffer runs once per opaque part; transparent parts keep the transparent group.
    if (m_Prepared || m_Transparent)
        return;
    m_Prepared = true;
    IDirect3DVertexBuffer9* buffer = nullptr;
    if (const Mesh* mesh = GetMesh())
        if (const std::shared_ptr<CVertexManagedBuffer>& managed = mesh->GetManagedVertexBuffer())
            buffer = managed->GetBuffer(); // uploads it first
    std::map<IDirect3DVertexBuffer9*, int32_t>& order = VertexBufferOrder();
    // emplace keeps an existing entry, so the first buffer seen gets 0 and the next new one 1, and
    // parts without a buffer share the null key's number; opaque parts are thus grouped by buffer
    // in first-seen order.
    const auto found = order.emplace(buffer, int32_t(order.size())).first;
    m_SortGroup = kSortGroupOpaque + found->second;
}

// The blending states stay set for the parts drawn after this one.
void GeomObjectPart::Draw()
{
    DeviceStateManager* states = DeviceStateManager::GetInstance();
    // Alpha blending and alpha testing follow this part's transparency on every draw, so an opaque
    // part turns off what a transparent one left on.
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, m_Transparent);
    if (m_Transparent) {
        states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    states->SetRenderState(D3DRS_ALPHATESTENABLE, m_Transparent);
    // DrawPart may then override these states with the object's own.
    m_Owner->DrawPart(states->GetDevice(), m_Index);
}

// ---- Drawing ----

// The world transform is set outside the state scope, and the lights switched off for this
// object are switched on again before the scope closes, so neither leaks into the next part.
void GeomObject::DrawPart(IDirect3DDevice9* device, unsigned index)
{
    DeviceStateManager* states = DeviceStateManager::GetInstance();
    // A hidden part, an octree-culled cullable part or an invalid index still draws its debug
    // overlay when flags are set, under the world matrix inside a pushed state scope.
    if (m_Meshes.empty() || index >= m_Meshes.size() || !m_Visible || (m_OctreeCulled && m_OctreeCullable)) {
        if (m_DebugDrawFlags) {
            states->PushStates();
            states->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
            DrawDebug(index);
            states->PopStates();
        }
        return;
    }
    // Set before the cull test, so a part rejected below still becomes the current object.
    g_pCurrentObject = this;
    SetCurrentDrawnObject(this);
    states->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
    Mesh* mesh = m_Meshes[index].Get();
    // Parts outside the frustum or occluded return before any state is pushed, so nothing needs
    // restoring.
    if (mesh->AreCullTestsEnabled() && (!mesh->IsInFrustum(true) || mesh->IsOccluded(device)))
        return;
    states->PushStates();
    ApplyRenderStates(states);
    // Eight buckets with load factor 1 hold up to eight switched-off lights without rehashing.
    LightSet lights(8);
    lights.max_load_factor(1.0f);
    DisableExcludedLights(lights);
    mesh->Draw(device);
    if (m_DebugDrawFlags)
        DrawDebug(index);
    // Only the lights this call switched off are turned back on; a light that was already off is
    // never put in the set.
    for (Light* light : lights)
        light->SetDeviceLightEnabled(true);
    states->PopStates();
}

void GeomObject::ApplyRenderStates(DeviceStateManager* states)
{
    auto apply = [states](D3DRENDERSTATETYPE state, const auto& override) {
        if (override.set)
            states->SetRenderState(state, StateValue(override.value));
    };
    // Z writing is set on every draw; each other state changes only when its override is set, and
    // otherwise keeps the value left by earlier parts or the pushed scope.
    states->SetRenderState(D3DRS_ZWRITEENABLE, m_ZWrite);
    apply(D3DRS_AMBIENT, m_Ambient);
    apply(D3DRS_SRCBLEND, m_SrcBlend);
    apply(D3DRS_DESTBLEND, m_DestBlend);
    apply(D3DRS_FOGCOLOR, m_FogColour);
    apply(D3DRS_ALPHATESTENABLE, m_AlphaTest);
    apply(D3DRS_FOGENABLE, m_FogEnable);
    apply(D3DRS_DEPTHBIAS, m_DepthBias);
    apply(D3DRS_ALPHABLENDENABLE, m_AlphaBlend);
    apply(D3DRS_FOGDENSITY, m_FogDensity);
    // Extra states go last, so they win over the fixed overrides for the same state.
    ApplyExtraRenderStates(states);
}

void GeomObject::ApplyExtraRenderStates(DeviceStateManager* states)
{
    for (const auto& [state, value] : m_ExtraRenderStates)
        states->SetRenderState(state, value);
}

void GeomObject::SwitchLightOff(Light* light, LightSet& lights)
{
    light->SetDeviceLightEnabled(false);
    lights.insert(light);
}

bool GeomObject::HasOnlyOmniMaterials() const
{
    // Also true when there are no meshes or no mesh has a material: only a material that is not
    // omni fails the test.
    return std::none_of(m_Meshes.begin(), m_Meshes.end(), [](const CComHolder<Mesh>& mesh) {
        const Material* material = mesh->GetMaterial();
        return material && !material->IsOmni();
    });
}

// A directional light has no position to be out of range of: it lights every object.
void GeomObject::DisableExcludedLights(LightSet& lights)
{
    if (m_HasExcludedLights)
        for (Light* light : m_ExcludedLights)
            if (light->IsEnabled())
                SwitchLightOff(light, lights);
    // The range test runs only when it is enabled and every material is omni.
    if (!m_LightRangeTest || !HasOnlyOmniMaterials())
        return;
    // Only a SceneLightList is walked; any other list, or none, skips the range test.
    const auto* list = dynamic_cast<const SceneLightList*>(DeviceStateManager::GetInstance()->GetSceneLightList());
    if (!list)
        return;
    for (int i = 0; i < list->GetLightCount(); ++i) {
        Light* light = list->GetLight(i);
        if (!light->IsEnabled() || light->GetLight().Type == D3DLIGHT_DIRECTIONAL)
            continue;
        // Tests the light's range sphere against the cached local box placed by the world matrix;
        // a light whose range misses the box is switched off for this part.
        if (!SphereIntersectsTransformedBox(m_BoundsMin, m_BoundsMax, light->GetLight().Range, GetWorldMatrix(),
                                            light->GetWorldPosition()))
            SwitchLightOff(light, lights);
    }
}

bool GeomObject::IsAnyMeshInFrustum(bool update)
{
    DeviceStateManager::GetInstance()->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
    bool any = false;
    for (const CComHolder<Mesh>& mesh : m_Meshes)
        any = mesh->IsInFrustum(update) || any;
    return any;
}

// ---- Debug drawing ----

void GeomObject::DrawDebug(unsigned index)
{
    // Wireframe belongs to the one part being drawn; axes and bounds belong to the whole object
    // and are drawn again for each part drawn.
    if ((m_DebugDrawFlags & kDebugWireframe) && index < m_Meshes.size())
        m_Meshes[index]->DrawDebug();
    if (!GetDebugOverlay())
        return;
    if (m_DebugDrawFlags & kDebugAxes)
        DrawDebugAxes();
    // Names draw only with part 0, so an object with many parts prints its name once.
    if ((m_DebugDrawFlags & (kDebugName | kDebugOffScreenName)) && index == 0)
        DrawDebugName();
    if (m_DebugDrawFlags & kDebugBounds)
        DrawDebugBounds();
}

void GeomObject::DrawDebugAxes() const
{
    IDebugOverlay* overlay = GetDebugOverlay();
    const D3DXVECTOR3 position = GetWorldPosition();
    for (int axis = 0; axis < 3; ++axis) {
        D3DXVECTOR3 direction(0, 0, 0);
        // A unit vector along the axis, turned by the world matrix without translation and
        // renormalised, so scaling does not change the drawn length.
        direction[axis] = 1;
        D3DXVec3TransformNormal(&direction, &direction, &GetWorldMatrix());
        D3DXVec3Normalize(&direction, &direction);
        overlay->AddLine(position, position + direction * g_DebugAxisLength, kAxisColours[axis]);
    }
}

// A name whose point is off the viewport (but in front of the camera) is drawn at the edge,
// right- or bottom-aligned where it would run over.
void GeomObject::DrawDebugName() const
{
    IDebugOverlay* overlay = GetDebugOverlay();
    D3DVIEWPORT9 viewport = {};
    if (!GetViewport(viewport))
        return;
    D3DXVECTOR3 screen;
    ProjectToScreen(screen, GetWorldPosition());
    int x = int(screen.x), y = int(screen.y);
    const int width = int(viewport.Width), height = int(viewport.Height);
    // Checked after projecting: a point at or behind the camera gets no name.
    if (!(screen.z > 0))
        return;
    if (x >= 0 && x < width && y >= 0 && y < height) {
        if (m_DebugDrawFlags & kDebugName)
            overlay->AddText(float(x), float(y), GetName(), kWhite, false);
        return;
    }
    if (!(m_DebugDrawFlags & kDebugOffScreenName))
        return;
    // Clamped to 0 to width and 0 to height: a point at x = -50 is drawn at 0, and one at width +
    // 20 is drawn at width and then pulled left by the text width.
    x = std::clamp(x, 0, width);
    y = std::clamp(y, 0, height);
    const int textWidth = overlay->GetTextWidth(GetName());
    const int lineHeight = overlay->GetLineHeight();
    const int left = x + textWidth > width ? x - textWidth : x;
    const int top = y + lineHeight > height ? y - lineHeight : y;
    overlay->AddText(float(left), float(top), GetName(), kOffScreenNameColour, false);
}

void GeomObject::DrawDebugBounds() const
{
    IDebugOverlay* overlay = GetDebugOverlay();
    std::array<D3DXVECTOR3, 8> corners = BoxCorners(m_BoundsMin, m_BoundsMax);
    for (D3DXVECTOR3& corner : corners)
        D3DXVec3TransformCoord(&corner, &corner, &GetWorldMatrix());
    for (const auto& [from, to] : kBoxEdges)
        overlay->AddLine(corners[size_t(from)], corners[size_t(to)], kWhite);
}

// ---- Screen rectangle ----

void GeomObject::GetScreenRect(Camera* camera, float& minX, float& minY, float& maxX, float& maxY) const
{
    // With no camera or viewport the outputs keep these starting values, with each minimum above
    // its maximum.
    minX = minY = FLT_MAX;
    maxX = maxY = FLT_MIN;
    D3DVIEWPORT9 viewport = {};
    if (!camera || !GetViewport(viewport))
        return;
    const float width = float(viewport.Width), height = float(viewport.Height);
    // Row-vector order: view and then projection take world points to clip space.
    const D3DXMATRIX m = camera->GetViewMatrix() * camera->GetProjectionMatrix();
    // Planes from the columns c1 to c4 of the matrix: c4 ± c1, c4 ± c2 and c3.
    auto plane = [&m](int c, float sign) {
        return D3DXPLANE(m(0, 3) + sign * m(0, c), m(1, 3) + sign * m(1, c), m(2, 3) + sign * m(2, c),
                         m(3, 3) + sign * m(3, c));
    };
    const D3DXPLANE sides[4] = {plane(0, 1), plane(0, -1), plane(1, -1), plane(1, 1)}; // left, right, top, bottom
    // Column 3 alone gives the near condition z >= 0; there is no far plane, so the box is never
    // cut at the far end.
    const D3DXPLANE nearPlane(m(0, 2), m(1, 2), m(2, 2), m(3, 2));

    // Only this object's own meshes in world space are measured, not its children.
    const D3DXVECTOR3 a = GetWorldMin(false), b = GetWorldMax(false);
    const std::array<D3DXVECTOR3, 8> corners = {
        D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(a.x, b.y, a.z), D3DXVECTOR3(b.x, b.y, a.z), D3DXVECTOR3(b.x, a.y, a.z),
        D3DXVECTOR3(a.x, a.y, b.z), D3DXVECTOR3(a.x, b.y, b.z), D3DXVECTOR3(b.x, b.y, b.z), D3DXVECTOR3(b.x, a.y, b.z)};
    constexpr std::array<std::pair<int, int>, 12> edges = {
        {{0, 1}, {0, 3}, {0, 4}, {1, 2}, {1, 5}, {2, 3}, {2, 6}, {3, 7}, {4, 5}, {4, 7}, {5, 6}, {6, 7}}};

    // Maps clip x from -1..1 to 0..width and flips y so that clip y = 1 is the screen top: x/w = 0
    // lands at width/2.
    auto project = [&](const D3DXVECTOR3& point, bool clampToViewport) {
        D3DXVECTOR4 p;
        D3DXVec3Transform(&p, &point, &m);
        float sx = (p.x / p.w + 1) * 0.5f * width;
        float sy = (0.5f - p.y / p.w * 0.5f) * height;
        if (clampToViewport) {
            sx = std::clamp(sx, float(viewport.X), float(viewport.X) + width);
            sy = std::clamp(sy, float(viewport.Y), float(viewport.Y) + height);
        }
        minX = std::min(minX, sx);
        minY = std::min(minY, sy);
        maxX = std::max(maxX, sx);
        maxY = std::max(maxY, sy);
    };
    std::array<bool, 8> inside;
    bool allInside = true;
    // Corners inside the near plane and all four side planes are projected directly, without
    // clamping.
    for (size_t i = 0; i < corners.size(); ++i) {
        inside[i] = PlaneDistance(nearPlane, corners[i]) >= 0;
        for (const D3DXPLANE& side : sides)
            inside[i] = inside[i] && PlaneDistance(side, corners[i]) >= 0;
        if (inside[i])
            project(corners[i], false);
        allInside = allInside && inside[i];
    }
    // A box fully inside needs no clipping; otherwise each edge with an end outside is cut against
    // the four side planes.
    if (allInside)
        return;
    for (const auto& [from, to] : edges) {
        if (inside[size_t(from)] && inside[size_t(to)])
            continue;
        const D3DXVECTOR3& p0 = corners[size_t(from)];
        const D3DXVECTOR3 direction = corners[size_t(to)] - p0;
        for (const D3DXPLANE& side : sides) {
            // The dot of the plane normal with the edge; near zero means the edge runs parallel to
            // the plane and has no crossing.
            const float facing = side.a * direction.x + side.b * direction.y + side.c * direction.z;
            if (std::fabs(facing) <= FLT_EPSILON)
                continue;
            // Solves distance(p0 + t * direction) = 0; a t outside 0 to 1 lies beyond the edge's
            // ends.
            const float t = -PlaneDistance(side, p0) / facing;
            if (t < 0 || t > 1)
                continue;
            const D3DXVECTOR3 hit = p0 + direction * t;
            // Crossings behind the near plane are dropped; kept ones are clamped into the
            // viewport, since a crossing on one side plane can still lie outside another.
            if (PlaneDistance(nearPlane, hit) > 0)
                project(hit, true);
        }
    }
}
