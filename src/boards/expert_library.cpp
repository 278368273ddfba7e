#include "boards/expert_library.h"

#include <algorithm>
#include <vector>

#include "boards/board_state.h"
#include "boards/detail/field_rules.h"
#include "platform/fs.h"
#include "workspace/app_folders.h"
#include "workspace/cfg_format.h"
#include "workspace/path_util.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::boards {

namespace {

using workspace::Trim;

std::vector<Expert>& Library() {
    static std::vector<Expert> list;
    return list;
}

// Set while the index exists but could not be read: rewriting it then would
// drop every expert it names, so the rewrite is refused until a load reads it.
bool g_indexUnreadable = false;

struct SeedRow {
    const char* id;
    const char* name;
    const char* domain;
    const char* role;
    const char* summary;
};

constexpr SeedRow kSeeds[] = {
    {"E000001", "Architect", "System Architecture", "ARCHITECT", "System Architecture Reviewer"},
    {"E000002", "Implementation Engineer", "Execution and Delivery", "IMPLEMENTATION_ENGINEER",
     "Execution and Delivery Reviewer"},
    {"E000003", "QA Reviewer", "Quality and Verification", "QA_REVIEWER", "Quality and Verification Reviewer"},
    {"E000004", "Security Reviewer", "Risk and Abuse", "SECURITY_REVIEWER", "Risk and Abuse Reviewer"},
    {"E000005", "Performance Reviewer", "Efficiency and Cost", "PERFORMANCE_REVIEWER", "Efficiency and Cost Reviewer"},
    {"E000006", "Maintainability Reviewer", "Clarity and Evolution", "MAINTAINABILITY_REVIEWER",
     "Clarity and Evolution Reviewer"},
};

// Index lines of experts whose files exist but could not be read. Those
// experts are not loaded, yet every index rewrite keeps their lines, and no
// reseeding writes over their files: they come back once they can be read.
std::vector<std::string> g_unreadableLines;

// Appends the loadable, non-archived experts the index text names.
void LoadIndexedExperts(const std::string& indexText) {
    const int lines = workspace::CountLines(indexText);
    for (int i = 1; i <= lines; ++i) {
        std::string line = workspace::RemoveLineBreaks(workspace::GetLineAt(indexText, i));
        if (line.empty()) continue;
        std::string id = Trim(GetListRowField(line, 1));
        if (id.empty()) continue;
        const std::string path = GetExpertLibraryFilePath(id);
        std::string text;
        if (!path.empty() &&
            workspace::ReadTextFileChecked(path, text) == workspace::TextReadStatus::Unreadable) {
            workspace::AppLog("Expert file could not be read: " + path);
            g_unreadableLines.push_back(line);
            continue;
        }
        Expert expert;
        if (ParseExpertProfile(text, id, expert) && expert.Archived == 0) Library().push_back(expert);
    }
}

// Reads the index; false (and the list left empty) when it exists but cannot be read.
bool ReadIndex(std::string& text) {
    if (workspace::ReadTextFileChecked(GetExpertLibraryIndexPath(), text) == workspace::TextReadStatus::Unreadable) {
        g_indexUnreadable = true;
        workspace::AppLog("Expert library index could not be read: " + GetExpertLibraryIndexPath());
        return false;
    }
    g_indexUnreadable = false;
    return true;
}

}  // namespace

std::string GetExpertLibraryFolder() { return workspace::GetAppFolder() + "/Presets/Experts/Library"; }

std::string GetExpertLibraryIndexPath() { return GetExpertLibraryFolder() + "/00_Expert_Library_Index.csv"; }

std::string GetExpertLibraryFilePath(std::string_view expertId) {
    std::string id = Trim(expertId);
    if (!detail::IsSafePathName(id)) return {};
    return GetExpertLibraryFolder() + "/" + id + ".md";
}

int GetExpertCount() { return static_cast<int>(Library().size()); }

const Expert* GetLibraryExpert(int index) {
    if (index < 1 || index > GetExpertCount()) return nullptr;
    return &Library()[static_cast<size_t>(index - 1)];
}

int FindExpertIndexById(std::string_view expertId) {
    const std::string key = workspace::NormalizeMatchKey(expertId);
    for (size_t i = 0; i < Library().size(); ++i)
        if (workspace::NormalizeMatchKey(Library()[i].ExpertID) == key) return static_cast<int>(i + 1);
    return 0;
}

std::string NextExpertId() {
    long long largest = 0;
    for (const Expert& e : Library()) largest = std::max(largest, detail::IdNumberAfterPrefix(Trim(e.ExpertID), 'E'));
    // Expert files that are not loaded (archived by hand, or unreadable just
    // now) keep their numbers, so a new expert never replaces such a file.
    std::vector<platform::DirEntry> entries;
    if (platform::ListDirectory(GetExpertLibraryFolder(), entries)) {
        for (const platform::DirEntry& entry : entries) {
            const std::string& name = entry.name;
            if (entry.isDirectory || name.size() < 4) continue;
            if (workspace::UpperAscii(name.substr(name.size() - 3)) != ".MD") continue;
            largest = std::max(largest, detail::IdNumberAfterPrefix(name.substr(0, name.size() - 3), 'E'));
        }
    }
    return detail::MakeSixDigitId('E', largest);
}

bool LoadLibraryExpert(std::string_view expertId, Expert& expert) {
    std::string path = GetExpertLibraryFilePath(expertId);
    std::string text = path.empty() ? std::string() : workspace::ReadTextFile(path);
    return ParseExpertProfile(text, expertId, expert);
}

bool LoadExpertLibrary() {
    Library().clear();
    g_unreadableLines.clear();
    workspace::EnsureFolder(GetExpertLibraryFolder());
    std::string index;
    if (!ReadIndex(index)) return true;
    if (Trim(workspace::RemoveLineBreaks(index)).empty()) {
        SeedDefaultExperts();
        Library().clear();
        if (!ReadIndex(index)) return true;
    }
    LoadIndexedExperts(index);
    if (Library().empty() && g_unreadableLines.empty()) {
        SeedDefaultExperts();
        Library().clear();
        if (!ReadIndex(index)) return true;
        LoadIndexedExperts(index);
    }
    return true;
}

namespace {

// Writes the expert's file and puts the expert in the list, leaving the index
// as it is; false when the file could not be written (the list unchanged).
bool WriteExpertFile(Expert& expert) {
    if (Trim(expert.ExpertID).empty()) expert.ExpertID = NextExpertId();
    const std::string now = workspace::GetTimestamp();
    if (Trim(expert.CreatedAt).empty()) expert.CreatedAt = now;
    expert.UpdatedAt = now;
    workspace::EnsureFolder(GetExpertLibraryFolder());
    const std::string path = GetExpertLibraryFilePath(expert.ExpertID);
    if (path.empty() || !workspace::WriteTextFile(path, SerializeExpert(expert))) return false;
    if (int index = FindExpertIndexById(expert.ExpertID); index > 0)
        Library()[static_cast<size_t>(index - 1)] = expert;
    else
        Library().push_back(expert);
    return true;
}

}  // namespace

bool SaveExpert(Expert& expert, std::string& message) {
    if (!WriteExpertFile(expert)) {
        message = "Could not save expert file.";
        return false;
    }
    WriteExpertLibraryIndex();
    message = "Expert saved: " + expert.Name;
    return true;
}

bool WriteExpertLibraryIndex() {
    if (g_indexUnreadable) return false;
    workspace::EnsureFolder(GetExpertLibraryFolder());
    using workspace::FlattenToSingleLine;
    std::string text;
    for (const Expert& e : Library()) {
        std::string id = FlattenToSingleLine(e.ExpertID);
        if (id.empty()) continue;
        if (!text.empty()) text += "\r\n";
        text += id + "|" + FlattenToSingleLine(e.Name) + "|" + FlattenToSingleLine(e.Domain) + "|" +
                FlattenToSingleLine(e.BoardRole) + "|" + FlattenToSingleLine(e.ShortSummary) + "|" +
                std::to_string(e.Archived);
    }
    for (const std::string& line : g_unreadableLines) {
        if (FindExpertIndexById(GetListRowField(line, 1)) > 0) continue;
        if (!text.empty()) text += "\r\n";
        text += line;
    }
    return workspace::WriteTextFile(GetExpertLibraryIndexPath(), text);
}

bool DeleteExpert(std::string_view expertId, std::string& message) {
    if (FindBoardMemberByExpertId(expertId) > 0) {
        message = "Remove the expert from the active board before deleting it from the library.";
        return false;
    }
    // A loosely matching identifier deletes the loaded expert's own file, whose
    // name may differ in letter case.
    const Expert* loaded = GetLibraryExpert(FindExpertIndexById(expertId));
    const std::string path = GetExpertLibraryFilePath(loaded ? loaded->ExpertID.str() : std::string(expertId));
    if (!path.empty() && workspace::FileExists(path)) workspace::DeleteFileIfExists(path);
    LoadExpertLibrary();
    WriteExpertLibraryIndex();
    message = "Expert deleted.";
    return true;
}

void InitSeedExpert(std::string_view id, std::string_view name, std::string_view domain,
                    std::string_view boardRole, std::string_view summary, Expert& e) {
    ClearExpertRecord(e);
    const std::string n(name), d(domain), r(boardRole), s(summary);
    e.ExpertID = std::string(id);
    e.Name = n;
    e.Domain = d;
    e.BoardRole = r;
    e.ShortSummary = s;
    e.PurposeText = "Review the project from the perspective of " + n + ".";
    e.StrengthsText = "Can identify important constraints, risks, and improvement opportunities in " + d + ".";
    e.BlindSpotsText = "May emphasize " + d + " more strongly than delivery speed or UX if not balanced by the board.";
    e.EvaluationStyleText = "Clear, practical, risk-aware, and direct.";
    e.OutputStyleText = "Short actionable findings and recommendations.";
    e.DefinitionText = "You are the " + n + " for this Mardotel board.\r\nFocus area: " + d + "\r\nBoard role: " + r +
                       "\r\nPrimary goal: " + s;
    e.CreatedAt = workspace::GetTimestamp();
    e.UpdatedAt = e.CreatedAt;
    e.OriginType = "seed";
    e.Archived = 0;
}

void SeedDefaultExperts() {
    workspace::EnsureFolder(GetExpertLibraryFolder());
    // Every expert file first, the index last: a seeding cut short (the
    // process killed) leaves no index that names only some of the six, which
    // no later load would seed again; without an index the next load seeds
    // the whole set over.
    for (const SeedRow& row : kSeeds) {
        Expert e;
        InitSeedExpert(row.id, row.name, row.domain, row.role, row.summary, e);
        WriteExpertFile(e);
    }
    WriteExpertLibraryIndex();
}

std::string FormatExpertListLine(int index) {
    const Expert* e = GetLibraryExpert(index);
    if (!e) return {};
    return Trim(e->Name) + " | " + Trim(e->ShortSummary) + " | " + Trim(e->ExpertID);
}

std::string FormatExpertSummary(int index) {
    const Expert* e = GetLibraryExpert(index);
    if (!e) return "No expert selected.";
    return "Name: " + Trim(e->Name) + "\r\nDomain: " + Trim(e->Domain) + "\r\nRole: " + Trim(e->BoardRole) +
           "\r\nSummary: " + Trim(e->ShortSummary);
}

}  // namespace mardotel::boards
