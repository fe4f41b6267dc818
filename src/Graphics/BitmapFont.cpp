/*
 * Loads a bitmap font from a memory block, a file or an RCDATA resource, and answers glyph lookups
 * for drawing text. LoadFromMemory parses the data with FontFile::Read and fills a 256-entry glyph
 * table indexed by ANSI code page byte. It stores each kerning pair on its first glyph and creates
 * the font texture from the embedded image. The other two loaders only fetch the bytes and pass
 * them to it. GetShared lazily builds one process-wide font from a fixed file name.
 */
#include "Engine/Graphics/BitmapFont.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Utils/GlobalOrder.h"

#include <d3dx9.h>
#include <windows.h>

#include <cstdio>

namespace {

constexpr size_t kGlyphTableSize = 256;

// One UTF-16 code unit as one byte of the system's ANSI code page.
uint8_t ToAnsi(uint16_t codeUnit)
{
    const wchar_t wide = wchar_t(codeUnit);
    char narrow = 0;
    // If the conversion writes nothing, narrow stays 0 and the code maps to slot 0.
    WideCharToMultiByte(CP_ACP, 0, &wide, 1, &narrow, 1, nullptr, nullptr);
    return uint8_t(narrow);
}

} // namespace

BitmapFont::BitmapFont()
{
    m_Text.SetFont(this);
}

BitmapFont::~BitmapFont()
{
    Release();
}

bool BitmapFont::LoadFromMemory(const void* data, uint32_t size)
{
    FontFile::CContents file;
    if (!FontFile::Read(data, size, file))
        return false;
    m_LineHeight = file.lineHeight;

    m_Glyphs.resize(kGlyphTableSize);
    const float textureWidth = float(file.textureWidth);
    const float textureHeight = float(file.textureHeight);
    for (const FontFile::CGlyphRecord& record : file.glyphs) {
        // Code form 1 stores a little-endian UTF-16 unit in two bytes, which is mapped to its ANSI
        // byte; otherwise the first byte is the code itself.
        const uint8_t code = file.codeForm == 1 ? ToAnsi(uint16_t(record.code[0] | record.code[1] << 8)) : record.code[0];
        Glyph& glyph = m_Glyphs[code];
        // Texture coordinates are normalised: x 64 and width 16 in a 256-wide texture give u 0.25
        // and du 0.0625.
        const float u = float(record.x) / textureWidth, v = float(record.y) / textureHeight;
        const float du = float(record.width) / textureWidth, dv = float(record.height) / textureHeight;
        // Corners go top-left, top-right, bottom-right, bottom-left, the same order CachedText
        // uses for the screen corners of each quad.
        glyph.corners.insert(glyph.corners.end(), {{u, v}, {u + du, v}, {u + du, v + dv}, {u, v + dv}});
        glyph.width = float(record.width);
        glyph.height = float(record.height);
        glyph.xOffset = float(record.xOffset);
        glyph.yOffset = float(record.yOffset);
        glyph.xAdvance = float(record.xAdvance);
        glyph.defined = true;
    }

    m_Kerning = file.kerning;
    for (const CKerningRecord& pair : m_Kerning)
        m_Glyphs[ToAnsi(pair.first)].kerning[ToAnsi(pair.second)] = pair.amount;

    const HRESULT created = DeviceStateManager::GetInstance()->D3DXCreateTextureFromFileInMemoryEx(
        file.image, file.imageSize, D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN,
        D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, D3DX_FILTER_BOX, nullptr, m_Texture.Receive());
    // If the texture fails, glyphs and kerning stay filled but the load still reports false.
    return SUCCEEDED(created) && m_Texture;
}

bool BitmapFont::LoadFromFile(const char* path)
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    std::vector<uint8_t> data;
    bool read = std::fseek(file, 0, SEEK_END) == 0;
    const long size = read ? std::ftell(file) : -1;
    // The size must fit the uint32_t that LoadFromMemory takes.
    read = size >= 0 && uint64_t(size) <= UINT32_MAX && std::fseek(file, 0, SEEK_SET) == 0;
    if (read) {
        data.resize(size_t(size));
        read = std::fread(data.data(), 1, data.size(), file) == data.size();
    }
    std::fclose(file);
    return read && LoadFromMemory(data.data(), uint32_t(data.size()));
}

bool BitmapFont::LoadFromResource(const char* name)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(module, name, MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return false;
    return LoadFromMemory(data, SizeofResource(module, resource));
}

void BitmapFont::Release()
{
    m_Texture.Reset();
    m_Kerning.clear();
    m_Glyphs.clear();
}

const BitmapFont::Glyph& BitmapFont::GetGlyph(char code) const
{
    // Returned before loading and after Release, when the table is empty. Converting the char to
    // uint8_t gives 0 to 255, so high ANSI bytes index the upper half of the table.
    static const Glyph undefined;
    const uint8_t index = uint8_t(code);
    return index < m_Glyphs.size() ? m_Glyphs[index] : undefined;
}

namespace {

// Destroyed at exit in the row of the object-information panel that draws with it.
LIRABELLE_GLOBAL(kGlobalRowObjectInformationPanel) std::unique_ptr<BitmapFont> g_SharedFont;

} // namespace

BitmapFont* BitmapFont::GetShared()
{
    if (!g_SharedFont) {
        g_SharedFont = std::make_unique<BitmapFont>();
        // The load result is not checked, and the object is returned either way.
        g_SharedFont->LoadFromFile("NewFont.fnt");
        g_SharedFont->GetText().SetFont(g_SharedFont.get());
    }
    return g_SharedFont.get();
}
