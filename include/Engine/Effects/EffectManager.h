#pragma once
// The effect manager: the process-wide owner of effects. It indexes every ".xml" file of its
// storage by the effect's name and the texture maps of its condition, answers which effect is
// made for exactly a material's maps under a name pattern, reads an effect file the first
// time it is asked for, owns the Lua host in which meta effects expand, caches expanded meta
// effects by the variable values they were expanded with, and tells its observers when an
// effect file was read again.
//
// Ownership. The manager owns the index, the Lua host and the cached meta effects; each index
// entry owns its effect and keeps its file open, closing it through the storage when the
// entry goes. Callers get plain effect pointers, valid until the entry is read again or the
// manager goes; materials copy the effect they select. The storage must outlive the manager,
// except at process exit, when the manager leaves its files to the storage.
//
// A device reset drops nothing here: shaders and declarations survive it.

#include "Engine/Effects/Effect.h"
#include "Engine/Effects/LuaScriptHost.h"

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Storage {
class IStorage;
class IStorageFile;
} // namespace Storage

namespace pugi {
class xml_document;
}

class EffectUpdateObserver;

// A material's integer variables as a meta effect was expanded with them.
using MetaEffectValues = std::map<std::string, int32_t>;

struct MetaEffectKey {
    std::string path;
    MetaEffectValues values;

    bool operator<(const MetaEffectKey& other) const
    {
        return path != other.path ? path < other.path : values < other.values;
    }
};

// Observers in registration order; the same observer may stand in the list twice.
class EffectUpdateManager {
public:
    virtual ~EffectUpdateManager() = default;
    virtual void AddObserver(EffectUpdateObserver* observer);
    // Removes every entry of the observer.
    virtual void RemoveObserver(EffectUpdateObserver* observer);
    virtual void NotifyEffectUpdated(const std::weak_ptr<Effect>& effect);

protected:
    std::vector<EffectUpdateObserver*> m_Observers;
};

// One indexed effect file: its name and condition maps, read at indexing, and its effect,
// read on first use.
class EffectFileEntry {
public:
    EffectFileEntry(const std::string& fileName, Storage::IStorage* storage, LuaScriptHost* luaHost);
    ~EffectFileEntry();
    EffectFileEntry(const EffectFileEntry&) = delete;
    EffectFileEntry& operator=(const EffectFileEntry&) = delete;

    // Opens the file again and reads its name and condition maps; drops the effect. False when
    // the file does not open: the entry then has no name and no maps.
    bool LoadIndex();
    // The effect, read on first use (a meta effect stays unexpanded).
    std::weak_ptr<Effect> GetEffect();
    // The maps are the condition's map names, each as often, in any order.
    bool ConditionsMatch(const std::vector<std::string>& maps) const;
    // For a file in the current directory: whether its modification time changed since it
    // was last read (the new time is kept).
    bool CheckModified();

    const std::string& GetName() const { return m_Name; }
    const std::string& GetFileName() const { return m_FileName; }
    const std::vector<std::string>& GetConditionMaps() const { return m_ConditionMaps; }
    bool IsOpen() const { return m_File != nullptr; }
    // At process exit the storage may be gone already: the open file is then left to it.
    void LeaveFileToStorage() { m_File = nullptr; }

private:
    std::string ReadFile() const;

    Storage::IStorage* m_Storage;
    Storage::IStorageFile* m_File = nullptr;
    LuaScriptHost* m_LuaHost;
    std::string m_FileName;
    std::string m_Name;
    std::vector<std::string> m_ConditionMaps;
    std::shared_ptr<Effect> m_Effect;
    std::shared_ptr<pugi::xml_document> m_Document;
    struct _stat64 m_FileStatus = {};
    bool m_OnDisk = false;
};

class EffectManager : public EffectUpdateManager {
public:
    // A manager of its own over the storage; the program's one is GetInstance's.
    explicit EffectManager(Storage::IStorage* storage);
    ~EffectManager() override;
    EffectManager(const EffectManager&) = delete;
    EffectManager& operator=(const EffectManager&) = delete;

    // The program's manager, created on first use over the given storage (later calls
    // ignore it).
    static EffectManager* GetInstance(Storage::IStorage* storage);
    // The program's manager, or null; never creates one.
    static EffectManager* GetExistingInstance();
    static void DeleteInstance();

    // Indexes every ".xml" name of the storage, in the order listed. Names that do not open
    // are left out with a log line.
    void ScanEffectFiles();
    const std::vector<std::unique_ptr<EffectFileEntry>>& GetIndex() const { return m_Index; }

    // The first indexed effect whose whole name matches the pattern (ECMAScript, case
    // sensitive) and whose condition maps are exactly the maps, read when needed. With a
    // material set name, "<set>\.<pattern>" is tried first. Null when none is.
    Effect* FindEffect(const std::vector<std::string>& maps, const char* pattern);
    // The effect named "VertexReflectionRefractionSpecular" (of the material set first).
    Effect* GetReflectionRefractionEffect();

    // Expanded meta effects by their file and the values they were expanded with. A stored
    // effect is a copy and stays until the manager goes or effects are read again.
    Effect* FindCachedMetaEffect(const std::string& path, const MetaEffectValues& values);
    void CacheMetaEffect(const std::string& path, const MetaEffectValues& values, const Effect& effect);

    LuaScriptHost& GetLuaHost() { return m_LuaHost; }
    // Effects of the set are preferred by later lookups; effects already chosen stay.
    void SetMaterialSetName(const std::string& name);
    const std::string& GetMaterialSetName() const { return m_MaterialSetName; }
    // Reads again every indexed file of the current directory whose modification time
    // changed, empties the meta-effect cache and tells the observers.
    void ReloadChangedEffects();
    // A new effect read from the named file, outside the index; null when the reader found
    // no effect in it.
    std::shared_ptr<Effect> LoadEffectFile(const std::string& path);

private:
    void EnsureScanned();
    // The effect of the first entry whose name passes the test.
    template <class Test>
    Effect* FirstEffectNamed(Test test);
    // At process exit: the storage may be gone, its files are not touched.
    friend struct CEffectManagerExit;
    void LeaveFilesToStorage();

    std::vector<std::unique_ptr<EffectFileEntry>> m_Index;
    bool m_Scanned = false;
    Storage::IStorage* m_Storage;
    LuaScriptHost m_LuaHost;
    std::map<MetaEffectKey, std::unique_ptr<Effect>> m_MetaCache;
    std::string m_MaterialSetName;
};

// Objects that want to hear about re-read effect files (materials, scenes). Constructing one
// registers it with the program's manager, creating the manager over the main storage on
// first use; destroying it removes it from the manager that still exists.
class EffectUpdateObserver {
public:
    EffectUpdateObserver();
    EffectUpdateObserver(const EffectUpdateObserver& other);
    EffectUpdateObserver& operator=(const EffectUpdateObserver&) { return *this; }
    virtual ~EffectUpdateObserver();
    // Called for every re-read effect file; must not add or remove observers.
    virtual void OnEffectsUpdated(std::weak_ptr<Effect> effect) = 0;
};
