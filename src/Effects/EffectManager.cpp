/*
 * Keeps one process-wide index of effect XML files found in storage and hands out parsed effects
 * by name pattern and texture condition. The manager is created by the first GetInstance call. It
 * scans storage for .xml files once, on the first lookup. Each entry opens its file at once but
 * reads only the Name and the Condition textures with pugixml; the full parse waits for GetEffect.
 * ReloadChangedEffects compares modification times on disk, re-reads the index of changed entries,
 * clears the meta-effect cache and notifies every registered observer. Observers register in their
 * constructor, which creates the manager if needed, and unregister only while a manager still
 * exists.
 */
#include "Engine/Effects/EffectManager.h"

#include "Engine/Effects/EffectParser.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/Log.h"

#include <pugixml.hpp>

#include <algorithm>
#include <regex>

namespace {

// Set by GetInstance and reset by DeleteInstance, so it is null both before first use and after
// teardown at exit; GetExistingInstance callers depend on that.
EffectManager* g_EffectManager = nullptr;

// GetReflectionRefractionEffect looks this name up first with the material set name and a dot in
// front of it, then on its own.
constexpr const char kReflectionRefractionEffect[] = "VertexReflectionRefractionSpecular";

// Reads a plain effect file into the effect, or splits a meta one; the reader's messages go
// to the log under the file's name. False when a plain file holds no effect.
bool ReadEffectText(Effect& effect, const std::string& text, const std::string& fileName)
{
    // LoadMeta is tried first. When it accepts the text, the XML parser never runs and the answer
    // is true.
    if (effect.LoadMeta(text.data(), text.size()))
        return true;
    EffectParser parser;
    const bool read = parser.ParseText(text.data(), text.size(), &effect);
    // Messages are logged even when ParseText succeeds, so warnings from a file that reads still
    // show up.
    if (!parser.GetMessages().empty()) {
        LogPrint("Messages on load effect file %s:\n", fileName.c_str());
        for (const std::string& message : parser.GetMessages())
            LogPrint("%s\n", message.c_str());
    }
    return read;
}

// Reads the whole file into a string. A null data pointer gives an empty string, and ReleaseData
// is called either way.
std::string ReadWhole(Storage::IStorageFile* file)
{
    // Rewinding lets a file that was read before be read again from its first byte.
    file->Seek(0);
    const uint32_t size = file->Size();
    const char* data = static_cast<const char*>(file->GetData(size));
    std::string text = data ? std::string(data, size) : std::string();
    file->ReleaseData();
    return text;
}

} // namespace

// ---- Observers ----

void EffectUpdateManager::AddObserver(EffectUpdateObserver* observer)
{
    // Duplicates are not checked: an observer added twice is notified twice.
    m_Observers.push_back(observer);
}

void EffectUpdateManager::RemoveObserver(EffectUpdateObserver* observer)
{
    // The erase-remove pattern drops every copy of the pointer, not just the first.
    m_Observers.erase(std::remove(m_Observers.begin(), m_Observers.end(), observer), m_Observers.end());
}

void EffectUpdateManager::NotifyEffectUpdated(const std::weak_ptr<Effect>& effect)
{
    // OnEffectsUpdated must not add or remove observers, because that would change m_Observers
    // while this loop walks it.
    for (EffectUpdateObserver* observer : m_Observers)
        observer->OnEffectsUpdated(effect);
}

EffectUpdateObserver::EffectUpdateObserver()
{
    // Building any observer creates the manager on the main storage if none exists yet.
    EffectManager::GetInstance(Storage::CMainStorage::GetInstance())->AddObserver(this);
}

// A copy registers its own address, so every observer that is later destroyed removes exactly the
// pointer it added.
EffectUpdateObserver::EffectUpdateObserver(const EffectUpdateObserver&) : EffectUpdateObserver() {}

EffectUpdateObserver::~EffectUpdateObserver()
{
    // After the exit teardown has deleted the manager, observers destroyed later skip the removal
    // instead of creating a new manager.
    if (EffectManager* manager = EffectManager::GetExistingInstance())
        manager->RemoveObserver(this);
}

// ---- Index entries ----

EffectFileEntry::EffectFileEntry(const std::string& fileName, Storage::IStorage* storage, LuaScriptHost* luaHost)
    : m_Storage(storage), m_LuaHost(luaHost), m_FileName(fileName)
{
    // Only names that stat finds on disk get a modification-time baseline; CheckModified stays
    // false for all other names.
    m_OnDisk = _stat64(m_FileName.c_str(), &m_FileStatus) == 0;
    LoadIndex();
}

EffectFileEntry::~EffectFileEntry()
{
    if (m_File)
        m_Storage->Close(m_File);
}

std::string EffectFileEntry::ReadFile() const
{
    return m_File ? ReadWhole(m_File) : std::string();
}

bool EffectFileEntry::LoadIndex()
{
    // Each reload closes the old handle and resets the effect and the index fields, so the next
    // GetEffect parses the new text.
    if (m_File)
        m_Storage->Close(m_File);
    m_File = m_Storage->Open(m_FileName.c_str());
    m_Effect.reset();
    m_Name.clear();
    m_ConditionMaps.clear();
    if (!m_File)
        return false;

    // A damaged file gives what was read before the damage: its name and condition come
    // first, so Lua code further on with a "<" in it does not hide them.
    const std::string text = ReadFile();
    // load_buffer copies the text, so the local string can go once this method returns.
    m_Document = std::make_shared<pugi::xml_document>();
    m_Document->load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    // For an empty or unparsed document, first_child is a null node. child() and child_value() on
    // null nodes give empty results, so the name and maps stay empty.
    const pugi::xml_node effect = m_Document->first_child();
    m_Name = effect.child("Name").child_value();
    for (const pugi::xml_node& texture : effect.child("Condition").children("Texture"))
        m_ConditionMaps.push_back(texture.child_value());
    return true;
}

std::weak_ptr<Effect> EffectFileEntry::GetEffect()
{
    // The full parse happens only once per load; LoadIndex resets m_Effect, which forces a new
    // parse.
    if (!m_Effect) {
        m_Effect = std::make_shared<Effect>();
        m_Effect->GetMetaText().SetHost(m_LuaHost);
        m_Effect->SetPath(m_FileName);
        // The result is ignored, so an effect that fails to read is still stored and handed out.
        ReadEffectText(*m_Effect, ReadFile(), m_FileName);
    }
    // The entry owns the effect. The weak pointer expires on the next LoadIndex or when the entry
    // is destroyed.
    return m_Effect;
}

bool EffectFileEntry::ConditionsMatch(const std::vector<std::string>& maps) const
{
    return SameMapNames(maps, m_ConditionMaps);
}

bool EffectFileEntry::CheckModified()
{
    if (!m_OnDisk)
        return false;
    struct _stat64 status = {};
    // The return value is not checked. If the file is gone, the zeroed status counts as a change
    // once, and the baseline becomes zero.
    _stat64(m_FileName.c_str(), &status);
    const bool modified = status.st_mtime != m_FileStatus.st_mtime;
    // The baseline moves on every call, so each change is reported only once.
    m_FileStatus = status;
    return modified;
}

// ---- The manager ----

// The program's manager goes at process exit in its turn of the global order, after the main
// storage: it then leaves its open files to the storage.
struct CEffectManagerExit {
    ~CEffectManagerExit()
    {
        if (g_EffectManager)
            g_EffectManager->LeaveFilesToStorage();
        EffectManager::DeleteInstance();
    }
};
LIRABELLE_GLOBAL(kGlobalRowEffectManager) CEffectManagerExit g_EffectManagerExit;

EffectManager::EffectManager(Storage::IStorage* storage) : m_Storage(storage)
{
    // The Lua host is set up before any entry exists, because entries and loaded effects are given
    // its address.
    SetUpEffectLuaHost(m_LuaHost, storage);
}

EffectManager::~EffectManager()
{
    m_MetaCache.clear();
    m_Index.clear();
    m_Observers.clear();
    SetRequireStorage(nullptr);
}

EffectManager* EffectManager::GetInstance(Storage::IStorage* storage)
{
    // The storage argument matters only on the first call; later calls return the existing manager
    // whatever they pass.
    if (!g_EffectManager)
        g_EffectManager = new EffectManager(storage);
    return g_EffectManager;
}

EffectManager* EffectManager::GetExistingInstance()
{
    return g_EffectManager;
}

void EffectManager::DeleteInstance()
{
    // The global is cleared before the delete, so GetExistingInstance finds nothing during
    // destruction, and a second call deletes null.
    EffectManager* manager = g_EffectManager;
    g_EffectManager = nullptr;
    delete manager;
}

void EffectManager::LeaveFilesToStorage()
{
    for (const std::unique_ptr<EffectFileEntry>& entry : m_Index)
        entry->LeaveFileToStorage();
}

void EffectManager::ScanEffectFiles()
{
    // The flag is set before the scan, so a scan that finds nothing or fails to open files is
    // never repeated.
    m_Scanned = true;
    Storage::NameList names;
    m_Storage->Find(".*\\.xml", &names);
    for (const std::string& name : names) {
        auto entry = std::make_unique<EffectFileEntry>(name, m_Storage, &m_LuaHost);
        // Files that cannot be opened are logged and dropped. They are not tried again, because
        // the scan runs once.
        if (!entry->IsOpen()) {
            LogPrint("EffectManager: can't open effect file %s; it is left out of the index\n", name.c_str());
            continue;
        }
        m_Index.push_back(std::move(entry));
    }
}

void EffectManager::EnsureScanned()
{
    if (!m_Scanned)
        ScanEffectFiles();
}

template <class Test>
Effect* EffectManager::FirstEffectNamed(Test test)
{
    // Index order decides which of several matching entries wins.
    for (const std::unique_ptr<EffectFileEntry>& entry : m_Index)
        if (test(*entry))
            return entry->GetEffect().lock().get();
    return nullptr;
}

Effect* EffectManager::FindEffect(const std::vector<std::string>& maps, const char* pattern)
{
    EnsureScanned();
    std::vector<std::string> patterns;
    // Example: with set "Water" and pattern "Sky.*", the pattern "Water\.Sky.*" is tried first,
    // then "Sky.*". The backslash makes the dot literal.
    if (!m_MaterialSetName.empty())
        patterns.push_back(m_MaterialSetName + "\\." + pattern);
    patterns.push_back(pattern);
    for (const std::string& text : patterns) {
        std::regex expression;
        try {
            expression.assign(text, std::regex::ECMAScript);
        } catch (const std::regex_error&) {
            LogPrint("EffectManager: effect name pattern \"%s\" is not a regular expression\n", text.c_str());
            continue;
        }
        Effect* effect = FirstEffectNamed([&](const EffectFileEntry& entry) {
            // regex_match needs the whole name to match, and the entry's condition textures must
            // match the maps too.
            return std::regex_match(entry.GetName(), expression) && entry.ConditionsMatch(maps);
        });
        if (effect)
            return effect;
    }
    return nullptr;
}

Effect* EffectManager::GetReflectionRefractionEffect()
{
    EnsureScanned();
    // This is a plain string comparison, so the dot is not escaped here.
    const std::string inSet = m_MaterialSetName + "." + kReflectionRefractionEffect;
    if (Effect* effect = FirstEffectNamed([&](const EffectFileEntry& entry) { return entry.GetName() == inSet; }))
        return effect;
    return FirstEffectNamed([](const EffectFileEntry& entry) { return entry.GetName() == kReflectionRefractionEffect; });
}

Effect* EffectManager::FindCachedMetaEffect(const std::string& path, const MetaEffectValues& values)
{
    auto cached = m_MetaCache.find(MetaEffectKey{path, values});
    // A hit needs both the same path and equal values.
    return cached == m_MetaCache.end() ? nullptr : cached->second.get();
}

void EffectManager::CacheMetaEffect(const std::string& path, const MetaEffectValues& values, const Effect& effect)
{
    // An effect stored already stays: callers may hold it.
    m_MetaCache.emplace(MetaEffectKey{path, values}, std::make_unique<Effect>(effect));
}

void EffectManager::SetMaterialSetName(const std::string& name)
{
    if (!m_MaterialSetName.empty())
        LogPrint("EffectManager::SetMaterialSetName(): Material set name is already set. Loaded materials won't be "
                 "changed.\n");
    m_MaterialSetName = name;
}

void EffectManager::ReloadChangedEffects()
{
    // Changes are gathered first, so the cache is cleared once and only when at least one file
    // changed.
    std::vector<EffectFileEntry*> changed;
    for (const std::unique_ptr<EffectFileEntry>& entry : m_Index) {
        if (entry->CheckModified()) {
            LogPrint("Update effect file: %s\n", entry->GetName().c_str());
            changed.push_back(entry.get());
        }
    }
    if (changed.empty())
        return;
    // The whole meta cache goes, not only the changed paths, so pointers from FindCachedMetaEffect
    // are dangling after this.
    m_MetaCache.clear();
    for (EffectFileEntry* entry : changed) {
        entry->LoadIndex();
        // LoadIndex has reset the effect, so GetEffect parses the new text before observers are
        // told.
        NotifyEffectUpdated(entry->GetEffect());
    }
}

std::shared_ptr<Effect> EffectManager::LoadEffectFile(const std::string& path)
{
    auto effect = std::make_shared<Effect>();
    effect->GetMetaText().SetHost(&m_LuaHost);
    effect->SetPath(path);
    Storage::IStorageFile* file = m_Storage->Open(path.c_str());
    // A path that cannot be opened gives an empty effect with only its path set. Null comes back
    // only when an opened file holds no effect.
    if (!file)
        return effect;
    const std::string text = ReadWhole(file);
    m_Storage->Close(file);
    return ReadEffectText(*effect, text, path) ? effect : nullptr;
}
