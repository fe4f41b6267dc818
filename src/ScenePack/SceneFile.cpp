#include "Engine/ScenePack/SceneFile.h"
#include "Engine/Storage/StorageFileInputStream.h"
#include "Engine/Utils/Log.h"

#include <google/protobuf/io/coded_stream.h>

namespace ScenePack {

std::unique_ptr<Scene> ParseSceneFile(const char* name, bool* complete)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::GetInstance();
    Storage::IStorageFile* file = storage->Open(name);
    if (!file)
        return nullptr;
    auto scene = std::make_unique<Scene>();
    bool parsed;
    {
        // Both streams end before the file closes: a coded stream that stopped early gives its
        // unread bytes back to the file when it is destroyed.
        StorageFileInputStream input(file);
        google::protobuf::io::CodedInputStream coded(&input);
        coded.SetTotalBytesLimit(kSceneFileByteLimit);
        // A zero byte or an end-group tag where a field should start ends the parse early
        // but successfully: what follows would be dropped unnoticed, so the whole file must
        // have been read.
        parsed = scene->ParseFromCodedStream(&coded) && coded.ConsumedEntireMessage();
    }
    storage->Close(file);
    if (!parsed)
        LogPrint("FAILED to parse scene file: %s\n", name);
    if (complete)
        *complete = parsed;
    return scene;
}

bool CopyMatrix(const Matrix& matrix, float (&values)[16])
{
    const int count = std::min(matrix.values_size(), 16);
    for (int i = 0; i < 16; ++i)
        values[i] = i < count ? matrix.values(i) : 0.0f;
    return matrix.values_size() == 16;
}

bool MeshSizesAgree(const Mesh& mesh, uint32_t vertexSize)
{
    if (mesh.numvertices() < 0 || mesh.numindices() < 0)
        return false;
    if (mesh.vertices().size() != uint64_t(mesh.numvertices()) * vertexSize)
        return false;
    if (mesh.indices().size() != uint64_t(mesh.numindices()) * 2)
        return false;
    const auto* indices = reinterpret_cast<const uint8_t*>(mesh.indices().data());
    for (int i = 0; i < mesh.numindices(); ++i)
        if ((indices[2 * i] | indices[2 * i + 1] << 8) >= mesh.numvertices())
            return false;
    return true;
}

namespace {

bool IsFolder(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

CSceneTextureFolder::CSceneTextureFolder(const std::string& sceneFileName)
{
    constexpr size_t kExtensionLength = 4;
    if (sceneFileName.size() <= kExtensionLength)
        return;
    std::string folder = sceneFileName.substr(0, sceneFileName.size() - kExtensionLength) + ".textures";
    if (!IsFolder(folder))
        return;
    m_Folder = std::make_unique<Storage::CDiskStorage>();
    m_Folder->SetPath(folder);
    Storage::CMainStorage::GetInstance()->AddStorage(m_Folder.get(), false);
}

CSceneTextureFolder::~CSceneTextureFolder()
{
    if (m_Folder)
        Storage::CMainStorage::GetInstance()->RemoveStorage(m_Folder.get());
}

void MountTangentCacheFolder()
{
    static Storage::CDiskStorage tangents;
    static bool mounted = false;
    if (mounted)
        return;
    mounted = true;
    tangents.SetPath("Tangents");
    Storage::CMainStorage::GetInstance()->AddStorage(&tangents, true);
}

} // namespace ScenePack
