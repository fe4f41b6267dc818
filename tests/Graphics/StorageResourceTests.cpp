// Textures and vertex shaders made from files of the main storage and the disk.
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Graphics/StorageResources.h"
#include "LogWatch.h"
#include "TextureMapFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Files written into m_Folder are reached by the storage loaders under their bare names.
class StorageResources : public TextureMapFixture {
protected:
    CMountedFolder m_Folder{"storage_resources"};
};

TEST_F(StorageResources, TexturesComeAtTheirOwnSizeAt512By256OrAsCubes)
{
    m_Folder.Write("band.bmp", Solid(D3DXIFF_BMP, 40, 24, 0xFF336699));
    CDdsWriter cube(8, 8, 1, "", true);
    for (uint32_t colour : {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFF00u})
        cube.AddSolidLevel(8, 8, colour);
    m_Folder.Write("sky.dds", cube.Bytes());
    // Taken before the loads, so the difference counts only this test's three textures.
    const uint32_t loaded = DeviceStateManager::GetInstance()->GetLoadedTextureMemory();

    CComHolder<IDirect3DTexture9> own, wide;
    ASSERT_EQ(LoadStorageTexture("BAND.BMP", own.Receive()), D3D_OK) << "storage names ignore case";
    EXPECT_EQ(TopLevel(own.Get()).Width, 40u);
    EXPECT_EQ(TopLevel(own.Get()).Height, 24u);
    // The own-size load keeps a chain of mip levels below 40x24.
    EXPECT_GT(own->GetLevelCount(), 1u) << "every mip level";
    EXPECT_EQ(FirstPixel(own.Get()) & 0xFFFFFF, 0x336699u);
    ASSERT_EQ(LoadStorageTexture512x256("band.bmp", wide.Receive()), D3D_OK);
    EXPECT_EQ(TopLevel(wide.Get()).Width, 512u);
    EXPECT_EQ(TopLevel(wide.Get()).Height, 256u);

    CComHolder<IDirect3DCubeTexture9> sky;
    ASSERT_EQ(LoadStorageCubeTexture("sky.dds", sky.Receive()), D3D_OK);
    // DDS cube faces are stored +X, -X, +Y, -Y, +Z, -Z, so -X is the second colour, 0xFF00FF00,
    // green.
    EXPECT_EQ(FirstFacePixel(sky.Get(), D3DCUBEMAP_FACE_NEGATIVE_X) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(DeviceStateManager::GetInstance()->GetLoadedTextureMemory() - loaded,
              GetTextureMemorySize(own.Get()) + GetTextureMemorySize(wide.Get()) +
                  GetCubeTextureMemorySize(sky.Get()));
}

TEST_F(StorageResources, MissingOrDamagedFilesAreReportedAndGiveNothing)
{
    // The header claims a 64x64, seven-level DXT1 image but carries no image bytes.
    m_Folder.Write("cut.dds", CDdsWriter(64, 64, 7, "DXT1").Bytes());
    CLogWatch log;
    CComHolder<IDirect3DTexture9> texture;
    EXPECT_EQ(LoadStorageTexture("missing.bmp", texture.Receive()), E_FAIL);
    EXPECT_EQ(LoadStorageTexture("cut.dds", texture.Receive()), D3DXERR_INVALIDDATA);
    EXPECT_FALSE(texture);
    CComHolder<IDirect3DCubeTexture9> cube;
    EXPECT_EQ(LoadStorageCubeTexture("cut.dds", cube.Receive()), D3DXERR_INVALIDDATA);
    // Each refused load logs its own line, so the 2D and cube attempts give the same message
    // twice.
    EXPECT_EQ(log.Text(), "Can't open missing.bmp\n"
                          "Texture cut.dds refused: it holds 0 bytes of image data, fewer than its header claims\n"
                          "Texture cut.dds refused: it holds 0 bytes of image data, fewer than its header claims\n");
}

TEST_F(StorageResources, ARegisteredTextureIsCountedByTheResourceManager)
{
    m_Folder.Write("logo.bmp", Solid(D3DXIFF_BMP, 16, 8, 0xFF808080));
    const uint32_t registered = CResourceManager::GetInstance()->GetTextureMemory();
    CComHolder<IDirect3DTexture9> texture;
    // Takes a disk path rather than a storage name, and makes a single level.
    ASSERT_EQ(LoadRegisteredTexture(m_Folder.PathOf("logo.bmp").c_str(), texture.Receive()), D3D_OK);
    EXPECT_EQ(TopLevel(texture.Get()).Width, 16u);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    EXPECT_EQ(CResourceManager::GetInstance()->GetTextureMemory() - registered, GetTextureMemorySize(texture.Get()));
    CLogWatch log;
    EXPECT_EQ(LoadRegisteredTexture(m_Folder.PathOf("none.bmp").c_str(), texture.Receive()), E_FAIL);
    EXPECT_EQ(log.Text(), "Can't open " + m_Folder.PathOf("none.bmp") + "\n");
}

TEST_F(StorageResources, VertexShadersAreAssembledFromStorageFiles)
{
    m_Folder.Write("pass.vsh", "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n");
    m_Folder.Write("broken.vsh", "vs_1_1\nnot an instruction\n");
    CComHolder<IDirect3DVertexShader9> shader;
    ASSERT_EQ(LoadVertexShaderFile(m_TestDevice.Device(), "pass.vsh", shader.Receive()), D3D_OK);
    // Setting the shader on the device shows the assembled code is usable. It is then unset so
    // later steps run without it.
    EXPECT_EQ(m_TestDevice.Device()->SetVertexShader(shader.Get()), D3D_OK);
    m_TestDevice.Device()->SetVertexShader(nullptr);

    CLogWatch log;
    CComHolder<IDirect3DVertexShader9> broken;
    EXPECT_TRUE(FAILED(LoadVertexShaderFile(m_TestDevice.Device(), "broken.vsh", broken.Receive())));
    EXPECT_FALSE(broken);
    const std::string text = log.Text();
    // rfind from position 0 succeeds only at the start, so this checks a prefix. The assembler's
    // message must follow on that same single line.
    EXPECT_EQ(text.rfind("D3DXAssembleShader failed for broken.vsh: ", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one line: " << text;
}

} // namespace
