#pragma once
// The effect checker: loads every effect file (".xml") and Lua file (".lua") of a resources
// folder through the program's own effect manager and reader, on the device of the device
// state cache, and reports every message they give, so a broken effect never ships.
//
// The folder and its subfolders form one storage, as the program's resources do. A meta
// effect is expanded with every combination of values its Lua blocks can meet: the texture
// channels for the "<Map>TexCoordIndex" of each map in its condition (the two generated
// coordinates for environment and specular maps), values given for named variables, 0 for
// the rest, since a material leaves what it does not know at 0.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CEffectCheckOptions {
    // Texture-coordinate channels a map can use: 0 up to this count less one.
    int textureChannels = 2;
    // Values to try for named integer variables.
    std::map<std::string, std::vector<int32_t>> values;
};

class CEffectChecker {
public:
    explicit CEffectChecker(CEffectCheckOptions options = {}) : m_Options(std::move(options)) {}

    // True when every file under the folder loaded without a message.
    bool Check(const std::string& folder);

    // One line per problem, naming its file (and the values of a meta expansion).
    const std::vector<std::string>& GetProblems() const { return m_Problems; }
    int GetEffectCount() const { return m_Effects; }
    int GetExpansionCount() const { return m_Expansions; }
    int GetLuaFileCount() const { return m_LuaFiles; }
    // XML files that are not effects (another root element), left alone.
    const std::vector<std::string>& GetSkipped() const { return m_Skipped; }

private:
    class CRun;

    void AddProblem(const std::string& problem);

    CEffectCheckOptions m_Options;
    std::vector<std::string> m_Problems;
    std::vector<std::string> m_Skipped;
    int m_Effects = 0;
    int m_Expansions = 0;
    int m_LuaFiles = 0;
};
