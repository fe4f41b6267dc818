/*
 * Exercises SettingsTree and Node: slash-separated paths that create subtrees along the way,
 * accessors that answer only for their own type, move assignment, and saving to and loading from
 * registry keys. Saving writes each set leaf as a REG_SZ text made of a type digit, a colon, a
 * blank and the value, and each subtree as a subkey. Loading merges into a tree that already holds
 * defaults. The global operator new and delete are replaced to count live blocks, so one test can
 * see that a replaced subtree was freed. Each registry test works in its own CTestRegistryKey,
 * named for that test.
 */
#include "Engine/Utils/Log.h"
#include "Engine/Utils/SettingsTree.h"

#include "TestRegistryKey.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

using namespace std::string_literals;

// Counts live heap blocks, so a test can see that a replaced subtree was freed. GCC pairs the
// inlined malloc with operator delete and would warn of a mismatch that is none.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long> g_LiveBlocks{0};
}

// Replaces the allocator for the whole test program, so every allocation, not only the tree's,
// moves g_LiveBlocks. A request of size 0 is raised to 1, so malloc is not allowed to return null
// for it, which would throw here.
void* operator new(size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    ++g_LiveBlocks;
    return block;
}

// Only blocks that were actually allocated are counted, so deleting null must leave the count
// alone; free accepts null.
void operator delete(void* block) noexcept
{
    if (block)
        --g_LiveBlocks;
    std::free(block);
}

// Sends sized deletes through the counting form, so each freed block is counted down exactly once,
// whichever form releases it.
void operator delete(void* block, size_t) noexcept
{
    operator delete(block);
}

TEST(SettingsTreePaths, WalkCreatesTreesAndStopsAtLeaves)
{
    SettingsTree tree;
    // At creates the missing "Video" subtree and an unset leaf, and a second call returns the same
    // node rather than a new one.
    Node& width = tree.At("Video/Width");
    EXPECT_EQ(width.GetType(), Node::kNone);
    ASSERT_TRUE(tree.HasType("Video", Node::kSubtree));
    EXPECT_EQ(&tree.At("Video/Width"), &width);

    width = Node(1024);
    tree.At("Gamma") = Node(0.5f);
    tree.At("Music/Volume") = Node(80);
    // A path that runs through a leaf throws instead of turning the leaf into a subtree; this
    // holds for the int leaf and for the float leaf named two levels short.
    EXPECT_THROW(tree.At("Video/Width/x"), Node::KeyNotFound);
    EXPECT_THROW(tree.At("Gamma/x/y"), Node::KeyNotFound);

    struct CCase {
        const char* path;
        int type;
        bool expected;
    } cases[] = {
        {"Video/Width", Node::kInt, true},
        {"Video/Width", Node::kFloat, false},
        {"Video/Width/x", Node::kInt, false},
        {"Video", Node::kSubtree, true},
        {"Gamma", Node::kFloat, true},
        {"Music/Volume", Node::kInt, true},
        {"Music/Missing", Node::kNone, false},
        {"Missing/Volume", Node::kInt, false},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(tree.HasType(c.path, c.type), c.expected) << c.path << " type " << c.type;
    // kNone is a type a node can have, not a marker of absence, so a missing name answers false
    // for it too.
    EXPECT_FALSE(tree.HasType("Missing", Node::kNone));
    EXPECT_EQ(tree.Nodes().count("Missing"), 0u) << "HasType creates nothing";

    // A path ending in "/" names the tree itself.
    EXPECT_EQ(&tree.At("Video/"), &tree.At("Video"));
    EXPECT_TRUE(tree.HasType("Video/", Node::kSubtree));
}

TEST(SettingsTreePaths, AtOrFallsBackOnlyForUnsetNodes)
{
    SettingsTree tree;
    tree.At("Default/Mode") = Node("800x600");
    EXPECT_EQ(tree.AtOr("Monitor1/Mode", "Default/Mode").GetString(), "800x600");
    // AtOr still creates the first path as an unset node while it returns the fallback.
    EXPECT_EQ(tree.At("Monitor1/Mode").GetType(), Node::kNone) << "the first path is created unset";

    tree.At("Monitor1/Mode") = Node("1024x768");
    EXPECT_EQ(tree.AtOr("Monitor1/Mode", "Default/Mode").GetString(), "1024x768");
    // An empty string counts as set, so AtOr returns it and does not fall back.
    tree.At("Monitor1/Mode") = Node::MakeEmptyString();
    EXPECT_EQ(tree.AtOr("Monitor1/Mode", "Default/Mode").GetString(), "") << "an empty string is set";
}

TEST(SettingsTreeNodes, AccessorsAnswerOnlyForTheirType)
{
    SettingsTree* subtree = new SettingsTree;
    Node nodes[] = {Node(subtree), Node(0.25f), Node(7), Node("en"), Node()};
    for (const Node& node : nodes) {
        int type = node.GetType();
        EXPECT_EQ(node.GetSubtree(), type == Node::kSubtree ? subtree : nullptr) << type;
        EXPECT_EQ(node.GetFloat(), type == Node::kFloat ? 0.25f : 0.0f) << type;
        EXPECT_EQ(node.GetInt(), type == Node::kInt ? 7 : 0) << type;
        // GetBool answers only for ints: here it is true because 7 is nonzero; the next check
        // shows that an int 0 gives false.
        EXPECT_EQ(node.GetBool(), type == Node::kInt) << type;
        EXPECT_EQ(node.GetString(), type == Node::kString ? "en" : "") << type;
    }
    EXPECT_FALSE(Node(0).GetBool());
    EXPECT_EQ(Node::MakeEmptyString().GetType(), Node::kString);
}

TEST(SettingsTreeNodes, AssignmentMovesAndFreesAReplacedSubtree)
{
    Node source("text");
    Node target;
    target = std::move(source);
    EXPECT_EQ(target.GetString(), "text");
    EXPECT_EQ(source.GetString(), "");

    SettingsTree tree;
    tree.At("Music/Volume") = Node(3);
    // The baseline is taken after Music exists, so only the allocations under Video are counted.
    long before = g_LiveBlocks;
    tree.At("Video/Modes/Primary/Width") = Node(1024);
    tree.At("Video/Modes/Primary/Name") = Node("a name long enough to live on the heap");
    ASSERT_GT(g_LiveBlocks, before);
    tree.At("Video") = Node(5);
    // Replacing the subtree frees Modes, Primary, both entries and the heap block of the long
    // string. Only the map entry that now holds the int 5 remains above the baseline.
    EXPECT_EQ(g_LiveBlocks, before + 1) << "only the new map entry for Video remains";
    EXPECT_EQ(tree.At("Video").GetInt(), 5);

    // A node taken from inside the subtree it replaces survives the move.
    tree.At("Music") = std::move(tree.At("Music/Volume"));
    EXPECT_EQ(tree.At("Music").GetInt(), 3);
}

TEST(SettingsTreeRegistry, RoundTripOfEveryValueType)
{
    CTestRegistryKey key("SettingsRoundTrip");
    {
        SettingsTree tree;
        tree.At("Gamma") = Node(0.5f);
        tree.At("Width") = Node(1024);
        tree.At("Negative") = Node(-3);
        tree.At("Language") = Node("en");
        tree.At("Blank") = Node::MakeEmptyString();
        // Neither the unset node nor the empty string is written; the unset Video/Width still
        // makes SaveToRegistry create a Video key that has no values.
        tree.At("Unset");
        tree.At("Video/Width");
        tree.At("Monitors/Monitor 1/Mode") = Node("1920x1080");
        tree.At("Monitors/Monitor 1/Enabled") = Node(1);
        tree.At("Monitors/Count") = Node(2);
        ASSERT_TRUE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, key.Path().c_str()));
    }

    struct CExpected {
        const char* below;
        const char* name;
        std::string bytes;
    } stored[] = {
        {"", "Gamma", "1: 0.500000\0"s},
        {"", "Width", "2: 1024\0"s},
        {"", "Negative", "2: -3\0"s},
        {"", "Language", "3: en\0"s},
        {"Monitors\\Monitor 1", "Mode", "3: 1920x1080\0"s},
        {"Monitors\\Monitor 1", "Enabled", "2: 1\0"s},
        {"Monitors", "Count", "2: 2\0"s},
    };
    for (const CExpected& e : stored) {
        CTestRegistryKey::CRawValue raw = key.ReadRaw(e.name, e.below);
        EXPECT_TRUE(raw.found) << e.name;
        EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ)) << e.name;
        EXPECT_EQ(raw.bytes, e.bytes) << e.name;
    }
    // The root holds only Gamma, Width, Negative and Language; the other set values sit in
    // subkeys.
    EXPECT_EQ(key.ValueCount(), 4u) << "no value for an empty string or an unset node";
    EXPECT_TRUE(key.KeyExists("Video"));
    EXPECT_EQ(key.ValueCount("Video"), 0u);

    SettingsTree loaded;
    // Preset values show the merge: Width is overwritten, Sound and the nested Gamma stay, and the
    // int leaf Video is replaced by the subtree of the key with that name.
    loaded.At("Width") = Node(640);
    loaded.At("Sound") = Node(1);
    loaded.At("Monitors/Monitor 1/Gamma") = Node(1.5f);
    loaded.At("Video") = Node(9);
    ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, key.Path().c_str()));
    EXPECT_EQ(loaded.At("Gamma").GetFloat(), 0.5f);
    EXPECT_EQ(loaded.At("Width").GetInt(), 1024);
    EXPECT_EQ(loaded.At("Negative").GetInt(), -3);
    EXPECT_EQ(loaded.At("Language").GetString(), "en");
    EXPECT_EQ(loaded.At("Sound").GetInt(), 1) << "a default the registry lacks stays";
    EXPECT_EQ(loaded.At("Monitors/Monitor 1/Gamma").GetFloat(), 1.5f);
    EXPECT_EQ(loaded.At("Monitors/Monitor 1/Mode").GetString(), "1920x1080");
    EXPECT_TRUE(loaded.At("Monitors/Monitor 1/Enabled").GetBool());
    EXPECT_EQ(loaded.At("Monitors/Count").GetInt(), 2);
    EXPECT_TRUE(loaded.HasType("Video", Node::kSubtree)) << "a registry key replaces a leaf of its name";
    // The empty string and the unset node were never stored, so loading does not bring them back.
    EXPECT_FALSE(loaded.HasType("Blank", Node::kString));
    EXPECT_FALSE(loaded.HasType("Unset", Node::kNone));
}

TEST(SettingsTreeRegistry, SaveLeavesForeignValuesAndLoadFailsOnAMissingKey)
{
    CTestRegistryKey key("SettingsForeign");
    // A value the tree does not know about must survive the save.
    key.WriteRaw("AppPath", "C:\\Program Files\\Lirabelle");
    SettingsTree tree;
    tree.At("Width") = Node(800);
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, key.Path().c_str()));
    EXPECT_STREQ(key.ReadRaw("AppPath").bytes.c_str(), "C:\\Program Files\\Lirabelle");

    SettingsTree missing;
    missing.At("Width") = Node(640);
    // A missing key makes the load fail, and the value that was already in the tree stays.
    EXPECT_FALSE(missing.LoadFromRegistry(HKEY_LOCAL_MACHINE, key.Path("Absent").c_str()));
    EXPECT_EQ(missing.At("Width").GetInt(), 640);
}

TEST(SettingsTreeLoad, RawValuesWrittenByAnotherProgram)
{
    CTestRegistryKey key("SettingsRaw");
    struct CCase {
        const char* name;
        std::string stored;
        int type;        // the node's type after loading over the default int 42
        std::string text; // its value as text
    } cases[] = {
        {"Long", "3: a long piece of text", Node::kString, "a long piece of text"},
        {"Short", "3: ab", Node::kString, "ab"},
        {"Float", "1: 0.250000\0"s, Node::kFloat, "0.25"},
        {"Int", "2: 1024", Node::kInt, "1024"},
        {"Hex", "2: 0x10", Node::kInt, "16"},
        {"Tab", "3: left\tright", Node::kString, "left"},
        {"LeadingTab", "3: \tright", Node::kString, ""},
        {"EmptyString", "3: ", Node::kString, ""},
        {"BadFloat", "1: abc", Node::kInt, "42"},
        {"EmptyFloat", "1: ", Node::kInt, "42"},
        {"BadInt", "2: x1", Node::kInt, "42"},
        {"HugeInt", "2: 99999999999", Node::kInt, "42"},
        {"NoBlank", "2:5", Node::kInt, "42"},
        {"UnknownType", "4: 5", Node::kInt, "42"},
        {"NoPrefix", "hello", Node::kInt, "42"},
        {"Empty", "", Node::kInt, "42"},
        {"Dword", "\x05\0\0\0"s, Node::kInt, "42"},
        {"TooLong", "3: " + std::string(3000, 'x'), Node::kInt, "42"},
    };
    SettingsTree tree;
    for (const CCase& c : cases) {
        // Only the Dword case is 4 bytes long with a first byte of 5, so only it is stored as
        // REG_DWORD. "4: 5" is also 4 bytes long, but its first byte is the digit '4', so it stays
        // REG_SZ.
        key.WriteRaw(c.name, c.stored, c.stored.size() == 4 && c.stored[0] == 5 ? REG_DWORD : REG_SZ);
        // Every name starts as int 42, so a value the load rejects shows up as 42 with type kInt.
        tree.At(c.name) = Node(42);
    }
    key.WriteRaw("Volume", "2: 70", REG_SZ, "Music");
    // The int leaf Music must give way to the Music key written above.
    tree.At("Music") = Node(1);

    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, key.Path().c_str()));
    for (const CCase& c : cases) {
        const Node& node = tree.At(c.name);
        ASSERT_EQ(node.GetType(), c.type) << c.name;
        // A float is compared by its first four characters: 0.25 prints as "0.250000", which gives
        // "0.25".
        std::string text = node.GetType() == Node::kString ? node.GetString()
                           : node.GetType() == Node::kFloat ? std::to_string(node.GetFloat()).substr(0, 4)
                                                            : std::to_string(node.GetInt());
        EXPECT_EQ(text, c.text) << c.name;
    }
    EXPECT_EQ(tree.At("Music/Volume").GetInt(), 70);
}

// Windows allows keys 512 levels deep; settings are a few levels deep. Keys below the depth
// bound are left out with a log line, and everything else still loads.
TEST(SettingsTreeLoad, KeysNestedHundredsDeep)
{
    CTestRegistryKey key("SettingsDeep");
    key.WriteRaw("Width", "2: 800");
    constexpr int kLevels = 500;
    HKEY level;
    // Builds a chain of 500 nested keys, each named d, and each holds a Depth value equal to its
    // depth, so the deepest level that was read can be identified.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.Path().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &level,
                              nullptr),
              ERROR_SUCCESS);
    std::string path;
    for (int depth = 1; depth <= kLevels; ++depth) {
        HKEY child;
        ASSERT_EQ(RegCreateKeyExA(level, "d", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr), ERROR_SUCCESS)
            << depth;
        RegCloseKey(level);
        level = child;
        path += depth == 1 ? "d" : "/d";
        const std::string value = "2: " + std::to_string(depth);
        // The size passes the closing zero as well, as the tree's own writes do.
        RegSetValueExA(level, "Depth", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD(value.size() + 1));
    }
    RegCloseKey(level);

    SettingsTree tree;
    // Only log lines added by this load are searched.
    const size_t logStart = g_Log.GetText().size();
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, key.Path().c_str()));
    EXPECT_EQ(tree.At("Width").GetInt(), 800);
    std::string deepest;
    // Builds the path to the deepest level allowed; its Depth must equal the bound, and the level
    // below it must not load.
    for (int depth = 1; depth <= SettingsTree::kMaxSettingsDepth; ++depth)
        deepest += depth == 1 ? "d" : "/d";
    EXPECT_EQ(tree.At(deepest + "/Depth").GetInt(), SettingsTree::kMaxSettingsDepth);
    EXPECT_FALSE(tree.HasType(deepest + "/d", Node::kSubtree));
    const std::string log = g_Log.GetText().substr(logStart);
    EXPECT_NE(log.find("lies deeper than 32 levels and is not read\n"), std::string::npos) << log;
}
