#pragma once
// CDebugInfo: the diagnostic overlay. During a frame any part of the engine drops 3-D
// wireframe shapes, filled arrows, screen lines and graphs, text at pixels, labels at 3-D
// points, console lines and timed messages into it; at the end of the frame the owner of the
// frame draws everything in one pass (three geometry batches, three text batches) and clears
// it for the next frame (EndFrame does both).
//
// Ownership: one process-wide overlay, made by CDebugInfo::Instance and destroyed at exit; it
// installs itself as the scene graph's debug overlay for its life. Its batches hold pooled
// vertex and index buffers (the pools refill them after a device reset) and its font's
// texture is managed, so a reset drops nothing here. Console lines and graph histories are
// bounded, dropping their oldest entries. Main thread only.

#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/BufferManager.h"
#include "Engine/Scene/DebugOverlay.h"
#include "Engine/Utils/Timer.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DeviceStateManager;

// A growable batch of one primitive kind: vertices and 32-bit indices in memory, copied into
// pooled buffers that grow by a fifth beyond what is needed and are kept while large enough.
template <class Vertex>
class SimpleMesh {
public:
    SimpleMesh(DWORD fvf, D3DPRIMITIVETYPE primitive) : m_Fvf(fvf), m_Primitive(primitive) {}

    uint32_t AddVertex(const Vertex& vertex)
    {
        m_Vertices.push_back(vertex);
        return uint32_t(m_Vertices.size() - 1);
    }
    void AddIndex(uint32_t index) { m_Indices.push_back(index); }
    // Empties the arrays; the buffers stay for the next frame.
    void Clear()
    {
        m_Vertices.clear();
        m_Indices.clear();
    }
    // Grows the buffers when needed and copies the arrays into them.
    bool Upload();
    // One indexed draw of everything; nothing when either array is empty.
    void Draw(IDirect3DDevice9* device);

    const std::vector<Vertex>& GetVertices() const { return m_Vertices; }
    const std::vector<uint32_t>& GetIndices() const { return m_Indices; }
    int32_t GetVertexCapacity() const { return m_VertexCapacity; }
    int32_t GetIndexCapacity() const { return m_IndexCapacity; }

private:
    DWORD m_Fvf;
    D3DPRIMITIVETYPE m_Primitive;
    std::vector<Vertex> m_Vertices;
    std::vector<uint32_t> m_Indices;
    std::shared_ptr<CVertexManagedBuffer> m_VertexBuffer;
    std::shared_ptr<CIndexManagedBuffer> m_IndexBuffer;
    int32_t m_VertexCapacity = 0;
    int32_t m_IndexCapacity = 0;
};

struct CLineVertex {
    float x, y, z;
    D3DCOLOR colour;
};
struct CScreenLineVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
static_assert(sizeof(CLineVertex) == 16 && sizeof(CScreenLineVertex) == 20, "the overlay's vertex records");

class CDebugInfo final : public IDebugOverlay {
public:
    // Bounds of what grows with every call until cleared (console) or for ever (graphs).
    static constexpr size_t kMaxConsoleLines = 256;
    static constexpr size_t kMaxGraphValues = 4096;
    static constexpr int kFormatLimit = 2046;

    // Loads "SmallFont.fnt", else "NewFont.fnt", from the current folder (a log line when
    // neither loads: text then has no glyphs) and installs itself as the debug overlay.
    CDebugInfo();
    ~CDebugInfo();
    CDebugInfo(const CDebugInfo&) = delete;
    CDebugInfo& operator=(const CDebugInfo&) = delete;

    // The overlay, made on first use.
    static CDebugInfo* Instance();
    // Stores the overlay, deleting a previous one.
    static void SetInstance(CDebugInfo* overlay);
    // Stores the overlay and answers the previous one, not deleted.
    static CDebugInfo* ExchangeInstance(CDebugInfo* overlay);

    // ---- Geometry ----

    void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) override;
    void AddScreenLine(const D3DXVECTOR2& from, const D3DXVECTOR2& to, const D3DXCOLOR& colour);
    void AddTriangle(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXCOLOR& colour);
    void AddBox(const D3DXVECTOR3& centre, float sizeX, float sizeY, float sizeZ, const D3DXCOLOR& colour);
    // Corners c0…c3 and c4…c7 are two faces in the same turning order.
    void AddBoxCorners(const D3DXVECTOR3 corners[8], const D3DXCOLOR& colour);
    void AddOrientedBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& sizes, const D3DXMATRIX& rotation,
                        const D3DXCOLOR& colour);
    // cellsX + 1 and cellsY + 1 lines in the plane z = centre.z; nothing below one cell.
    void AddGrid(const D3DXVECTOR3& centre, float sizeX, float sizeY, int cellsX, int cellsY, const D3DXCOLOR& colour);
    void AddCircle(const D3DXVECTOR3& centre, float radius, const D3DXVECTOR3& normal, const D3DXCOLOR& colour);
    void AddSphere(const D3DXVECTOR3& centre, float radius, const D3DXCOLOR& colour);
    void AddOctahedron(const D3DXVECTOR3& centre, float size, const D3DXCOLOR& colour);
    void AddCone(const D3DXVECTOR3& base, const D3DXVECTOR3& direction, float radius, float length,
                 const D3DXCOLOR& colour);
    void AddCylinder(const D3DXVECTOR3& base, const D3DXVECTOR3& axis, float radius, float length, bool spokesToTop,
                     bool spokesToBase, const D3DXCOLOR& colour, float startAngle);
    // A filled arrow of crossed quads and triangles (the third value is not used).
    void AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float unused, const D3DXCOLOR& colour);

    // ---- Text and data ----

    // Text at a pixel; immediate draws it at once in a batch of its own.
    void AddText(float x, float y, const std::string& text, const D3DXCOLOR& colour, bool immediate) override;
    void AddTextAligned(float x, float y, const std::string& text, const D3DXCOLOR& colour, float alignX,
                        float alignY, bool immediate);
    int GetTextWidth(const std::string& text) override;
    int GetLineHeight() override { return GetFontHeight(); }
    int GetFontHeight() const { return m_Font.GetLineHeight(); }
    // Lines separated by "\n" are drawn one console line apart.
    void AddLabel(const D3DXVECTOR3& position, const std::string& text, const D3DXCOLOR& colour, float scale);
    void AddGraphValue(const std::string& name, float value);
    // The named history, newest at the right edge, as bars from the middle, in a frame.
    void DrawGraph(int x, int y, int width, int height, const std::string& name, float scale,
                   const D3DXCOLOR& barColour, const D3DXCOLOR& frameColour);
    // A console line formatted printf-style (at most kFormatLimit characters).
    void Printf(const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)));
    bool HasConsoleLines() const { return !m_ConsoleLines.empty(); }
    // A console line shown every frame for that many seconds.
    void AddTimedMessage(float seconds, const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 3, 4)));
    // White text at the console's current line, which then moves down a line.
    void PrintConsoleLine(const std::string& text);
    void UpdateTimedMessages();
    void SetConsoleLayout(int x, int y, int lineHeight);

    // ---- Frame ----

    // Draws everything collected: lines, screen lines, triangles, the timed messages and
    // console lines, labels, the console's background and the text.
    void Render();
    // Starts the next frame: geometry, text, labels and console lines go; timed messages,
    // graphs and the console width stay.
    void Clear();
    // Render, then Clear: what the owner of the frame calls once per frame.
    void EndFrame();

    const SimpleMesh<CLineVertex>& GetLines() const { return m_Lines; }
    const SimpleMesh<CScreenLineVertex>& GetScreenLines() const { return m_ScreenLines; }
    const SimpleMesh<CLineVertex>& GetTriangles() const { return m_Triangles; }
    const CachedText& GetText() { return m_Font.GetText(); }
    size_t GetLabelCount() const { return m_Labels.size(); }
    const std::deque<std::string>& GetConsoleLines() const { return m_ConsoleLines; }
    size_t GetTimedMessageCount() const { return m_TimedMessages.size(); }
    const std::deque<float>* FindGraph(const std::string& name) const;
    int GetConsoleY() const { return m_ConsoleY; }
    int GetConsoleWidth() const { return m_ConsoleWidth; }

private:
    struct CLabel {
        D3DXVECTOR3 position;
        std::string text;
        D3DXCOLOR colour;
        float scale;
    };
    struct CTimedMessage {
        float remaining;
        std::string text;
    };

    void DrawLabels();
    void DrawConsoleBackground();
    void SetVertexColourStates();
    void SetLineStates();
    void SetTriangleStates();
    void AddRing(const D3DXVECTOR3& centre, const D3DXVECTOR3& u, const D3DXVECTOR3& v, float radius, int segments,
                 float step, float start, const D3DXCOLOR& colour, std::vector<D3DXVECTOR3>* points);

    DeviceStateManager* m_States;
    IDirect3DDevice9* m_Device = nullptr;
    SimpleMesh<CLineVertex> m_Lines;
    SimpleMesh<CScreenLineVertex> m_ScreenLines;
    SimpleMesh<CLineVertex> m_Triangles;
    BitmapFont m_Font;
    CachedText m_ImmediateText;
    CachedText m_LabelText;
    std::vector<CLabel> m_Labels;
    std::map<std::string, std::deque<float>> m_Graphs;
    int m_ConsoleX = 0, m_ConsoleTop = 0, m_ConsoleWidth = 0, m_LineHeight = 0, m_ConsoleY = 0;
    std::deque<std::string> m_ConsoleLines;
    std::vector<CTimedMessage> m_TimedMessages;
    CLocalTimer m_Timer;
};

// The overlay's end: everything it holds is freed (used at process exit for the singleton).
void DeleteDebugInfo(CDebugInfo* overlay);
