#pragma once
// The typed settings tree: nested named trees whose leaves hold a float, an int or a string,
// addressed by "/"-separated paths. Both programs store it in the registry in one form: a key
// per nested tree and a REG_SZ value per leaf, "1: %f", "2: %i" or "3: %s".

#include <windows.h>

#include <map>
#include <memory>
#include <string>

class SettingsTree;

class Node {
public:
    enum Type { kSubtree = 0, kFloat = 1, kInt = 2, kString = 3, kNone = 4 };

    // Thrown when a path runs through a node that is not a subtree.
    struct KeyNotFound {};

    Node() = default;
    Node(int value) : m_Int(value), m_Type(kInt) {}
    Node(float value) : m_Float(value), m_Type(kFloat) {}
    Node(const std::string& value) : m_String(value), m_Type(kString) {}
    Node(const char* value) : m_String(value), m_Type(kString) {}
    // Takes ownership of the subtree.
    Node(SettingsTree* subtree);
    static Node MakeEmptyString() { return Node(std::string()); }

    Node(Node&& other) noexcept { *this = std::move(other); }
    // Moves type, values and subtree over; a subtree the target held is freed.
    Node& operator=(Node&& other) noexcept;
    ~Node();

    int GetType() const { return m_Type; }
    int GetInt() const { return m_Type == kInt ? m_Int : 0; }
    bool GetBool() const { return m_Type == kInt && m_Int != 0; }
    float GetFloat() const { return m_Type == kFloat ? m_Float : 0; }
    std::string GetString() const { return m_Type == kString ? m_String : std::string(); }
    SettingsTree* GetSubtree() const { return m_Type == kSubtree ? m_Subtree.get() : nullptr; }

private:
    std::unique_ptr<SettingsTree> m_Subtree;
    float m_Float = 0;
    int m_Int = 0;
    std::string m_String;
    int m_Type = kNone;
};

class SettingsTree {
public:
    SettingsTree();
    SettingsTree(const SettingsTree&) = delete;
    SettingsTree& operator=(const SettingsTree&) = delete;

    // The node at the path, created (with the trees on the way) when missing.
    // Throws Node::KeyNotFound when a name before the last is not a subtree.
    Node& At(const std::string& path);
    // The node at path, or the node at otherPath when the first has never been set.
    Node& AtOr(const std::string& path, const std::string& otherPath);
    // Whether a node of exactly that type exists at the path; creates nothing.
    bool HasType(const std::string& path, int type) const;

    bool SaveToRegistry(HKEY root, const char* subkey) const;
    // Merges the registry over the tree: names the registry lacks keep their values. Keys
    // nested deeper than kMaxSettingsDepth below the subkey are left out with a log line.
    bool LoadFromRegistry(HKEY root, const char* subkey);

    static constexpr int kMaxSettingsDepth = 32;

    const std::map<std::string, Node>& Nodes() const { return m_Nodes; }

private:
    bool LoadFromRegistry(HKEY root, const char* subkey, const std::string& path, int depth);

    std::map<std::string, Node> m_Nodes;
    bool m_Use64BitView;
};
