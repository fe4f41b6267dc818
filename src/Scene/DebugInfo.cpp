/*
 * Collects debug drawing for one frame and draws it all in Render under saved device states: world
 * and screen lines, triangles, text, world-anchored labels, console lines and graphs. Lines and
 * triangles go into SimpleMesh objects, which keep vertex and index arrays on the CPU and copy
 * them into dynamic buffers when drawn. Callers add items during the frame and then call EndFrame,
 * which renders and then clears everything except the graph histories and timed messages, so the
 * other items must be added again each frame. One instance lives in a holder: Instance creates it
 * on demand, and the holder deletes it at exit.
 */
#include "Engine/Scene/DebugInfo.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Graphics/ScreenProjection.h"
#include "Engine/Scene/SceneMath.h"
#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kBufferUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
constexpr char kBufferName[] = "SimpleMesh";
// Buffers are sized to 1.2 times the need, so small growth does not recreate them each frame.
constexpr float kGrowth = 1.2f;
constexpr int kCircleSegments = 40;
// 40 steps of 0.15707964 radians add up to 6.2832, one full turn, so the circle closes; the cone's
// 20 steps and the cylinder's 80 steps come to the same total.
constexpr float kCircleStep = 0.15707964f;
constexpr int kConeSegments = 20;
constexpr float kConeStep = 0.31415927f;
constexpr int kCylinderSegments = 80;
constexpr float kCylinderStep = 0.07853982f;
// Half widths of the arrow's shaft and head, in world units.
constexpr float kShaftHalfWidth = 0.099999994f;
constexpr float kHeadHalfWidth = 0.5f;
// Around the console's lines: left, top, right and bottom margins of its background.
constexpr int kConsoleMargin = 5;
constexpr int kConsoleBottomMargin = 3;

struct CDebugInfoHolder {
    CDebugInfo* overlay = nullptr;
    ~CDebugInfoHolder() { CDebugInfo::SetInstance(nullptr); }
};
CDebugInfoHolder g_DebugInfo LIRABELLE_GLOBAL(kGlobalRowDebugInfo);

// Hands the colour's four floats r, g, b, a to the text calls, which rely on D3DXCOLOR storing
// them in that order.
const float* Floats(const D3DXCOLOR& colour) { return &colour.r; }

// Two unit vectors perpendicular to the direction and to each other.
void PerpendicularPair(const D3DXVECTOR3& direction, D3DXVECTOR3& u, D3DXVECTOR3& v)
{
    const D3DXVECTOR3 d = Normalised(direction);
    // Near the Z axis, Y is crossed instead so that the cross product never shrinks toward zero:
    // for d = (0, 0, 1), u is (−1, 0, 0).
    u = Normalised(CrossProduct(d, std::fabs(d.z) > 0.9f ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 1)));
    v = Normalised(CrossProduct(d, u));
}

std::string FormatConsoleText(const char* format, va_list arguments)
{
    char buffer[CDebugInfo::kFormatLimit + 1];
    // Output beyond kFormatLimit characters is cut off, and a formatting error gives an empty
    // line.
    const int length = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    return length < 0 ? std::string() : std::string(buffer);
}

} // namespace

// ---- SimpleMesh ----

template <class Vertex>
bool SimpleMesh<Vertex>::Upload()
{
    const int32_t vertexCount = int32_t(m_Vertices.size()), indexCount = int32_t(m_Indices.size());
    // A buffer is recreated only when it is missing or too small: 100 vertices get room for 120,
    // 110 reuse that buffer, and 121 get a new one for 145.
    if (vertexCount > m_VertexCapacity || !m_VertexBuffer) {
        m_VertexCapacity = int32_t(float(vertexCount) * kGrowth);
        m_VertexBuffer = CVertexBufferManager::GetInstance()->CreateManagedBuffer(
            uint32_t(m_VertexCapacity) * sizeof(Vertex), m_Fvf, kBufferUsage, D3DPOOL_DEFAULT, false, kBufferName);
    }
    if (indexCount > m_IndexCapacity || !m_IndexBuffer) {
        m_IndexCapacity = int32_t(float(indexCount) * kGrowth);
        m_IndexBuffer = CIndexBufferManager::GetInstance()->CreateManagedBuffer(
            uint32_t(m_IndexCapacity) * sizeof(uint32_t), D3DFMT_INDEX32, kBufferUsage, D3DPOOL_DEFAULT, false,
            kBufferName);
    }
    // If either creation fails, the mesh is not drawn this frame.
    if (!m_VertexBuffer || !m_IndexBuffer)
        return false;
    // The whole arrays are copied on every draw, because the items are rebuilt each frame.
    std::memcpy(m_VertexBuffer->GetData(true), m_Vertices.data(), m_Vertices.size() * sizeof(Vertex));
    std::memcpy(m_IndexBuffer->GetData(true), m_Indices.data(), m_Indices.size() * sizeof(uint32_t));
    m_VertexBuffer->EnsureUploaded();
    m_IndexBuffer->EnsureUploaded();
    return m_VertexBuffer->GetBuffer() && m_IndexBuffer->GetBuffer();
}

template <class Vertex>
void SimpleMesh<Vertex>::Draw(IDirect3DDevice9* device)
{
    // An empty mesh returns before Upload, so buffers are never sized to zero.
    if (m_Vertices.empty() || m_Indices.empty() || !device || !Upload())
        return;
    // Two indices make a line and three make a triangle: 6 indices drawn as lines give 3
    // primitives.
    const UINT perPrimitive = m_Primitive == D3DPT_LINELIST ? 2 : 3;
    device->SetStreamSource(0, m_VertexBuffer->GetBuffer(), m_VertexBuffer->GetOffset(), sizeof(Vertex));
    device->SetIndices(m_IndexBuffer->GetBuffer());
    // With no vertex shader, the fixed-function pipeline reads the FVF set next.
    device->SetVertexShader(nullptr);
    device->SetFVF(m_Fvf);
    // The index buffer offset is in bytes; dividing it by 4, the size of a 32-bit index, gives the
    // start index.
    device->DrawIndexedPrimitive(m_Primitive, 0, 0, UINT(m_Vertices.size()), m_IndexBuffer->GetOffset() / 4,
                                 UINT(m_Indices.size()) / perPrimitive);
}

// The template is defined in this file, so only these two vertex types link elsewhere.
template class SimpleMesh<CLineVertex>;
template class SimpleMesh<CScreenLineVertex>;

// ---- Construction and the singleton ----

CDebugInfo::CDebugInfo()
    : m_States(DeviceStateManager::GetInstance()),
      m_Lines(D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_LINELIST),
      m_ScreenLines(D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPT_LINELIST),
      m_Triangles(D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLELIST),
      m_Timer(1.0f, 0.0, GetGlobalTimer())
{
    // SmallFont is tried first and NewFont second; with neither, the overlay still runs and only
    // logs the failure.
    if (!m_Font.LoadFromFile("SmallFont.fnt") && !m_Font.LoadFromFile("NewFont.fnt"))
        LogPrint("CDebugInfo: FAILED to find any fonts\n");
    // The frame text, the immediate text and the label text all share this font with point
    // filtering.
    for (CachedText* text : {&m_Font.GetText(), &m_ImmediateText, &m_LabelText}) {
        text->SetFont(&m_Font);
        text->SetPointFiltering();
    }
    // Registers this object as the current debug overlay; the destructor undoes that only if it is
    // still registered.
    SetDebugOverlay(this);
}

CDebugInfo::~CDebugInfo()
{
    if (GetDebugOverlay() == this)
        SetDebugOverlay(nullptr);
}

CDebugInfo* CDebugInfo::Instance()
{
    // Created on first use.
    if (!g_DebugInfo.overlay)
        SetInstance(new CDebugInfo);
    return g_DebugInfo.overlay;
}

void CDebugInfo::SetInstance(CDebugInfo* overlay)
{
    // Owns overlay from here on; the previous one is deleted unless it is the same object.
    CDebugInfo* previous = ExchangeInstance(overlay);
    if (previous != overlay)
        DeleteDebugInfo(previous);
}

CDebugInfo* CDebugInfo::ExchangeInstance(CDebugInfo* overlay)
{
    // Swaps without deleting; the caller takes the returned overlay.
    CDebugInfo* previous = g_DebugInfo.overlay;
    g_DebugInfo.overlay = overlay;
    return previous;
}

void DeleteDebugInfo(CDebugInfo* overlay) { delete overlay; }

// ---- Geometry ----

void CDebugInfo::AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour)
{
    // Packs the float colour into one 32-bit D3DCOLOR; each vertex gets its own index, with no
    // sharing.
    const D3DCOLOR packed = colour;
    m_Lines.AddIndex(m_Lines.AddVertex({from.x, from.y, from.z, packed}));
    m_Lines.AddIndex(m_Lines.AddVertex({to.x, to.y, to.z, packed}));
}

void CDebugInfo::AddScreenLine(const D3DXVECTOR2& from, const D3DXVECTOR2& to, const D3DXCOLOR& colour)
{
    const D3DCOLOR packed = colour;
    // Pretransformed vertices: x and y are pixels, and z 0 with rhw 1 bypasses the world, view and
    // projection transforms.
    m_ScreenLines.AddIndex(m_ScreenLines.AddVertex({from.x, from.y, 0, 1.0f, packed}));
    m_ScreenLines.AddIndex(m_ScreenLines.AddVertex({to.x, to.y, 0, 1.0f, packed}));
}

void CDebugInfo::AddTriangle(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                             const D3DXCOLOR& colour)
{
    const D3DCOLOR packed = colour;
    for (const D3DXVECTOR3* p : {&p0, &p1, &p2})
        m_Triangles.AddIndex(m_Triangles.AddVertex({p->x, p->y, p->z, packed}));
}

void CDebugInfo::AddBox(const D3DXVECTOR3& centre, float sizeX, float sizeY, float sizeZ, const D3DXCOLOR& colour)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    AddOrientedBox(centre, D3DXVECTOR3(sizeX, sizeY, sizeZ), identity, colour);
}

// Corners 0–3 form one face and 4–7 the opposite face in the same order, so c[i] and c[i + 4]
// match: four edges per face and four joining them, twelve in all.
void CDebugInfo::AddBoxCorners(const D3DXVECTOR3 c[8], const D3DXCOLOR& colour)
{
    for (int i = 0; i < 4; ++i) {
        AddLine(c[i], c[(i + 1) % 4], colour);
        AddLine(c[4 + i], c[4 + (i + 1) % 4], colour);
    }
    for (int i = 0; i < 4; ++i)
        AddLine(c[4 + i], c[i], colour);
}

void CDebugInfo::AddOrientedBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& sizes, const D3DXMATRIX& rotation,
                                const D3DXCOLOR& colour)
{
    static const float kSigns[8][3] = {{-1, -1, 1},  {-1, 1, 1},  {1, 1, 1},  {1, -1, 1},
                                       {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}};
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i) {
        // sizes are full extents, halved here: sizes (2, 4, 6) put corner 0 at (−1, −2, 3) before
        // rotation.
        const D3DXVECTOR3 offset(kSigns[i][0] * sizes.x / 2, kSigns[i][1] * sizes.y / 2, kSigns[i][2] * sizes.z / 2);
        // TransformNormal rotates without the matrix's translation, so the centre is added
        // afterwards.
        D3DXVec3TransformNormal(&corners[i], &offset, &rotation);
        corners[i] += centre;
    }
    AddBoxCorners(corners, colour);
}

void CDebugInfo::AddGrid(const D3DXVECTOR3& centre, float sizeX, float sizeY, int cellsX, int cellsY,
                         const D3DXCOLOR& colour)
{
    // Non-positive cell counts draw nothing, which also avoids a division by zero below.
    if (cellsX < 1 || cellsY < 1)
        return;
    const float left = centre.x - sizeX / 2, bottom = centre.y - sizeY / 2;
    // Draws cellsX + 1 lines of constant x in the plane z = centre.z: size 10 with 2 cells centred
    // on 0 gives x = −5, 0 and 5.
    for (int i = 0; i <= cellsX; ++i) {
        const float x = left + sizeX * float(i) / float(cellsX);
        AddLine(D3DXVECTOR3(x, bottom, centre.z), D3DXVECTOR3(x, bottom + sizeY, centre.z), colour);
    }
    for (int i = 0; i <= cellsY; ++i) {
        const float y = bottom + sizeY * float(i) / float(cellsY);
        AddLine(D3DXVECTOR3(left, y, centre.z), D3DXVECTOR3(left + sizeX, y, centre.z), colour);
    }
}

void CDebugInfo::AddRing(const D3DXVECTOR3& centre, const D3DXVECTOR3& u, const D3DXVECTOR3& v, float radius,
                         int segments, float step, float start, const D3DXCOLOR& colour,
                         std::vector<D3DXVECTOR3>* points)
{
    // Point i lies at angle start + i·step, and each segment joins point i to point i + 1, so the
    // ring closes only when segments·step makes a full turn.
    auto point = [&](int i) {
        const float angle = start + float(i) * step;
        return centre + (u * std::cos(angle) + v * std::sin(angle)) * radius;
    };
    for (int i = 0; i < segments; ++i) {
        const D3DXVECTOR3 a = point(i);
        AddLine(a, point(i + 1), colour);
        // Collects the start of each segment, one point per segment with none repeated.
        if (points)
            points->push_back(a);
    }
}

void CDebugInfo::AddCircle(const D3DXVECTOR3& centre, float radius, const D3DXVECTOR3& normal,
                           const D3DXCOLOR& colour)
{
    const D3DXVECTOR3 u = CrossProduct(normal, normal.z > 0.9f ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 1));
    const D3DXVECTOR3 v = CrossProduct(normal, u);
    AddRing(centre, u, v, radius, kCircleSegments, kCircleStep, 0, colour, nullptr);
}

void CDebugInfo::AddSphere(const D3DXVECTOR3& centre, float radius, const D3DXCOLOR& colour)
{
    // Three circles, around the X, Y and Z axes.
    AddCircle(centre, radius, D3DXVECTOR3(1, 0, 0), colour);
    AddCircle(centre, radius, D3DXVECTOR3(0, 1, 0), colour);
    AddCircle(centre, radius, D3DXVECTOR3(0, 0, 1), colour);
}

void CDebugInfo::AddOctahedron(const D3DXVECTOR3& centre, float size, const D3DXCOLOR& colour)
{
    const float h = size / 2;
    const D3DXVECTOR3 square[4] = {centre + D3DXVECTOR3(-h, -h, 0), centre + D3DXVECTOR3(h, -h, 0),
                                   centre + D3DXVECTOR3(h, h, 0), centre + D3DXVECTOR3(-h, h, 0)};
    // A square of side size in the XY plane, with tips 1.5·h = 0.75·size above and below it on Z.
    const D3DXVECTOR3 tips[2] = {centre + D3DXVECTOR3(0, 0, 1.5f * h), centre - D3DXVECTOR3(0, 0, 1.5f * h)};
    // Four square edges and eight tip edges, twelve lines in all.
    for (int i = 0; i < 4; ++i) {
        AddLine(square[i], square[(i + 1) % 4], colour);
        for (const D3DXVECTOR3& tip : tips)
            AddLine(tip, square[i], colour);
    }
}

void CDebugInfo::AddCone(const D3DXVECTOR3& base, const D3DXVECTOR3& direction, float radius, float length,
                         const D3DXCOLOR& colour)
{
    D3DXVECTOR3 u, v;
    PerpendicularPair(direction, u, v);
    std::vector<D3DXVECTOR3> rim;
    AddRing(base, u, v, radius, kConeSegments, kConeStep, 0, colour, &rim);
    // The tip sits at direction·length from the base using direction as given, while the rim uses
    // its normalised form, so length counts in units of direction's own length.
    const D3DXVECTOR3 tip = base + direction * length;
    for (const D3DXVECTOR3& point : rim)
        AddLine(point, tip, colour);
}

void CDebugInfo::AddCylinder(const D3DXVECTOR3& base, const D3DXVECTOR3& axis, float radius, float length,
                             bool spokesToTop, bool spokesToBase, const D3DXCOLOR& colour, float startAngle)
{
    D3DXVECTOR3 u, v;
    PerpendicularPair(axis, u, v);
    const D3DXVECTOR3 top = base + axis * length;
    std::vector<D3DXVECTOR3> baseRim, topRim;
    // Both rims share the start angle and step, so baseRim[i] and topRim[i] face each other and
    // the lines joining them run parallel to the axis.
    AddRing(base, u, v, radius, kCylinderSegments, kCylinderStep, startAngle, colour, &baseRim);
    AddRing(top, u, v, radius, kCylinderSegments, kCylinderStep, startAngle, colour, &topRim);
    for (size_t i = 0; i < baseRim.size(); ++i) {
        AddLine(baseRim[i], topRim[i], colour);
        // Spokes run from the base centre to the base rim or to the top rim, as the flags choose.
        if (spokesToBase)
            AddLine(base, baseRim[i], colour);
        if (spokesToTop)
            AddLine(base, topRim[i], colour);
    }
}

void CDebugInfo::AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float, const D3DXCOLOR& colour)
{
    const D3DXVECTOR3 d = Normalised(to - from);
    const D3DXVECTOR3 u = Normalised(CrossProduct(d, d.z >= 0.99f ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 1)));
    const D3DXVECTOR3 v = Normalised(CrossProduct(d, u));
    // Two flat arrows in crossed planes, so the arrow shows from any side: each has a shaft quad
    // 0.2 wide made of two triangles and a head triangle 1.0 wide that ends one unit past to along
    // d.
    for (const D3DXVECTOR3& side : {u, v}) {
        const D3DXVECTOR3 w = side * kShaftHalfWidth;
        AddTriangle(from - w, from + w, to + w, colour);
        AddTriangle(from - w, to + w, to - w, colour);
        const D3DXVECTOR3 head = side * kHeadHalfWidth;
        AddTriangle(to - head, to + head, to + d, colour);
    }
}

// ---- Text and data ----

void CDebugInfo::AddText(float x, float y, const std::string& text, const D3DXCOLOR& colour, bool immediate)
{
    // Queued for the frame's text pass in every case; immediate also draws it at once through its
    // own cache, which holds only this string.
    m_Font.GetText().AddText(text, x, y, Floats(colour), 1.0f);
    if (immediate) {
        m_ImmediateText.Clear();
        m_ImmediateText.AddText(text, x, y, Floats(colour), 1.0f);
        m_ImmediateText.Draw();
    }
}

void CDebugInfo::AddTextAligned(float x, float y, const std::string& text, const D3DXCOLOR& colour, float alignX,
                                float alignY, bool immediate)
{
    m_Font.GetText().AddTextAligned(text.c_str(), x, y, alignX, alignY, Floats(colour), 1.0f);
    if (immediate) {
        m_ImmediateText.Clear();
        m_ImmediateText.AddTextAligned(text.c_str(), x, y, alignX, alignY, Floats(colour), 1.0f);
        m_ImmediateText.Draw();
    }
}

int CDebugInfo::GetTextWidth(const std::string& text)
{
    return int(m_Font.GetText().GetTextWidth(text.c_str(), 1.0f));
}

void CDebugInfo::AddLabel(const D3DXVECTOR3& position, const std::string& text, const D3DXCOLOR& colour, float scale)
{
    // Stored with its world position; DrawLabels projects it to the screen at render time.
    m_Labels.push_back({position, text, colour, scale});
}

void CDebugInfo::AddGraphValue(const std::string& name, float value)
{
    // A new name starts an empty history, and only the newest kMaxGraphValues values are kept.
    std::deque<float>& values = m_Graphs[name];
    values.push_back(value);
    if (values.size() > kMaxGraphValues)
        values.pop_front();
}

const std::deque<float>* CDebugInfo::FindGraph(const std::string& name) const
{
    const auto found = m_Graphs.find(name);
    return found == m_Graphs.end() ? nullptr : &found->second;
}

void CDebugInfo::DrawGraph(int x, int y, int width, int height, const std::string& name, float scale,
                           const D3DXCOLOR& barColour, const D3DXCOLOR& frameColour)
{
    AddText(float(x + 1), float(y + 1), name, barColour, false);
    // Bars start from the middle row; screen y grows downward, so a positive value rises: value 10
    // at scale 2 reaches 20 pixels above mid.
    const float mid = float(y + 1 + (height - 2) / 2);
    if (const std::deque<float>* values = FindGraph(name)) {
        int i = 0;
        // The newest value goes in the right column x + width − 2 and older ones go leftward, with
        // at most width − 2 bars.
        for (auto value = values->rbegin(); value != values->rend() && i < width - 2; ++value, ++i) {
            const float column = float(x + width - 2 - i);
            AddScreenLine(D3DXVECTOR2(column, mid), D3DXVECTOR2(column, mid - scale * *value), barColour);
        }
    }
    const D3DXVECTOR2 corners[4] = {D3DXVECTOR2(float(x), float(y)), D3DXVECTOR2(float(x + width), float(y)),
                                    D3DXVECTOR2(float(x + width), float(y + height)),
                                    D3DXVECTOR2(float(x), float(y + height))};
    for (int i = 0; i < 4; ++i)
        AddScreenLine(corners[i], corners[(i + 1) % 4], frameColour);
}

void CDebugInfo::Printf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // Console lines last one frame because Clear empties them, so this cap limits the lines per
    // frame.
    m_ConsoleLines.push_back(FormatConsoleText(format, arguments));
    va_end(arguments);
    if (m_ConsoleLines.size() > kMaxConsoleLines)
        m_ConsoleLines.pop_front();
}

void CDebugInfo::AddTimedMessage(float seconds, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // Shown on every frame until the given seconds have passed; Clear leaves these alone.
    m_TimedMessages.push_back({seconds, FormatConsoleText(format, arguments)});
    va_end(arguments);
}

void CDebugInfo::PrintConsoleLine(const std::string& text)
{
    static const D3DXCOLOR kWhite(1, 1, 1, 1);
    m_Font.GetText().AddText(text, float(m_ConsoleX), float(m_ConsoleY), Floats(kWhite), 1.0f);
    // Advances the console cursor and widens the background to fit the longest line.
    m_ConsoleY += m_LineHeight;
    m_ConsoleWidth = std::max(m_ConsoleWidth, GetTextWidth(text));
}

void CDebugInfo::UpdateTimedMessages()
{
    // The delta is the time since the previous call, and Render calls this once per frame: with 2
    // seconds and 0.5 per frame, the message shows for three frames.
    const float delta = float(m_Timer.GetDelta());
    std::vector<CTimedMessage> kept;
    for (CTimedMessage& message : m_TimedMessages) {
        message.remaining -= delta;
        if (message.remaining > 0) {
            PrintConsoleLine(message.text);
            kept.push_back(std::move(message));
        }
    }
    m_TimedMessages = std::move(kept);
}

void CDebugInfo::SetConsoleLayout(int x, int y, int lineHeight)
{
    m_ConsoleX = x;
    // Sets the top and resets the console cursor to it.
    m_ConsoleTop = m_ConsoleY = y;
    m_LineHeight = lineHeight;
}

// ---- Frame ----

// What lines and triangles share: no shader, no fog or lighting, the vertex colour as it is.
void CDebugInfo::SetVertexColourStates()
{
    DeviceStateManager& s = *m_States;
    m_Device->SetPixelShader(nullptr);
    s.SetRenderState(D3DRS_FOGENABLE, FALSE);
    s.SetRenderState(D3DRS_COLORVERTEX, TRUE);
    s.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    s.SetRenderState(D3DRS_LIGHTING, FALSE);
    s.SetRenderState(D3DRS_LASTPIXEL, TRUE);
    s.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    s.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    s.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    s.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_Device->SetTexture(0, nullptr);
}

void CDebugInfo::SetLineStates()
{
    SetVertexColourStates();
    // Lines are opaque and depth tested, and drawn with an identity world because their vertices
    // are already in world space.
    m_States->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_States->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    m_States->SetTransform(D3DTS_WORLD, &identity);
    m_States->SetRenderState(D3DRS_ZENABLE, TRUE);
}

// Blended with the factors as they are.
void CDebugInfo::SetTriangleStates()
{
    SetVertexColourStates();
    m_States->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Culling is off so each triangle shows from both sides; the world transform set by
    // SetLineStates is still in place.
    m_States->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_States->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    m_States->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_Device->SetTexture(1, nullptr);
}

void CDebugInfo::DrawLabels()
{
    m_LabelText.Clear();
    D3DVIEWPORT9 viewport = {};
    if (FAILED(m_Device->GetViewport(&viewport)))
        return;
    for (const CLabel& label : m_Labels) {
        D3DXVECTOR3 screen;
        ProjectToScreen(screen, label.position);
        if (screen.z <= 0)
            continue; // behind the camera
        size_t start = 0;
        for (int line = 0;; ++line) {
            const size_t end = label.text.find('\n', start);
            // Each newline starts a line one line height lower, and positions are floored to whole
            // pixels.
            m_LabelText.AddText(label.text.substr(start, end - start), std::floor(screen.x),
                                std::floor(screen.y) + float(line * m_LineHeight), Floats(label.colour), label.scale);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    m_LabelText.Draw();
}

void CDebugInfo::DrawConsoleBackground()
{
    // If nothing was printed this frame, no background is drawn.
    if (m_ConsoleY == m_ConsoleTop)
        return;
    // Drawn after the labels and before the queued text, so the console text lands on top of it.
    Font::DrawRect(m_Device, m_ConsoleX - kConsoleMargin, m_ConsoleTop - kConsoleMargin,
                   m_ConsoleX + m_ConsoleWidth + kConsoleMargin, m_ConsoleY + kConsoleBottomMargin, 0, 0, 0, 1);
}

void CDebugInfo::Render()
{
    // States are pushed first and popped last, so the scene's device states return however far the
    // drawing gets.
    m_States->PushStates();
    // The device is taken on the first render.
    if (!m_Device)
        m_Device = m_States->GetDevice();
    if (m_Device) {
        // Lines and screen lines share the line states; triangles follow with blending on.
        SetLineStates();
        m_Lines.Draw(m_Device);
        m_ScreenLines.Draw(m_Device);
        SetTriangleStates();
        m_Triangles.Draw(m_Device);
        // Timed messages print before this frame's console lines, and all of it only queues text
        // for the draw call below.
        UpdateTimedMessages();
        for (const std::string& line : m_ConsoleLines)
            PrintConsoleLine(line);
        DrawLabels();
        DrawConsoleBackground();
        m_Font.GetText().Draw();
    }
    m_States->PopStates();
}

void CDebugInfo::Clear()
{
    // Graph histories and timed messages survive, and the console cursor returns to the top.
    m_Lines.Clear();
    m_ScreenLines.Clear();
    m_Triangles.Clear();
    m_Font.GetText().Clear();
    m_Labels.clear();
    m_ConsoleLines.clear();
    m_ConsoleY = m_ConsoleTop;
}

void CDebugInfo::EndFrame()
{
    // Everything added since the last call is drawn once and then dropped.
    Render();
    Clear();
}
