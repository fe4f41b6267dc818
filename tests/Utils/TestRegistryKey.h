#pragma once
// A registry key of the test's own under HKEY_LOCAL_MACHINE, removed before and after use,
// with raw reads and writes through the registry API as another program would make them.

#include <windows.h>

#include <stdexcept>
#include <string>

class CTestRegistryKey {
public:
    explicit CTestRegistryKey(const std::string& name) : m_Path("Software\\Quillbyte\\LirabelleTests\\" + name)
    {
        Remove();
    }
    ~CTestRegistryKey() { Remove(); }

    const std::string& Path() const { return m_Path; }
    std::string Path(const std::string& below) const { return m_Path + "\\" + below; }

    // Stores the bytes as they are (no terminating zero is added).
    void WriteRaw(const std::string& name, const std::string& bytes, DWORD type = REG_SZ,
                  const std::string& below = "") const
    {
        HKEY key;
        std::string path = below.empty() ? m_Path : Path(below);
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("cannot create " + path);
        RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
        RegCloseKey(key);
    }

    struct CRawValue {
        bool found = false;
        DWORD type = 0;
        std::string bytes;
    };

    CRawValue ReadRaw(const std::string& name, const std::string& below = "") const
    {
        CRawValue value;
        std::string path = below.empty() ? m_Path : Path(below);
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return value;
        DWORD size = 0;
        if (RegQueryValueExA(key, name.c_str(), nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
            value.bytes.resize(size);
            value.found = RegQueryValueExA(key, name.c_str(), nullptr, &value.type,
                                           reinterpret_cast<BYTE*>(&value.bytes[0]), &size) == ERROR_SUCCESS;
        }
        RegCloseKey(key);
        return value;
    }

    // A volatile key below the test's key: no lasting key can be created under it, so every
    // write below it fails for real.
    void CreateVolatile(const std::string& below) const
    {
        HKEY key;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, Path(below).c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("cannot create " + Path(below));
        RegCloseKey(key);
    }

    bool KeyExists(const std::string& below) const
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Path(below).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    DWORD ValueCount(const std::string& below = "") const
    {
        HKEY key;
        std::string path = below.empty() ? m_Path : Path(below);
        DWORD count = 0;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
            RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                             nullptr, nullptr);
            RegCloseKey(key);
        }
        return count;
    }

private:
    void Remove() const { RegDeleteTreeA(HKEY_LOCAL_MACHINE, m_Path.c_str()); }

    std::string m_Path;
};
