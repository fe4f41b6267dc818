#pragma once
// The scene file's way through the main storage, and the checks that code building from a
// parsed scene message needs.
//
// A parsed ScenePack message guarantees only what the parser checks: well-formed wire data
// and, when the parse succeeded, every required field present. A scene whose parse failed
// is still handed out and built from, so required fields may be missing too. Counts and
// byte sizes are never checked against each other by the parser: use the checks below
// before trusting them.
//
// Ownership: a parsed message belongs to whoever asked for it; a texture folder belongs to its
// CSceneTextureFolder and leaves the chain with it; the tangent cache folder stays for the
// process. Nothing here holds a device resource.

#include "Engine/ScenePack/Scene.pb.h"
#include "Engine/Storage/DiskStorage.h"

#include <memory>

namespace ScenePack {

// Largest scene file the parse reads (640 MiB).
constexpr int kSceneFileByteLimit = 640 * 1024 * 1024;

// Opens the named file through the main storage and parses it as a Scene: null when no
// source has the file. A failed parse is logged ("FAILED to parse scene file: ...") and
// the message is returned anyway with whatever was read; complete tells which happened.
std::unique_ptr<Scene> ParseSceneFile(const char* name, bool* complete = nullptr);

// Copies a matrix's values; false unless it holds exactly 16 (missing values become 0,
// extra values are not copied).
bool CopyMatrix(const Matrix& matrix, float (&values)[16]);

// Whether the mesh's counts match its bytes for the given vertex size, and every index lies
// below the vertex count.
bool MeshSizesAgree(const Mesh& mesh, uint32_t vertexSize);

// The scene's texture folder (the scene file name without its last 4 characters, then
// ".textures"), at the back of the main storage's chain for as long as this object lives,
// when that folder exists. Removing it closes every file it still has open.
class CSceneTextureFolder {
public:
    explicit CSceneTextureFolder(const std::string& sceneFileName);
    ~CSceneTextureFolder();
    CSceneTextureFolder(const CSceneTextureFolder&) = delete;
    CSceneTextureFolder& operator=(const CSceneTextureFolder&) = delete;

    bool IsMounted() const { return m_Folder != nullptr; }

private:
    std::unique_ptr<Storage::CDiskStorage> m_Folder;
};

// Puts the tangent-frame cache folder "Tangents" at the front of the main storage's chain,
// once per process; later calls do nothing.
void MountTangentCacheFolder();

} // namespace ScenePack
