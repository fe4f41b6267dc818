#pragma once
// The effect Lua host of the tests, "require" reading a fresh folder on disk.

#include "Engine/Effects/LuaMetaText.h"
#include "Engine/Storage/DiskStorage.h"

#include "StorageTestSupport.h"

#include <gtest/gtest.h>

#include <string>

class LuaFixture : public testing::Test {
protected:
    // One host for the program, set up as the effect manager sets up its own.
    static LuaScriptHost& Host()
    {
        static LuaScriptHost host;
        static const bool setUp = (SetUpEffectLuaHost(host, nullptr), true);
        (void)setUp;
        return host;
    }

    void SetUp() override
    {
        m_Storage.SetPath(m_Folder.Path());
        Host();
        SetRequireStorage(&m_Storage);
        SetCurrentEffectPath("Effects\\Test.xml");
    }

    void TearDown() override { SetRequireStorage(nullptr); }

    // The text expanded once with the variables; the names read but missing go to missing.
    std::string Expand(const std::string& text, const LuaVariableTable& variables = {},
                       LuaNameSet* missing = nullptr)
    {
        CLuaMetaText meta;
        meta.SetHost(&Host());
        meta.SetText(text.data(), text.size());
        meta.Parse();
        LuaNameSet read = meta.Update(variables);
        if (missing)
            *missing = read;
        return meta.GetOutput();
    }

    // Suites of one program run in parallel in one folder: each process gets its own.
    CTestFolder m_Folder{"LuaLibraries-" + std::to_string(GetCurrentProcessId())};
    Storage::CDiskStorage m_Storage;
};
