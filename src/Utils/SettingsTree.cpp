/*
 * Holds settings as a tree of named nodes, each a float, an int, a string, a subtree or nothing,
 * and stores that tree in the registry. At walks "/"-separated paths and creates whatever is
 * missing, while HasType walks without creating. SaveToRegistry writes each subtree as a subkey
 * and each leaf as a string value starting with a type digit. LoadFromRegistry reads these back,
 * no deeper than kMaxSettingsDepth levels. Each tree picks its registry view at construction.
 */
#include "Engine/Utils/SettingsTree.h"

#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

Node::Node(SettingsTree* subtree) : m_Subtree(subtree), m_Type(kSubtree) {}

Node::~Node() = default;

Node& Node::operator=(Node&& other) noexcept
{
    if (this == &other)
        return *this;
    // Every field is taken whatever the type. The moved-from string is then cleared, so other is
    // left holding no text.
    m_Type = other.m_Type;
    m_Float = other.m_Float;
    m_Int = other.m_Int;
    m_String = std::move(other.m_String);
    other.m_String.clear();
    // Last, since other may live inside the subtree being replaced.
    m_Subtree = std::move(other.m_Subtree);
    return *this;
}

SettingsTree::SettingsTree() : m_Use64BitView(IsWow64()) {}

namespace {

void SplitFirstName(const std::string& path, std::string& first, std::string& rest)
{
    size_t slash = path.find('/');
    first = path.substr(0, slash);
    rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

} // namespace

// On an empty tree, At("a/b") makes "a" a subtree node and returns a new empty "b" inside it. A
// path ending in "/" returns the named node itself.
Node& SettingsTree::At(const std::string& path)
{
    std::string first, rest;
    SplitFirstName(path, first, rest);
    auto found = m_Nodes.find(first);
    if (found == m_Nodes.end()) {
        // A fresh node has no type until something is assigned to it.
        Node& node = m_Nodes[first];
        if (rest.empty())
            return node;
        node = Node(new SettingsTree);
        return node.GetSubtree()->At(rest);
    }
    if (rest.empty())
        return found->second;
    if (SettingsTree* subtree = found->second.GetSubtree())
        return subtree->At(rest);
    // Continuing a path through an existing leaf throws KeyNotFound.
    throw Node::KeyNotFound();
}

Node& SettingsTree::AtOr(const std::string& path, const std::string& otherPath)
{
    Node& node = At(path);
    // Because At creates the node at path when it is missing, a miss there leaves an empty node
    // behind as well as creating otherPath.
    return node.GetType() == Node::kNone ? At(otherPath) : node;
}

// A read-only walk: a missing name or a leaf in the middle of the path gives false, and nothing is
// created.
bool SettingsTree::HasType(const std::string& path, int type) const
{
    std::string first, rest;
    SplitFirstName(path, first, rest);
    auto found = m_Nodes.find(first);
    if (found == m_Nodes.end())
        return false;
    if (rest.empty())
        return found->second.GetType() == type;
    const SettingsTree* subtree = found->second.GetSubtree();
    return subtree && subtree->HasType(rest, type);
}

namespace {

// The registry text of a leaf; empty for what is not written.
std::string LeafText(const Node& node)
{
    // A type digit, ": " and the value: 1 for float with six decimals, 2 for int, 3 for string.
    // Int 42 gives "2: 42" and float 0.5 gives "1: 0.500000".
    switch (node.GetType()) {
    case Node::kFloat:
        return FormatString("%u: %f", 1u, node.GetFloat());
    case Node::kInt:
        return FormatString("%u: %i", 2u, node.GetInt());
    case Node::kString:
        // An empty string is not written, the same as a node with no type.
        return node.GetString().empty() ? std::string() : FormatString("%u: %s", 3u, node.GetString().c_str());
    default:
        return std::string();
    }
}

} // namespace

bool SettingsTree::SaveToRegistry(HKEY root, const char* subkey) const
{
    HKEY key;
    // Creates the key when it is missing, with rights to add both values and subkeys.
    if (RegCreateKeyExA(root, subkey, 0, const_cast<char*>(""), REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_CREATE_SUB_KEY | RegistryViewFlag(m_Use64BitView), nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    bool saved = true;
    for (const auto& [name, node] : m_Nodes) {
        if (const SettingsTree* subtree = node.GetSubtree()) {
            // Each subtree becomes a subkey of this key and is written recursively.
            saved = subtree->SaveToRegistry(key, name.c_str());
        } else {
            std::string text = LeafText(node);
            if (!text.empty())
                saved = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                       static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
        }
        // The first failure stops the walk. Values written before it stay, and the key is still
        // flushed and closed.
        if (!saved)
            break;
    }
    RegFlushKey(key);
    RegCloseKey(key);
    return saved;
}

namespace {

constexpr DWORD kRegistryBufferSize = 2048;

// Parses a whole leading number the way "%f" or "%i" would; false when none is there.
bool ParseFloat(const std::string& text, float& value)
{
    char* end;
    errno = 0;
    // Text after the number is ignored, and a value out of range sets errno and fails.
    value = strtof(text.c_str(), &end);
    return end != text.c_str() && errno == 0;
}

bool ParseInt(const std::string& text, int& value)
{
    char* end;
    errno = 0;
    // Base 0 reads "0x10" as 16 and "010" as 8. The range check matters wherever long is wider
    // than int.
    long parsed = strtol(text.c_str(), &end, 0);
    if (end == text.c_str() || errno != 0 || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// The node a stored text stands for: type digit, colon, blank, then the value up to the
// first tab. Texts without a known prefix or with an unparsable number give a type-4 node.
Node ParseLeaf(const std::string& data)
{
    if (data.size() < 3 || data[1] != ':' || data[2] != ' ')
        return Node();
    // With no tab, find gives npos and npos - 3 still reaches the end, so "2: 42\tnote" and "2:
    // 42" both give "42".
    std::string text = data.substr(3, data.find('\t', 3) - 3);
    switch (data[0]) {
    case '1': {
        float value;
        return ParseFloat(text, value) ? Node(value) : Node();
    }
    case '2': {
        int value;
        return ParseInt(text, value) ? Node(value) : Node();
    }
    case '3':
        // A string keeps its text as stored, which may be empty.
        return Node(text);
    default:
        return Node();
    }
}

} // namespace

bool SettingsTree::LoadFromRegistry(HKEY root, const char* subkey)
{
    // The subkey also serves as the path shown in log messages, starting at depth 0.
    return LoadFromRegistry(root, subkey, subkey, 0);
}

bool SettingsTree::LoadFromRegistry(HKEY root, const char* subkey, const std::string& path, int depth)
{
    HKEY key;
    if (RegOpenKeyExA(root, subkey, 0, KEY_READ | RegistryViewFlag(m_Use64BitView), &key) != ERROR_SUCCESS)
        return false;
    DWORD valueCount = 0;
    // Only the value count is asked for, to bound the value loop below.
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return false;
    }

    // The buffers live on the heap: the load goes down one call per nested key.
    std::vector<char> name(kRegistryBufferSize);
    // Subkeys are read first, then values. Enumeration ends at the first failure, normally when no
    // keys remain.
    for (DWORD index = 0; RegEnumKeyA(key, index, name.data(), kRegistryBufferSize) == ERROR_SUCCESS; ++index) {
        const std::string childPath = path + "\\" + name.data();
        // A key one level past kMaxSettingsDepth is logged and skipped along with everything under
        // it; its siblings are still read.
        if (depth + 1 > kMaxSettingsDepth) {
            LogPrint("Settings key %s lies deeper than %d levels and is not read\n", childPath.c_str(),
                     kMaxSettingsDepth);
            continue;
        }
        // Names are looked up whole: a "/" in a registry name is part of the name.
        Node& node = m_Nodes[name.data()];
        // A leaf already under that name is replaced by a subtree, while an existing subtree is
        // read into and keeps its nodes.
        if (!node.GetSubtree())
            node = Node(new SettingsTree);
        // A child that fails to open or list aborts the whole load with false; whatever was read
        // so far stays in the tree.
        if (!node.GetSubtree()->LoadFromRegistry(key, name.data(), childPath, depth + 1)) {
            RegCloseKey(key);
            return false;
        }
    }

    std::vector<BYTE> data(kRegistryBufferSize);
    for (DWORD index = 0; index < valueCount; ++index) {
        // Both sizes are reset each pass because RegEnumValueA overwrites them. A name or data
        // larger than the buffer fails, and that value is skipped.
        DWORD nameLength = kRegistryBufferSize;
        DWORD dataSize = kRegistryBufferSize;
        DWORD type;
        if (RegEnumValueA(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize) !=
            ERROR_SUCCESS)
            continue;
        // Data of any stored type is read as text up to its first null and parsed by its prefix.
        Node leaf = ParseLeaf(RegistryText(data.data(), dataSize));
        // Texts that do not parse are dropped. A value named like a subkey replaces that subtree's
        // node.
        if (leaf.GetType() != Node::kNone)
            m_Nodes[name.data()] = std::move(leaf);
    }
    RegCloseKey(key);
    return true;
}
