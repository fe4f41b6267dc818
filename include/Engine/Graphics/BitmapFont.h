#pragma once
// Screen text from a bitmap font: BitmapFont holds the glyph cells of one texture with their
// metrics and kerning; CachedText batches strings drawn with one font into one indexed draw;
// Font::DrawRect fills a screen rectangle. All of it runs on the render thread.
//
// A font owns its managed texture (kept through device resets) and its own text batch; a batch
// owns its pooled buffers, not its font. The process-wide shared font (BitmapFont::GetShared)
// lives until exit.

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/FontFile.h"
#include "Engine/Graphics/ScreenColour.h"
#include "Engine/Utils/ComHolder.h"

#include <d3d9.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class BitmapFont;
class DeviceStateManager;

// A batch of strings drawn with one font in a single draw call. The glyph quads are built on
// the first draw after a clear and drawn again unchanged until the next clear.
class CachedText {
public:
    // Glyphs one batch can draw: 16-bit indices address 65,536 vertices.
    static constexpr int kMaxGlyphs = 16384;
    static constexpr DWORD kVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    static constexpr int kExtraCapacity = 1000;

    struct CEntry {
        std::string text;
        float x, y;  // where the pen starts, at the top of the line
        float colour[4];
        float scale;
    };

    CachedText();
    ~CachedText();
    CachedText(const CachedText&) = delete;
    CachedText& operator=(const CachedText&) = delete;

    // Adds a string whose pen starts at the top of its line at the position (snapped to the
    // pixel centre); answers its width in whole pixels.
    int AddText(const std::string& text, float x, float y, const float colour[4], float scale);
    // Adds a string placed by its alignment: (0, 0) top-left at the position, (0.5, 0.5)
    // centred, (1, 1) bottom-right.
    void AddTextAligned(const char* text, float x, float y, float alignX, float alignY, const float colour[4],
                        float scale);
    float GetTextWidth(const char* text, float scale) const;

    void Draw();
    void Clear();

    void SetFont(BitmapFont* font) { m_Font = font; }
    BitmapFont* GetFont() const { return m_Font; }

    // A quad entirely outside the clip rectangle is dropped; one that straddles it is kept
    // only when it lies wholly inside the inner rectangle. Unset while left is INT_MIN.
    void SetClipRect(int left, int top, int right, int bottom);
    void SetInnerClipRect(int left, int top, int right, int bottom);

    void CreateBuffers(int capacity);
    void SetCapacity(int capacity);
    void EnsureBuilt();
    void RefillIndices();
    void SetPointFiltering() { m_LinearFiltering = false; }

    const std::vector<CEntry>& GetEntries() const { return m_Entries; }
    int GetCapacity() const { return m_Capacity; }
    int GetCharacterCount() const { return m_CharacterCount; }
    int GetQuadCount() const { return m_QuadCount; }
    bool IsBuilt() const { return m_Built; }

private:
    struct CRect {
        int left, right, top, bottom;
    };
    void BuildVertices();
    bool IsQuadVisible(const float corners[4][2]) const;
    void SetDrawStates();

    std::vector<CEntry> m_Entries;
    std::shared_ptr<CVertexManagedBuffer> m_VertexBuffer;
    std::shared_ptr<CIndexManagedBuffer> m_IndexBuffer;
    IDirect3DDevice9* m_Device = nullptr;
    DeviceStateManager* m_StateManager = nullptr;
    int m_VertexCount = 0;
    int m_IndexCount = 0;
    int m_Capacity = 0;
    BitmapFont* m_Font = nullptr;
    int m_CharacterCount = 0;
    bool m_Built = false;
    int m_QuadCount = 0;
    CRect m_ClipRect;
    CRect m_InnerRect;
    bool m_LinearFiltering = true;
};

class BitmapFont {
public:
    struct CTexCoord {
        float u, v;
    };
    struct Glyph {
        std::map<uint8_t, int32_t> kerning;  // following character -> pixels
        bool defined = false;
        std::vector<CTexCoord> corners;  // top-left, top-right, bottom-right, bottom-left
        float width = 0, height = 0;
        float xOffset = 0, yOffset = 0;
        float xAdvance = 0;
    };
    using CKerningRecord = FontFile::CKerningRecord;

    BitmapFont();
    ~BitmapFont();
    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;

    // Loaders answer false, with the font unchanged, for data that is no font file; and false
    // with the glyph tables filled but no texture when the image cannot be made a texture.
    bool LoadFromMemory(const void* data, uint32_t size);
    // A path relative to the current directory; the storage chain is not used.
    bool LoadFromFile(const char* path);
    // An RCDATA resource of the program; names match without regard to case.
    bool LoadFromResource(const char* name);
    // Releases the texture and empties the glyph table and kerning list.
    void Release();

    // The glyph of the unsigned code; an undefined glyph while the font holds none.
    const Glyph& GetGlyph(char code) const;
    IDirect3DTexture9* GetTexture() const { return m_Texture.Get(); }
    int GetLineHeight() const { return m_LineHeight; }
    const std::vector<CKerningRecord>& GetKerning() const { return m_Kerning; }
    size_t GetGlyphTableSize() const { return m_Glyphs.size(); }
    // The font's own text batch, bound to this font.
    CachedText& GetText() { return m_Text; }

    // The process-wide shared font, made on the first call: read from "NewFont.fnt" (empty
    // when that fails) with its text batch bound to it, and kept until the process ends. The
    // scene graph's object-information panel draws with it.
    static BitmapFont* GetShared();

private:
    CComHolder<IDirect3DTexture9> m_Texture;
    std::vector<Glyph> m_Glyphs;
    std::vector<CKerningRecord> m_Kerning;
    int32_t m_LineHeight = 0;
    CachedText m_Text;
};

namespace Font {

// Fills a screen rectangle with one colour, blended over the frame, without depth test or
// culling. A null device means the device state manager's; without any device nothing
// happens.
void DrawRect(IDirect3DDevice9* device, int left, int top, int right, int bottom, float red, float green,
              float blue, float alpha);

} // namespace Font
