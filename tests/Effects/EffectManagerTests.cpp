// The effect manager over real files: the index, selection by name pattern and exact map set,
// lazy single reads, the meta-effect cache, observers, the re-reading of changed files and the
// process locale that expanded blocks leave alone.
#include "Engine/Effects/EffectManager.h"
#include "Engine/Storage/DiskStorage.h"

#include "LogWatch.h"
#include "StorageTestSupport.h"

#include <gtest/gtest.h>

#include <direct.h>

#include <clocale>
#include <cstring>
#include <filesystem>

namespace {

// A folder's files listed in a fixed order, with the number of opens of each name.
class CListedStorage : public Storage::IStorage {
public:
    // The disk storage under the folder does the real opening, while the name list fixes what Find
    // reports and in which order. So the index follows the list's order, and a listed name may
    // have no file behind it.
    CListedStorage(const std::string& folder, std::vector<std::string> names) : m_Names(std::move(names))
    {
        m_Disk.SetPath(folder);
    }

    // Every open is counted, even one whose file turns out to be missing. Tests compare the whole
    // map to show which files were read and how many times.
    Storage::IStorageFile* Open(const char* name) override
    {
        ++m_Opens[name];
        return m_Disk.Open(name);
    }
    void Close(Storage::IStorageFile* file) override { m_Disk.Close(file); }
    bool Find(const char* pattern, Storage::NameList* list) override
    {
        // Only the exact pattern text .*\.xml is answered; any other pattern finds nothing and
        // returns false.
        if (std::string(pattern) != ".*\\.xml")
            return false;
        // Names are appended, so entries already in the caller's list stay in front of them.
        list->insert(list->end(), m_Names.begin(), m_Names.end());
        return true;
    }

    // Public so a test can compare it whole after the manager has worked.
    std::map<std::string, int> m_Opens;

private:
    Storage::CDiskStorage m_Disk;
    std::vector<std::string> m_Names;
};

// An effect file whose one technique is named after the file, so a selection shows its file.
std::string EffectFile(const std::string& name, const std::string& condition, const std::string& technique,
                       const std::string& passBody = "")
{
    // The condition text goes in exactly as given, between the name and the technique. An empty
    // string yields an effect with no Condition element, and a caller may pass a self-closing one
    // instead. passBody lands inside the single Pass.
    return "<Effect><Name>" + name + "</Name>" + condition + "<Technique><Name>" + technique + "</Name><Pass>" +
           passBody + "</Pass></Technique></Effect>";
}

std::string Maps(std::initializer_list<const char*> maps)
{
    // Each map becomes one Texture element in the given order, duplicates included.
    // Maps({"Diffuse", "Light"}) gives
    // <Condition><Texture>Diffuse</Texture><Texture>Light</Texture></Condition>.
    std::string condition = "<Condition>";
    for (const char* map : maps)
        condition += std::string("<Texture>") + map + "</Texture>";
    return condition + "</Condition>";
}

std::string TechniqueOf(const Effect* effect)
{
    // A null effect and an effect without techniques both give "(none)", so a failed selection
    // compares as a plain string.
    return effect && effect->GetTechniqueCount() > 0 ? effect->GetTechnique(0).GetName() : "(none)";
}

class CRecordingObserver : public EffectUpdateObserver {
public:
    // Only weak handles are kept, so recording an update does not keep the effect alive; a test
    // that locks one later sees whether it still exists.
    void OnEffectsUpdated(std::weak_ptr<Effect> effect) override { m_Updates.push_back(effect); }
    std::vector<std::weak_ptr<Effect>> m_Updates;
};

// The process goes back to the "C" locale when a test ends, whatever its checks found, so a
// comma decimal sign left by a failure cannot spoil the number reading of later tests.
class CRestoreCLocale {
public:
    ~CRestoreCLocale() { setlocale(LC_ALL, "C"); }
};

// The float value of the first pass's first render state; -1 when there is none.
float FirstRenderStateFloat(const Effect* effect)
{
    // Each link of the chain is checked in turn, so a missing technique, pass or render state
    // gives -1 instead of indexing an empty list.
    if (!effect || effect->GetTechniqueCount() == 0 || effect->GetTechnique(0).GetPassCount() == 0 ||
        effect->GetTechnique(0).GetPass(0).GetRenderStates().empty())
        return -1.0f;
    // A render state's variable holds the float's bit pattern as its integer value. Copying the
    // bytes back reads it as a float, so a state written as 0.5 returns 0.5 rather than a large
    // integer.
    const int bits = effect->GetTechnique(0).GetPass(0).GetRenderStates()[0].variable->GetInt();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

class EffectManagerFiles : public testing::Test {
protected:
    // The process id in the folder name keeps test processes that run at the same time out of each
    // other's files.
    CTestFolder m_Folder{"ManagerEffects-" + std::to_string(GetCurrentProcessId())};
};

} // namespace

TEST_F(EffectManagerFiles, SelectsTheFirstFileByWholeNameAndExactMapSet)
{
    // Index order follows this list. It holds names differing only by prefix or case, two files
    // with the same name, a two-map condition, an empty and a missing condition, a material-set
    // name, the reflection effect, a file cut off inside a lua block, and a condition naming one
    // map twice.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"my.xml", EffectFile("MyBasicDiffuse", Maps({"Diffuse"}), "my")},
        {"lower.xml", EffectFile("basicDiffuse", Maps({"Diffuse"}), "lower")},
        {"first.xml", EffectFile("BasicDiffuse", Maps({"Diffuse"}), "first")},
        {"second.xml", EffectFile("BasicDiffuse", Maps({"Diffuse"}), "second")},
        {"light.xml", EffectFile("BasicDiffuseLight", Maps({"Light", "Diffuse"}), "light")},
        {"empty.xml", EffectFile("BasicEmpty", "<Condition/>", "empty")},
        {"none.xml", EffectFile("BasicNoCondition", "", "none")},
        {"winter.xml", EffectFile("Winter.BasicDiffuse", Maps({"Diffuse"}), "winter")},
        {"mirror.xml", EffectFile("VertexReflectionRefractionSpecular", Maps({"Diffuse", "Environment"}), "mirror")},
        {"broken.xml", "<Effect><Name>BasicBroken</Name>" + Maps({"Bump"}) + "<lua> if a < b then </lua>"},
        {"twice.xml", EffectFile("BasicTwice", Maps({"Diffuse", "Light", "Diffuse"}), "twice")},
    };
    std::vector<std::string> names;
    for (const auto& [name, text] : files) {
        m_Folder.Write(name, text);
        names.push_back(name);
    }
    // gone.xml is listed but never written, so its open fails. Standing third, among written
    // files, it shows that one failure does not end the scan.
    names.insert(names.begin() + 2, "gone.xml");
    CListedStorage storage(m_Folder.Path(), names);
    EffectManager manager(&storage);

    CLogWatch log;
    manager.ScanEffectFiles();
    EXPECT_EQ(log.Text(), "EffectManager: can't open effect file gone.xml; it is left out of the index\n");
    // With gone.xml left out, the index holds exactly the eleven written files in list order.
    // broken.xml, tenth of eleven, sits at index 9, which is files.size() - 2.
    EXPECT_EQ(manager.GetIndex().size(), files.size());
    EXPECT_EQ(manager.GetIndex()[files.size() - 2]->GetName(), "BasicBroken")
        << "indexed by what stands before the damage";

    // Each case asks for a map set and a whole-name pattern and expects the technique, that is the
    // file, chosen. MyBasicDiffuse and basicDiffuse miss "BasicDiffuse", since names must match
    // the whole pattern in case. Among equal names the first listed wins. The map set must match
    // in content and count but not in order. An empty set matches both an empty and a missing
    // condition, and the empty one is listed first.
    struct CCase {
        std::vector<std::string> maps;
        const char* pattern;
        const char* technique;
    } cases[] = {
        {{"Diffuse"}, "BasicDiffuse", "first"},
        {{"Diffuse"}, "Basic.*", "first"},
        {{"Diffuse", "Light"}, "Basic.*", "light"},
        {{"Light", "Diffuse"}, "BasicDiffuse.*", "light"},
        {{"Light"}, "Basic.*", "(none)"},
        {{"Diffuse", "Diffuse"}, "Basic.*", "(none)"},
        {{}, "Basic.*", "empty"},
        {{}, "BasicNo.*", "none"},
        {{"Diffuse"}, "basic.*", "lower"},
        {{"Diffuse"}, "Basic(", "(none)"},
        // Counted names: one map named twice is not two different maps.
        {{"Light", "Diffuse", "Diffuse"}, "BasicTwice", "twice"},
        {{"Light", "Light", "Diffuse"}, "BasicTwice", "(none)"},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(TechniqueOf(manager.FindEffect(c.maps, c.pattern)), c.technique) << c.pattern;
    // The damaged file is still selectable by the name and map the index took from it, and it
    // reads as a meta effect.
    Effect* broken = manager.FindEffect({"Bump"}, "BasicBroken");
    ASSERT_TRUE(broken);
    EXPECT_TRUE(broken->IsMeta());
    // The invalid pattern among the cases above selected nothing and left this line in the log.
    EXPECT_NE(log.Text().find("EffectManager: effect name pattern \"Basic(\" is not a regular expression\n"),
              std::string::npos);
    // Found by name alone: the mirror file's maps, Diffuse and Environment, were never asked for.
    EXPECT_EQ(TechniqueOf(manager.GetReflectionRefractionEffect()), "mirror") << "whatever its maps";

    // A material set's effects come before every other, wherever they stand in the index.
    manager.SetMaterialSetName("Winter");
    // Under set Winter, Winter.BasicDiffuse is taken for Basic.* with Diffuse. Its whole name does
    // not match Basic.*, and first.xml stands earlier in the index.
    EXPECT_EQ(TechniqueOf(manager.FindEffect({"Diffuse"}, "Basic.*")), "winter");
    // No Winter. effect has Diffuse and Light, so the plain light file is still chosen.
    EXPECT_EQ(TechniqueOf(manager.FindEffect({"Diffuse", "Light"}, "Basic.*")), "light");
    EXPECT_EQ(TechniqueOf(manager.GetReflectionRefractionEffect()), "mirror");
    CLogWatch second;
    // A second set name is reported in the log, yet it is still stored, as GetMaterialSetName
    // shows below.
    manager.SetMaterialSetName("Summer");
    EXPECT_EQ(second.Text(), "EffectManager::SetMaterialSetName(): Material set name is already set. Loaded "
                             "materials won't be changed.\n");
    EXPECT_EQ(manager.GetMaterialSetName(), "Summer");
}

TEST_F(EffectManagerFiles, FilesAreReadOnceWhenFirstSelected)
{
    // Lightning is not a render-state key, so the full read of this file reports an error; the
    // scan must not.
    m_Folder.Write("diffuse.xml", EffectFile("BasicDiffuse", Maps({"Diffuse"}), "T",
                                             "<RenderState State=\"Lightning\" Value=\"TRUE\"/>"));
    // The meta technique holds only lua code that prints a Pass element, so its single pass exists
    // only after expansion.
    m_Folder.Write("meta.xml", "<Effect>\n<Name>MetaBump</Name>\n" + Maps({"Diffuse", "Bump"}) +
                                   "\n<Technique><Name>OmniPass</Name><lua>print('<Pass/>')</lua></Technique></Effect>");
    CListedStorage storage(m_Folder.Path(), {"diffuse.xml", "meta.xml"});
    EffectManager manager(&storage);

    CLogWatch log;
    manager.ScanEffectFiles();
    EXPECT_EQ(log.Text(), "") << "the index reads names and conditions only";

    // The first selection reads the file fully and logs its reader messages under a header that
    // names the file.
    Effect* effect = manager.FindEffect({"Diffuse"}, "Basic.*");
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->GetPath(), "diffuse.xml");
    EXPECT_NE(log.Text().find("Messages on load effect file diffuse.xml:\nError: Find: Lightning; expected: "),
              std::string::npos)
        << log.Text();
    const std::string afterFirst = log.Text();
    EXPECT_EQ(manager.FindEffect({"Diffuse"}, "BasicDiffuse"), effect);
    EXPECT_EQ(log.Text(), afterFirst) << "read once";
    // One open per file covers both the scan and the full read of diffuse.xml.
    EXPECT_EQ(storage.m_Opens, (std::map<std::string, int>{{"diffuse.xml", 1}, {"meta.xml", 1}}));

    // A meta effect waits unexpanded for its material.
    Effect* meta = manager.FindEffect({"Bump", "Diffuse"}, "Meta.*");
    ASSERT_TRUE(meta);
    EXPECT_TRUE(meta->IsMeta());
    EXPECT_EQ(meta->GetName(), "MetaBump");
    // Zero techniques: the lua text has not run yet.
    EXPECT_EQ(meta->GetTechniqueCount(), 0);
    EXPECT_EQ(meta->GetMetaText().GetHost(), &manager.GetLuaHost());
    // Expansion runs print through the manager's Lua host and reads its output as the technique's
    // single pass.
    MakeMetaEffectWithoutStaticVariables(meta, nullptr);
    ASSERT_EQ(meta->GetTechniqueCount(), 1);
    EXPECT_EQ(meta->GetTechnique(0).GetPassCount(), 1) << "the manager's host expanded it";
}

// The C locale belongs to the whole process: under a comma decimal sign every effect read
// afterwards would lose what follows the '.' of its numbers.
TEST_F(EffectManagerFiles, BlocksLeaveTheProcessLocaleAlone)
{
    // Puts the locale back even when an assertion below ends the test early.
    CRestoreCLocale restore;
    const std::string halfBias = "<RenderState State=\"DepthBias\" Value=\"0.5\"/>";
    // The first block tries to switch the process to a comma decimal sign. The second prints a
    // pass whose depth bias of 0.5 would then lose its fraction.
    m_Folder.Write("french.xml", "<Effect><Name>MetaFrench</Name>" + Maps({"Bump"}) +
                                     "<Technique><Name>T</Name><lua>os.setlocale('French')</lua>"
                                     "<lua>print('<Pass>" + halfBias + "</Pass>')</lua></Technique></Effect>");
    m_Folder.Write("plain.xml", EffectFile("Plain", Maps({"Diffuse"}), "T", halfBias));
    CListedStorage storage(m_Folder.Path(), {"french.xml", "plain.xml"});
    EffectManager manager(&storage);
    manager.ScanEffectFiles();

    CLogWatch log;
    Effect* expanded = manager.FindEffect({"Bump"}, "MetaFrench");
    ASSERT_TRUE(expanded);
    MakeMetaEffectWithoutStaticVariables(expanded, nullptr);
    // The call inside the block fails as a call of nil, as the log line below shows, and the
    // process locale stays "C".
    EXPECT_STREQ(setlocale(LC_ALL, nullptr), "C");
    EXPECT_NE(log.Text().find("attempt to call field 'setlocale' (a nil value)"), std::string::npos) << log.Text();
    EXPECT_EQ(FirstRenderStateFloat(expanded), 0.5f) << "the block's own output, read after it ran";
    // Read for the first time here, after the meta block ran, so it shows the locale still reads
    // 0.5 whole.
    EXPECT_EQ(FirstRenderStateFloat(manager.FindEffect({"Diffuse"}, "Plain")), 0.5f) << "a file read afterwards";
}

TEST_F(EffectManagerFiles, LoadsSingleFilesOutsideTheIndex)
{
    m_Folder.Write("plain.xml", EffectFile("Plain", Maps({"Diffuse"}), "T"));
    m_Folder.Write("meta.xml", "<Effect><Name>Meta</Name><lua>print(1)</lua></Effect>");
    m_Folder.Write("other.xml", "<Languages/>");
    // An empty list: these files reach the manager only through LoadEffectFile, never through an
    // index.
    CListedStorage storage(m_Folder.Path(), {});
    EffectManager manager(&storage);

    auto plain = manager.LoadEffectFile("plain.xml");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetTechniqueCount(), 1);
    EXPECT_EQ(plain->GetPath(), "plain.xml");
    auto meta = manager.LoadEffectFile("meta.xml");
    ASSERT_TRUE(meta);
    EXPECT_TRUE(meta->IsMeta());
    EXPECT_EQ(meta->GetName(), "Meta");
    // A document that is not an effect gives no effect at all.
    EXPECT_FALSE(manager.LoadEffectFile("other.xml"));
    // A missing file still gives an effect, empty and unnamed, whereas a document of another kind
    // gives none.
    auto missing = manager.LoadEffectFile("missing.xml");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->GetName(), "");
    // Each load opens its file exactly once, the missing one included.
    EXPECT_EQ(storage.m_Opens, (std::map<std::string, int>{
                                   {"meta.xml", 1}, {"missing.xml", 1}, {"other.xml", 1}, {"plain.xml", 1}}));
}

TEST(EffectManagerCache, ExpandedMetaEffectsAreKeptByFileAndValues)
{
    // The storage is never read here; the cache is filled and searched by hand.
    CListedStorage storage(".", {});
    EffectManager manager(&storage);
    Effect expanded;
    expanded.SetName("Bump");
    Technique technique;
    technique.SetName("OmniPass");
    expanded.AddTechnique(technique);
    // The key is the path together with the whole name-to-value set.
    const MetaEffectValues values = {{"BumpTexCoordIndex", 1}, {"DiffuseTexCoordIndex", 0}};

    EXPECT_FALSE(manager.FindCachedMetaEffect("DIFFUSEBUMP.XML", values));
    manager.CacheMetaEffect("DIFFUSEBUMP.XML", values, expanded);
    Effect* cached = manager.FindCachedMetaEffect("DIFFUSEBUMP.XML", values);
    ASSERT_TRUE(cached);
    EXPECT_NE(cached, &expanded) << "the cache keeps a copy";
    EXPECT_EQ(TechniqueOf(cached), "OmniPass");

    // Each miss differs from the stored key in one way: a changed value, one value fewer, one
    // value more, or another path.
    struct CMiss {
        const char* path;
        MetaEffectValues values;
    } misses[] = {
        {"DIFFUSEBUMP.XML", {{"BumpTexCoordIndex", 0}, {"DiffuseTexCoordIndex", 0}}},
        {"DIFFUSEBUMP.XML", {{"BumpTexCoordIndex", 1}}},
        {"DIFFUSEBUMP.XML", {{"BumpTexCoordIndex", 1}, {"DiffuseTexCoordIndex", 0}, {"LightTexCoordIndex", 0}}},
        {"DIFFUSEBUMPLIGHT.XML", values},
    };
    for (const CMiss& miss : misses)
        EXPECT_FALSE(manager.FindCachedMetaEffect(miss.path, miss.values)) << miss.path;

    Effect other;
    other.SetName("Other");
    // Caching under a key already present keeps the first copy, so the pointer handed out before
    // stays valid and unchanged.
    manager.CacheMetaEffect("DIFFUSEBUMP.XML", values, other);
    EXPECT_EQ(manager.FindCachedMetaEffect("DIFFUSEBUMP.XML", values), cached) << "a stored effect stays";
}

TEST(EffectManagerObservers, ObserversRegisterForTheirLifeAndHearOfUpdates)
{
    // Starts with no manager instance, so the observer constructed below is what brings one into
    // being.
    EffectManager::DeleteInstance();
    {
        CRecordingObserver observer;
        EffectManager* manager = EffectManager::GetExistingInstance();
        ASSERT_TRUE(manager) << "the first observer creates the manager";
        // The copy constructor registers the new observer as well, so one notification reaches
        // both.
        CRecordingObserver copy(observer);
        auto effect = std::make_shared<Effect>();
        manager->NotifyEffectUpdated(effect);
        EXPECT_EQ(observer.m_Updates.size(), 1u);
        EXPECT_EQ(copy.m_Updates.size(), 1u) << "a copy registers too";
        EXPECT_EQ(observer.m_Updates[0].lock(), effect);

        // Adding the observer again gives it a second entry, which the following removal must also
        // take out.
        manager->AddObserver(&observer);
        manager->RemoveObserver(&observer);
        manager->NotifyEffectUpdated(effect);
        EXPECT_EQ(observer.m_Updates.size(), 1u) << "removing takes out every entry";
        EXPECT_EQ(copy.m_Updates.size(), 2u);
    }
    // Observers that outlive the manager leave it alone.
    auto late = std::make_unique<CRecordingObserver>();
    // The manager is deleted while this observer lives. Destroying the observer afterwards must
    // not bring a new manager into being.
    EffectManager::DeleteInstance();
    late.reset();
    EXPECT_FALSE(EffectManager::GetExistingInstance());
}

TEST_F(EffectManagerFiles, ChangedFilesOfTheCurrentFolderAreReadAgain)
{
    // The storage path is "." and reloading looks at the current folder. So the working folder
    // moves into the test folder here and is put back at the end.
    char previous[MAX_PATH];
    ASSERT_TRUE(_getcwd(previous, MAX_PATH));
    ASSERT_EQ(_chdir(m_Folder.Path().c_str()), 0);
    {
        m_Folder.Write("Water.xml", EffectFile("Water", Maps({"Diffuse"}), "One"));
        m_Folder.Write("Stone.xml", EffectFile("Stone", Maps({"Diffuse"}), "Stone"));
        CListedStorage storage(".", {"Water.xml", "Stone.xml"});
        EffectManager manager(&storage);
        CRecordingObserver observer;
        manager.AddObserver(&observer);
        Effect* before = manager.FindEffect({"Diffuse"}, "Water");
        std::weak_ptr<Effect> beforeHandle = manager.GetIndex()[0]->GetEffect();
        ASSERT_EQ(TechniqueOf(before), "One");
        // A cached entry under the file's path, so the reload can be seen to empty the cache.
        manager.CacheMetaEffect("Water.xml", {}, *before);

        CLogWatch log;
        // Nothing has changed yet, so there is no log line and no notification.
        manager.ReloadChangedEffects();
        EXPECT_EQ(log.Text(), "");
        EXPECT_TRUE(observer.m_Updates.empty());

        m_Folder.Write("Water.xml", EffectFile("Water", Maps({"Diffuse", "Light"}), "Two"));
        const std::filesystem::path water = std::filesystem::path(m_Folder.Path()) / "Water.xml";
        // The write time is pushed 10 seconds ahead so the change is seen even when the rewrite
        // falls within the file system's time resolution of the first write.
        std::filesystem::last_write_time(water, std::filesystem::last_write_time(water) + std::chrono::seconds(10));
        manager.ReloadChangedEffects();
        EXPECT_EQ(log.Text(), "Update effect file: Water\n");
        ASSERT_EQ(observer.m_Updates.size(), 1u);
        EXPECT_EQ(TechniqueOf(observer.m_Updates[0].lock().get()), "Two");
        EXPECT_TRUE(beforeHandle.expired()) << "the old effect is gone";
        EXPECT_FALSE(manager.FindCachedMetaEffect("Water.xml", {})) << "the cache is emptied";
        // The new map set, asked in another order, is found only if the index was rebuilt from the
        // new text.
        EXPECT_EQ(TechniqueOf(manager.FindEffect({"Light", "Diffuse"}, "Water")), "Two") << "indexed anew";
        manager.RemoveObserver(&observer);
    }
    ASSERT_EQ(_chdir(previous), 0);
}
