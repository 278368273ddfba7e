/*
 * Adopts a folder by a single walk: each file path goes into the inventory through
 * InventoryWriter, and each file is tallied by ScanTally. The tally then yields the target
 * language, project type, build system and a list of gaps, which are written to the folder's scan
 * file and then into the active project record. The inventory is opened before the walk and
 * committed only after it finds files. The record is touched only after the scan file is written,
 * so any earlier failure leaves it as it was.
 */
#include "intake/local_scan.h"

#include <array>
#include <string>

#include "base/text.h"
#include "intake/detail/adopted_folder.h"
#include "intake/detail/readme.h"
#include "platform/file_stream.h"
#include "platform/file_tree.h"
#include "workspace/app_folders.h"
#include "workspace/cfg_format.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/text_file.h"
#include "workspace/text_parts.h"
#include "workspace/text_util.h"

namespace mardotel::intake {

using namespace workspace;

namespace {

// Languages in tie-break order.
constexpr std::array<const char*, 10> kLanguages = {"PowerBASIC", "Python", "TypeScript", "JavaScript", ".NET",
                                                    "C/C++",      "Rust",   "Go",         "Java",       "PHP"};

// Maps a lower-case extension, including its dot, to an index into kLanguages; ".rc" counts as
// PowerBASIC (index 0).
struct Extension {
    std::string_view ext;
    int language;
};
constexpr Extension kExtensions[] = {
    {".bas", 0}, {".inc", 0}, {".pbr", 0}, {".rc", 0},  {".py", 1},  {".ts", 2},   {".tsx", 2},  {".js", 3},
    {".jsx", 3}, {".mjs", 3}, {".cjs", 3}, {".cs", 4},  {".vb", 4},  {".cpp", 5},  {".cxx", 5},  {".cc", 5},
    {".c", 5},   {".h", 5},   {".hpp", 5}, {".rs", 6},  {".go", 7},  {".java", 8}, {".kt", 8},   {".php", 9},
};

// Build systems in priority order.
constexpr std::array<const char*, 8> kBuildSystems = {
    "CMD / PowerBASIC build script", "MSBuild / dotnet",   "npm / Node toolchain", "Python package or script workflow",
    "Cargo",                         "Go modules",         "Maven or Gradle",      "CMake"};

// A build marker is matched either against the file's extension (isExtension) or against its whole
// lower-cased name, and it points at an index in kBuildSystems.
struct Marker {
    std::string_view text;
    bool isExtension;
    int buildSystem;
};
// Names are lower case because they are compared with the lower-cased file name, so
// "CMakeLists.txt" matches "cmakelists.txt".
constexpr Marker kBuildMarkers[] = {
    {"build_mardotel.cmd", false, 0}, {"build_brosquel.cmd", false, 0}, {"build.cmd", false, 0},
    {".pbr", true, 0},                {".sln", true, 1},                {".csproj", true, 1},
    {".vbproj", true, 1},             {"package.json", false, 2},       {"tsconfig.json", false, 2},
    {"pyproject.toml", false, 3},     {"requirements.txt", false, 3},   {"setup.py", false, 3},
    {"cargo.toml", false, 4},         {"go.mod", false, 5},             {"pom.xml", false, 6},
    {"build.gradle", false, 6},       {"build.gradle.kts", false, 6},   {"cmakelists.txt", false, 7},
};

// Folders whose files are Mardotel's own or version control's, not the project's.
constexpr std::string_view kSkipFolders[] = {"/.mardotel/",    "/00_state/",     "/10_goals/",
                                             "/20_definition/", "/30_experts/",   "/40_cycles/",
                                             "/50_evidence/",   "/60_execution/", "/90_logs/",
                                             "/.git/"};
// Matched anywhere in the lower-cased relative path, so "/src/app.spec.ts" and "/tests/x.py" both
// count as test artifacts.
constexpr std::string_view kTestMarkers[] = {"/tests/", "/test/", "_test.", ".spec."};

// Names stop being added once the sample reaches this size, but the name that crosses it is kept
// whole: at 500 characters, a 40-character name still goes in and the sample ends at 544 with its
// separator.
constexpr std::size_t kSampleLimit = 512;

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

void LowerInto(std::string_view text, std::string& out) {
    out.assign(text);
    for (char& c : out) c = base::LowerAsciiChar(c);
}

// What the scan learns from the files it counts.
struct ScanTally {
    // One count per entry of kLanguages, indexed like kExtensions' language field.
    std::array<long long, kLanguages.size()> languageCounts{};
    std::array<bool, kBuildSystems.size()> buildMarkers{};
    // listed counts every file the walk reports, skipped ones included; scanned counts only files
    // outside kSkipFolders and is the count the summary reports.
    long long listed = 0;
    long long scanned = 0;
    bool readme = false;
    bool testArtifact = false;
    bool gitignore = false;
    std::string sample;
    std::string lowerRelative;  // scratch, kept to spare an allocation per file
    std::string lowerName;

    // `relative`: the path below the scanned folder, leading "/" kept.
    void Add(std::string_view relative, std::string_view name) {
        ++listed;
        // Skip folders end in "/", so they match only whole folder names in the relative path; a
        // file named ".git" at the top is not skipped, but anything under "/.git/" is.
        LowerInto(relative, lowerRelative);
        for (std::string_view skip : kSkipFolders)
            if (Contains(lowerRelative, skip)) return;
        // Skipped files still reach the inventory, because the walk writes each path before
        // calling Add.
        ++scanned;
        if (sample.size() < kSampleLimit) {
            if (!sample.empty()) sample += "; ";
            // One line in the scan file, whatever the name holds.
            for (char c : name) sample += (c == '\r' || c == '\n') ? ' ' : c;
        }
        LowerInto(name, lowerName);
        // The extension runs from the last dot, so "app.d.ts" gives ".ts". A name with no dot
        // gives an empty extension, which matches no table entry.
        const std::size_t dot = lowerName.rfind('.');
        const std::string_view ext =
            dot == std::string::npos ? std::string_view() : std::string_view(lowerName).substr(dot);
        for (const Extension& e : kExtensions)
            if (ext == e.ext) {
                ++languageCounts[e.language];
                break;
            }
        if (lowerName == "readme.md" || lowerName == "readme.txt") readme = true;
        if (lowerName == ".gitignore") gitignore = true;
        for (std::string_view marker : kTestMarkers)
            if (Contains(lowerRelative, marker)) testArtifact = true;
        for (const Marker& m : kBuildMarkers)
            if (m.isExtension ? ext == m.text : lowerName == m.text) buildMarkers[m.buildSystem] = true;
    }
};

// The inventory lines go out in blocks: one write per 64 KiB, not per file.
class InventoryWriter {
public:
    bool Open(const std::string& path) { return stream_.OpenReplace(path); }
    void Line(std::string_view path) {
        buffer_ += path;
        buffer_ += "\r\n";
        // Writes go out once at least kBlock bytes are buffered, so one write can be a little over
        // 64 KiB.
        if (buffer_.size() >= kBlock) Flush();
    }
    // Flushes what is left, then keeps the file only if every write succeeded; after one failed
    // write, later blocks are dropped and the whole file is abandoned.
    bool Commit() {
        Flush();
        if (!ok_) {
            stream_.Abandon();
            return false;
        }
        return stream_.Commit();
    }
    void Abandon() { stream_.Abandon(); }

private:
    static constexpr std::size_t kBlock = 1 << 16;
    void Flush() {
        // After the first failed write, ok_ stays false and later buffers are only cleared.
        if (ok_ && !buffer_.empty()) ok_ = stream_.Write(buffer_);
        buffer_.clear();
    }
    platform::FileWriteStream stream_;
    std::string buffer_;
    bool ok_ = true;
};

// Starts from index 0 and moves only on a strictly higher count, so ties go to the earlier
// language: 3 ".py" and 3 ".ts" files give Python. With no counts at all the result is "Unknown".
std::string TargetLanguage(const ScanTally& t) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < t.languageCounts.size(); ++i)
        if (t.languageCounts[i] > t.languageCounts[best]) best = i;
    return t.languageCounts[best] > 0 ? kLanguages[best] : "Unknown";
}

// "Unknown" falls through to "Unknown project"; languages not named here get the same suffix, such
// as "Rust project".
std::string ProjectType(const std::string& language) {
    if (language == "PowerBASIC") return "PowerBASIC application or component";
    if (language == ".NET") return ".NET solution or application";
    if (language == "TypeScript" || language == "JavaScript") return "Node or frontend project";
    return language + " project";
}

std::string BuildSystem(const ScanTally& t) {
    for (std::size_t i = 0; i < kBuildSystems.size(); ++i)
        if (t.buildMarkers[i]) return kBuildSystems[i];
    return "No clear build system detected";
}

// Each gap ends in "; ", and the last separator is cut: a folder missing only a README and a
// .gitignore gives "README / project overview; .gitignore hygiene".
std::string MissingSummary(const ScanTally& t) {
    std::string gaps;
    if (!t.readme) gaps += "README / project overview; ";
    if (!t.testArtifact) gaps += "tests or verification artifacts; ";
    if (!t.gitignore) gaps += ".gitignore hygiene; ";
    bool anyBuild = false;
    for (bool marker : t.buildMarkers) anyBuild = anyBuild || marker;
    if (!anyBuild) gaps += "clear build entrypoint; ";
    if (gaps.empty()) return "No obvious structural gaps detected from the filesystem scan.";
    while (gaps.ends_with("; ")) gaps.resize(gaps.size() - 2);
    return gaps;
}

}  // namespace

// One fixed path under the program folder, so each scan replaces the last scan's inventory,
// whichever folder it was.
std::string GetInventoryFilePath() { return GetAppFolder() + "/Build/Artifacts/Mardotel-ProjectAnalysis-Inventory.txt"; }

std::string ReadReadmeTitle(std::string_view folder, std::string_view fallback) {
    std::string text;
    if (detail::ReadReadmeText(folder, text)) {
        // Every "#" on the line is removed, not only the leading ones: "# My Tool" gives "My
        // Tool". A line made only of "#" trims to empty and falls back.
        const std::string title = Trim(ReplaceText(GetFirstNonEmptyLine(text), "#", ""));
        if (!title.empty()) return title;
    }
    return std::string(fallback);
}

bool RunLocalProjectScan(std::string_view folderPath, std::string& message) {
    message.clear();
    const std::string folder = detail::NormalizeAdoptedFolder(folderPath);
    if (!FolderExists(folder)) {
        message = "Selected project folder does not exist.";
        return false;
    }

    const std::string inventory = GetInventoryFilePath();
    EnsureFolder(GetParentFolder(inventory));
    // Deleting first means a scan that fails later leaves no inventory from an earlier scan.
    DeleteFileIfExists(inventory);
    InventoryWriter writer;
    if (!writer.Open(inventory)) {
        message = "Could not write " + inventory + ".";
        return false;
    }
    ScanTally tally;
    // Stripping the folder prefix leaves the relative path with its leading "/" ("/src/a.py"),
    // which the skip and test markers rely on. For the root folder nothing is stripped, because
    // the paths already start with "/".
    const std::size_t below = folder == "/" ? 0 : folder.size();
    const bool walked = platform::WalkFileTree(folder, [&](std::string_view path, std::string_view name) {
        writer.Line(path);
        tally.Add(path.substr(below), name);
    });
    // A failed walk or an empty listing throws the partial inventory away rather than committing
    // it.
    if (!walked || tally.listed == 0) {
        writer.Abandon();
        message = "No readable files were found in the selected project folder.";
        return false;
    }
    if (!writer.Commit()) {
        message = "Could not write " + inventory + ".";
        return false;
    }

    const std::string language = TargetLanguage(tally);
    const std::string type = ProjectType(language);
    const std::string build = BuildSystem(tally);
    // The README title is preferred; otherwise the folder's last path part starts the fallback
    // sentence.
    const std::string purpose =
        ReadReadmeTitle(folder, GetFileNamePart(folder) + " should be continued, stabilized, and completed.");
    const std::string count = std::to_string(tally.scanned);
    // Pipe-joined, for example "My Tool | Python | Python project | Cargo | 12 files scanned"; the
    // count is scanned, not listed.
    const std::string summary =
        purpose + " | " + language + " | " + type + " | " + build + " | " + count + " files scanned";
    const std::string missing = MissingSummary(tally);
    const std::string stamp = GetTimestamp();

    // The three free-text values, which can carry README text or the folder name, go through
    // Escaped. The rest come from the tables above or the stamp.
    const std::string text = CfgTextBuilder()
                                 .Section("LocalProjectScan")
                                 .Raw("ProjectMode", GetAdoptedModeTag())
                                 .Raw("ProjectOriginType", "ADOPTED")
                                 .Raw("TargetLanguage", language)
                                 .Raw("DetectedProjectType", type)
                                 .Raw("DetectedBuildSystem", build)
                                 .Escaped("ProjectPurpose", purpose)
                                 .Escaped("AnalysisSummary", summary)
                                 .Escaped("MissingSummary", missing)
                                 .Raw("AnalysisStamp", stamp)
                                 .Raw("ScannedFileCount", count)
                                 .Block("SampleFiles", tally.sample)
                                 .Text(false);
    // On a failed write the message is already set and the record is left unchanged.
    if (!WriteTextFileOrSay(GetLocalScanCfgPathFor(folder), text, message)) return false;

    // Only the analysis fields and the origin type are set here; the rest of the active record
    // keeps its values.
    ProjectRecord& r = ActiveProject();
    r.ProjectOriginType = "ADOPTED";
    r.TargetLanguage = language;
    r.DetectedProjectType = type;
    r.DetectedBuildSystem = build;
    r.AnalysisSummary = summary;
    r.MissingSummary = missing;
    r.AnalysisStamp = stamp;
    message = "Local project scan completed.";
    return true;
}

}  // namespace mardotel::intake
