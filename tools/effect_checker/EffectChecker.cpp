/*
 * Checks a folder of effect files and Lua scripts for faults a running program would only log.
 * Check builds a CRun, which gathers every subfolder holding .xml or .lua files into one combined
 * storage, lets the effect manager scan it, and turns each log line written while scanning,
 * loading, expanding or running into a problem for that file. Meta effects, whose Lua blocks
 * produce XML, are expanded for every combination of the variables they read, up to kMaxExpansions
 * complete expansions. Counters and problems live in CEffectChecker, are reset by each Check, and
 * AddProblem drops repeats.
 */
#include "EffectChecker.h"

#include "Engine/Effects/EffectManager.h"
#include "Engine/Effects/EffectParser.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Utils/Log.h"

#include <tinyxml.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

namespace {

// More expansions of one file than anyone can mean; the check stops there.
constexpr int kMaxExpansions = 4096;

std::string Lower(std::string text)
{
    // Lowers ASCII letters only; other bytes stay as they are.
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return text;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    // Only the text's side is lowered, so end must already be lowercase, as ".xml" and ".lua" are.
    return text.size() >= end.size() && Lower(text.substr(text.size() - end.size())) == end;
}

// The lines the program log received while the step ran, without their time prefixes.
template <class Step>
std::vector<std::string> LoggedDuring(Step step)
{
    // Only text appended after this size is taken, so earlier log lines never count against this
    // step.
    const size_t start = g_Log.GetText().size();
    step();
    const std::string text = g_Log.GetText().substr(start);
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        // A prefix is 16 characters: 13 for the time, then " - " at 13 to 15; only lines of that
        // shape with colons at 2 and 5 lose it.
        std::string line = text.substr(begin, end - begin);
        // "hh:mm:ss:mmmm - "
        if (line.size() >= 16 && line.compare(13, 3, " - ") == 0 && line[2] == ':' && line[5] == ':')
            line.erase(0, 16);
        // Strips the carriage return of CRLF line ends; blank lines are then dropped.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        begin = end + 1;
    }
    return lines;
}

std::string Describe(const MetaEffectValues& values)
{
    std::string text;
    for (const auto& [name, value] : values)
        text += (text.empty() ? "" : ", ") + name + "=" + std::to_string(value);
    // Gives " (a=1, b=2)" for appending to a file name, or nothing when there are no values.
    return text.empty() ? text : " (" + text + ")";
}

} // namespace

// One check of one folder: its storage, the manager over it, and what was found.
class CEffectChecker::CRun {
public:
    CRun(CEffectChecker& owner, const std::string& folder) : m_Owner(owner) { OpenFolders(folder); }

    void CheckAll()
    {
        // Log lines from the scan belong to no single file, so they are reported bare.
        Report("", LoggedDuring([&] { m_Manager.ScanEffectFiles(); }));
        for (const std::unique_ptr<EffectFileEntry>& entry : m_Manager.GetIndex())
            CheckEffectFile(*entry);
        Storage::NameList luaFiles;
        m_Storage.Find(".*\\.lua", &luaFiles);
        for (const std::string& name : luaFiles)
            CheckLuaFile(name);
    }

private:
    // Every folder that holds effect or Lua files joins the storage, as resources share one
    // name space; two files of one name would hide one another.
    void OpenFolders(const std::string& root)
    {
        // The error_code forms make an unreadable folder yield nothing instead of throwing.
        std::error_code error;
        if (!std::filesystem::is_directory(root, error)) {
            m_Owner.AddProblem(root + ": not a folder");
            return;
        }
        // The root comes first, then every subfolder at any depth.
        std::vector<std::filesystem::path> folders = {root};
        for (const auto& item : std::filesystem::recursive_directory_iterator(root, error))
            if (item.is_directory())
                folders.push_back(item.path());
        std::map<std::string, std::string> seen;
        for (const std::filesystem::path& folder : folders) {
            bool holdsFiles = false;
            for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
                const std::string name = item.path().filename().string();
                if (!item.is_regular_file() || !(EndsWith(name, ".xml") || EndsWith(name, ".lua")))
                    continue;
                holdsFiles = true;
                // Names are compared lowercase, so A.xml and a.XML collide; the first path found
                // is kept and later ones reported.
                auto [earlier, added] = seen.emplace(Lower(name), item.path().string());
                if (!added)
                    m_Owner.AddProblem(item.path().string() + ": another file of this name, " + earlier->second +
                                       ", hides it");
            }
            // Folders with no effect or Lua file stay out of the storage.
            if (!holdsFiles)
                continue;
            // m_Folders owns each disk storage; m_Storage only holds its pointer.
            m_Folders.push_back(std::make_unique<Storage::CDiskStorage>());
            m_Folders.back()->SetPath(folder.string());
            m_Storage.AddStorage(m_Folders.back().get(), false);
        }
    }

    void Report(const std::string& where, const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines)
            m_Owner.AddProblem(where + (where.empty() ? "" : ": ") + line);
    }

    std::string ReadText(const std::string& name)
    {
        Storage::IStorageFile* file = m_Storage.Open(name.c_str());
        // A missing file reads as empty text.
        if (!file)
            return {};
        std::string text(file->Size(), '\0');
        file->Read(text.data(), uint32_t(text.size()));
        m_Storage.Close(file);
        return text;
    }

    // A problem when the text is not well-formed XML; the reader would read what it could.
    bool IsWellFormed(const std::string& where, const std::string& text)
    {
        TiXmlDocument document;
        document.Parse(text.c_str());
        if (!document.Error())
            return true;
        // TinyXML's row and column locate the first error.
        m_Owner.AddProblem(where + ": not well-formed XML: " + document.ErrorDesc() + " at line " +
                           std::to_string(document.ErrorRow()) + ", column " + std::to_string(document.ErrorCol()));
        return false;
    }

    bool IsEffectDocument(const std::string& text)
    {
        TiXmlDocument document;
        document.Parse(text.c_str());
        // Only a document whose first element is Effect counts; other XML in the folder is
        // skipped.
        return EffectParser::IsElement(document.FirstChildElement(), "Effect");
    }

    void CheckEffectFile(EffectFileEntry& entry)
    {
        const std::string& file = entry.GetFileName();
        const std::string text = ReadText(file);
        // Splitting the text into Lua blocks tells a meta file from plain XML.
        CLuaMetaText split;
        split.SetText(text.data(), text.size());
        split.Parse();
        // Meta files are XML only once expanded.
        if (!split.HasBlocks()) {
            if (!IsWellFormed(file, text))
                return;
            if (!IsEffectDocument(text)) {
                // Skipped files count neither as effects nor as problems.
                m_Owner.m_Skipped.push_back(file);
                return;
            }
        }
        ++m_Owner.m_Effects;
        if (entry.GetName().empty())
            m_Owner.AddProblem(file + ": no effect name, so no material can select it");
        CheckUnique(entry);

        std::shared_ptr<Effect> effect;
        // Loading may log parse errors; they become problems under this file's name.
        Report(file, LoggedDuring([&] { effect = entry.GetEffect().lock(); }));
        if (!effect)
            return;
        // A meta effect has techniques only once expanded, so the technique check happens per
        // expansion.
        if (effect->IsMeta())
            ExpandAll(*effect, file);
        else if (effect->GetTechniqueCount() == 0)
            m_Owner.AddProblem(file + ": no technique");
    }

    // The manager selects the first file of a name and map set; a second is never used.
    void CheckUnique(const EffectFileEntry& entry)
    {
        if (entry.GetName().empty())
            return;
        std::vector<std::string> maps = entry.GetConditionMaps();
        // Sorting makes the key independent of map order: name X with maps B, A gives "X\nA\nB",
        // the same as A, B.
        std::sort(maps.begin(), maps.end());
        std::string key = entry.GetName();
        for (const std::string& map : maps)
            key += "\n" + map;
        auto [first, added] = m_Selections.emplace(key, entry.GetFileName());
        if (!added)
            m_Owner.AddProblem(entry.GetFileName() + ": effect \"" + entry.GetName() + "\" for the same maps as " +
                               first->second + ", which is always chosen first");
    }

    // The values a variable the blocks read can take when a material expands the effect.
    std::vector<int32_t> Domain(const std::string& name, const Effect& effect) const
    {
        // Values given in the options override every other rule.
        auto given = m_Owner.m_Options.values.find(name);
        if (given != m_Owner.m_Options.values.end())
            return given->second;
        static const std::string kSuffix = "TexCoordIndex";
        // Only names longer than the suffix that end in it are texture-coordinate variables; every
        // other variable takes just 0.
        if (name.size() <= kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
            return {0};
        const std::string map = name.substr(0, name.size() - kSuffix.size());
        std::vector<std::string> maps;
        effect.GetConditionNames(maps);
        // A map the effect has no condition for takes only 0.
        if (std::find(maps.begin(), maps.end(), map) == maps.end())
            return {0};
        if (map == "Environment" || map == "Specular")
            return {0x10000, 0x30000};
        std::vector<int32_t> channels;
        // Other maps try each channel from 0 below textureChannels, at least channel 0: with
        // textureChannels 3, {0, 1, 2}.
        for (int channel = 0; channel < std::max(1, m_Owner.m_Options.textureChannels); ++channel)
            channels.push_back(channel);
        return channels;
    }

    // Expands the meta effect as materials do, branching over the values of every variable
    // its blocks read, and reads each complete expansion.
    void ExpandAll(const Effect& meta, const std::string& file)
    {
        // A depth-first worklist starting from no values at all; seen keeps each combination from
        // being queued twice.
        std::vector<MetaEffectValues> pending = {{}};
        std::set<MetaEffectValues> seen = {{}};
        int expansions = 0;
        while (!pending.empty()) {
            // The limit counts complete expansions only, not the partial ones that merely branch.
            if (expansions == kMaxExpansions) {
                m_Owner.AddProblem(file + ": more than " + std::to_string(kMaxExpansions) +
                                   " combinations of variable values; the rest is not checked");
                return;
            }
            MetaEffectValues values = pending.back();
            pending.pop_back();
            LuaVariableTable table;
            for (auto& [name, value] : values)
                table[name] = &value;

            // Each expansion works on a copy, so the meta effect stays unexpanded for the next.
            Effect expanded = meta;
            SetCurrentEffectPath(file);
            LuaNameSet missing;
            const std::string where = file + Describe(values);
            Report(where, LoggedDuring([&] { missing = expanded.GetMetaText().Update(table); }));
            // Update names the variables it read but was not given; the combination is branched
            // over their domains and retried, and this attempt is not counted.
            if (!missing.empty()) {
                for (const MetaEffectValues& next : Combinations(values, missing, meta))
                    if (seen.insert(next).second)
                        pending.push_back(next);
                continue;
            }
            ++expansions;
            ++m_Owner.m_Expansions;
            // Ill-formed output is reported and not parsed.
            if (!IsWellFormed(where, expanded.GetMetaText().GetOutput()))
                continue;
            Report(where, LoggedDuring([&] { expanded.ParseMetaOutput(); }));
            if (expanded.GetTechniqueCount() == 0)
                m_Owner.AddProblem(where + ": expands to no technique");
        }
    }

    std::vector<MetaEffectValues> Combinations(const MetaEffectValues& base, const LuaNameSet& names,
                                               const Effect& effect) const
    {
        // Cartesian product over the missing names: base {a=0} with b taking {0, 1} gives {a=0,
        // b=0} and {a=0, b=1}; an empty domain leaves no combination.
        std::vector<MetaEffectValues> combinations = {base};
        for (const std::string& name : names) {
            std::vector<MetaEffectValues> extended;
            for (const MetaEffectValues& partial : combinations)
                for (int32_t value : Domain(name, effect)) {
                    MetaEffectValues next = partial;
                    next[name] = value;
                    extended.push_back(next);
                }
            combinations = std::move(extended);
        }
        return combinations;
    }

    // Runs the Lua file as "require" runs it, in a fresh state of the effects' host.
    void CheckLuaFile(const std::string& name)
    {
        ++m_Owner.m_LuaFiles;
        // A level-2 long bracket quotes the name, so a name holding "]]" stays one string.
        const std::string text = "<lua>require([==[" + name + "]==])</lua>";
        CLuaMetaText block;
        block.SetHost(&m_Manager.GetLuaHost());
        block.SetText(text.data(), text.size());
        block.Parse();
        SetCurrentEffectPath(name);
        // Runs with no variables; errors the script logs are reported under its name.
        Report(name, LoggedDuring([&] { block.Update({}); }));
    }

    CEffectChecker& m_Owner;
    std::vector<std::unique_ptr<Storage::CDiskStorage>> m_Folders;
    // Declared after m_Folders and before m_Manager: built before the manager that takes its
    // address, and destroyed before the disk storages it points to.
    Storage::CMetaStorage m_Storage;
    EffectManager m_Manager{&m_Storage};
    // Maps each name-and-maps key to the first file that claimed it.
    std::map<std::string, std::string> m_Selections;
};

bool CEffectChecker::Check(const std::string& folder)
{
    // Results of an earlier Check are cleared, so each call reports one folder.
    m_Problems.clear();
    m_Skipped.clear();
    m_Effects = m_Expansions = m_LuaFiles = 0;
    // The run lives only for this call and fills this object's problems and counters.
    CRun(*this, folder).CheckAll();
    return m_Problems.empty();
}

void CEffectChecker::AddProblem(const std::string& problem)
{
    // Each expansion repeats what its file's literal text gets wrong: say it once.
    if (std::find(m_Problems.begin(), m_Problems.end(), problem) == m_Problems.end())
        m_Problems.push_back(problem);
}
