/*
 * Builds the instruction texts, or guides, that prompts carry, keyed by target language and guide
 * kind, and keeps edited versions in a settings file under the application folder. Names become
 * keys such as "CPP.TARGET_ACCEPTANCE". GetPromptGuide looks for the language's value, then the
 * GENERIC one, then the defaults from GetDefaultGuideText. SavePromptGuide rewrites the matching
 * lines of the file in place, and EnsurePromptSettings writes every language and guide default at
 * once when the file is absent. The Active helpers take the language and build system from the
 * loaded project record.
 */
#include "workspace/prompt_guides.h"

#include <array>

#include "base/text.h"
#include "workspace/app_folders.h"
#include "workspace/cfg_format.h"
#include "workspace/path_util.h"
#include "workspace/project_record.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::workspace {

namespace {

// Each of these fourteen languages gets all six guides when the settings file is first made, 84
// lines in all.
constexpr std::array<std::string_view, 14> kLanguages = {
    "GENERIC", "POWERBASIC", "MINGW32", "MINGW64", "PYTHON", "JAVASCRIPT", "TYPESCRIPT",
    "DOTNET",  "CSHARP",     "CPP",     "RUST",    "GO",     "JAVA",       "PHP"};

struct GuideInfo {
    std::string_view key;
    std::string_view title;
};

// key is the normalised form used in settings keys; title is what GetGuideTitle returns and what
// GetGuideKeyFromTitle matches loosely.
constexpr std::array<GuideInfo, 6> kGuides = {{
    {"TARGET_ACCEPTANCE", "Target Acceptance Rules"},
    {"BUILD_SYSTEM", "Build System Evidence"},
    {"BOARD_WORKORDER_GUIDE", "Board Workorder Guide"},
    {"EXECUTION_GUIDE", "Execution Guide"},
    {"VALIDATION_GUIDE", "Validation Guide"},
    {"REVIEW_GUIDE", "Review Guide"},
}};

constexpr std::string_view kCrLf = "\r\n";

using base::JoinLines;

bool OneOf(std::string_view key, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
        if (key == n) return true;
    return false;
}

// The two fields of the active project that the guides follow; blank when
// no project is loaded (the reset record).
std::string ActiveTargetLanguage() { return ActiveProject().TargetLanguage.str(); }
std::string ActiveBuildSystem() { return ActiveProject().DetectedBuildSystem.str(); }

}  // namespace

// Only the path is built here; EnsurePromptSettings is what creates the file.
std::string GetPromptSettingsPath() { return GetAppFolder() + "/Config/PromptSettings.ini"; }

// The name is upper-cased and trimmed, spaces and hyphens are dropped, and then three aliases are
// mapped. So " c++ " gives "CPP", "Type-Script" gives "TYPESCRIPT" and ".net" gives "DOTNET".
// Other names pass through, e.g. "Delphi" gives "DELPHI", which later falls to the
// unknown-language rules.
std::string NormalizeLanguageKey(std::string_view name) {
    std::string key;
    for (char c : UpperAscii(Trim(name)))
        if (c != ' ' && c != '-') key += c;
    if (key == "C#") return "CSHARP";
    if (key == ".NET") return "DOTNET";
    if (key == "C++") return "CPP";
    // Also reached by input made only of spaces and hyphens, such as " - ".
    if (key.empty()) return "GENERIC";
    return key;
}

// Spaces and hyphens become underscores one by one, without collapsing. So "board-workorder guide"
// gives "BOARD_WORKORDER_GUIDE" and "review  guide" gives "REVIEW__GUIDE".
std::string NormalizeGuideKey(std::string_view name) {
    std::string key = UpperAscii(Trim(name));
    for (char& c : key)
        if (c == ' ' || c == '-') c = '_';
    return key;
}

// Example: "c#" and "review guide" give "CSHARP.REVIEW_GUIDE", the key form used in the settings
// file.
std::string BuildGuideSettingKey(std::string_view language, std::string_view guide) {
    return NormalizeLanguageKey(language) + "." + NormalizeGuideKey(guide);
}

std::string ListPromptLanguages() { return JoinLines(kLanguages); }

std::string ListPromptGuideKeys() {
    std::array<std::string_view, kGuides.size()> keys;
    for (size_t i = 0; i < kGuides.size(); ++i) keys[i] = kGuides[i].key;
    return JoinLines(keys);
}

std::string GetGuideTitle(std::string_view guide) {
    const std::string key = NormalizeGuideKey(guide);
    for (const GuideInfo& g : kGuides)
        if (key == g.key) return std::string(g.title);
    // An unknown guide returns the input as given, not its normalised key.
    return std::string(guide);
}

// Titles are compared after NormalizeMatchKey on both sides. When no title matches, the text is
// taken as a key, so "review-guide" still gives "REVIEW_GUIDE".
std::string GetGuideKeyFromTitle(std::string_view text) {
    const std::string loose = NormalizeMatchKey(text);
    for (const GuideInfo& g : kGuides)
        if (loose == NormalizeMatchKey(g.title)) return std::string(g.key);
    return NormalizeGuideKey(text);
}

// The three shared lines come first, then the lines of the key's branch. GENERIC and every key
// without a branch get the single unknown-language line.
std::string BuildLanguageAcceptanceRules(std::string_view language) {
    const std::string key = NormalizeLanguageKey(language);
    std::string out = JoinLines(std::array<std::string_view, 3>{
        "- Capture the exact command line, stdout, stderr, exit code, and artifact paths for every verification command.",
        "- Do not self-certify. If a required proof is missing, say it is missing.",
        "- Keep edits inside the active project root and list every changed file."});
    // The CRLF goes before each added line, so the result never ends with a line break.
    auto add = [&out](std::initializer_list<std::string_view> lines) {
        for (std::string_view line : lines) {
            out += kCrLf;
            out += line;
        }
    };
    if (key == "POWERBASIC") {
        add({"- PowerBASIC: preserve CRLF and Windows-1252/ANSI source compatibility for .bas and .inc files.",
             "- PowerBASIC: inspect compiler logs for Error, Fatal, and Syntax error; symbol names such as WINERROR "
             "are not failures by themselves.",
             "- PowerBASIC: treat Source line too long, Error 407, and Error 434 as possible file-format problems "
             "before changing logic.",
             "- PowerBASIC: record build script output and generated EXE/SLL/log paths when available."});
    } else if (key == "PYTHON") {
        add({"- Python: prefer pytest or the project test runner; capture import/runtime errors with full traceback "
             "snippets.",
             "- Python: report virtual environment, dependency, and entrypoint assumptions explicitly.",
             "- Python: do not treat lint-only success as runtime success unless the work order asked only for "
             "linting."});
    } else if (OneOf(key, {"TYPESCRIPT", "JAVASCRIPT"})) {
        add({"- Node/Web: inspect package scripts and use the project-defined test/build command first.",
             "- Node/Web: capture npm/pnpm/yarn command output, browser/build errors, and generated asset paths.",
             "- Node/Web: distinguish typecheck, unit tests, and production build results."});
    } else if (OneOf(key, {"DOTNET", "CSHARP"})) {
        add({"- .NET: prefer dotnet restore/build/test or the detected solution build command.",
             "- .NET: capture MSBuild error codes, failing project names, target frameworks, and test result "
             "summaries."});
    } else if (OneOf(key, {"CPP", "C/C++"})) {
        // The key "C/C++" arrives here because NormalizeLanguageKey keeps the slash of "c/c++".
        add({"- C/C++: use the detected Make/CMake/MSBuild command and capture compiler/linker diagnostics.",
             "- C/C++: record include/library path assumptions and generated binary locations."});
    } else if (key == "RUST") {
        add({"- Rust: prefer cargo check/test/build according to the work order.",
             "- Rust: capture failing crate, feature flags, and compiler diagnostic snippets."});
    } else if (key == "GO") {
        add({"- Go: prefer go test ./... or the detected package-specific command.",
             "- Go: capture module, package, and failing test names."});
    } else if (key == "JAVA") {
        add({"- Java: prefer Maven/Gradle project commands over ad hoc javac unless no build tool exists.",
             "- Java: capture failing task, module, test class, and compiler diagnostics."});
    } else if (key == "PHP") {
        add({"- PHP: prefer Composer scripts, PHPUnit, or the detected project runner.",
             "- PHP: capture runtime version assumptions, autoload errors, and test output."});
    } else {
        add({"- Unknown language: inspect the project before choosing commands and document the evidence standard "
             "you used."});
    }
    return out;
}

namespace detail {

// The upper-cased field is searched for words in a fixed order, and the first hit wins. So "CMD
// calling MSBuild" gets the CMD rule, not the .NET one.
std::string BuildSystemRuleFor(std::string_view detectedBuildSystem) {
    const std::string field = UpperAscii(Trim(detectedBuildSystem));
    auto has = [&field](std::string_view word) { return field.find(word) != std::string::npos; };
    if (field.empty())
        return "- No build system is recorded; identify the safest available verification command before executing "
               "work.";
    if (has("CMD"))
        return "- CMD build: run from the project root and capture the exact batch command, stdout, stderr, and "
               "ERRORLEVEL.";
    if (has("POWERSHELL"))
        return "- PowerShell build: run with explicit execution policy only when needed and capture stdout, stderr, "
               "and exit code.";
    if (has("DOTNET") || has("MSBUILD"))
        return "- .NET build: capture restore/build/test command output and failing project or target framework "
               "details.";
    if (has("NODE") || has("NPM") || has("PNPM") || has("YARN"))
        return "- Node build: use package scripts when present and capture script name, package manager, and exit "
               "code.";
    if (has("CMAKE")) return "- CMake build: capture configure and build command output separately when both are run.";
    if (has("CARGO")) return "- Cargo build: capture cargo command, feature flags, crate names, and exit code.";
    // "GO" is found anywhere in the text. "Cargo" contains it, and reaches the Cargo rule only
    // because CARGO is tested first.
    if (has("GO")) return "- Go build: capture go command, package scope, and failing package/test names.";
    if (has("MAVEN") || has("GRADLE"))
        return "- Java build: capture Maven/Gradle task output and failing module/test names.";
    // The fallback quotes the field as recorded, untrimmed and in its own case.
    return "- Build system: " + std::string(detectedBuildSystem) +
           ". Capture the detected command output and exit code exactly.";
}

}  // namespace detail

std::string BuildBuildSystemRule() { return detail::BuildSystemRuleFor(ActiveBuildSystem()); }

// Only TARGET_ACCEPTANCE depends on the language. BUILD_SYSTEM takes the loaded project's build
// system, so its default changes with the project. An unknown guide gives an empty text.
std::string GetDefaultGuideText(std::string_view language, std::string_view guide) {
    const std::string key = NormalizeGuideKey(guide);
    if (key == "TARGET_ACCEPTANCE") return BuildLanguageAcceptanceRules(language);
    if (key == "BUILD_SYSTEM") return BuildBuildSystemRule();
    if (key == "BOARD_WORKORDER_GUIDE")
        return JoinLines(std::array<std::string_view, 3>{
            "- Produce concrete tasks, constraints, expected outputs, tests, and evidence requirements.",
            "- Use the selected target language rules when choosing required proof.",
            "- Prefer a small verifiable next step over a broad vague assignment."});
    if (key == "EXECUTION_GUIDE")
        return JoinLines(std::array<std::string_view, 4>{
            "- Carry out the work order inside the active project folder.",
            "- Preserve existing behavior unless the work order explicitly requires changing it.",
            "- Before changing files, understand the current state enough to avoid blind edits.",
            "- Use the target-language and build-system rules below."});
    if (key == "VALIDATION_GUIDE")
        return JoinLines(std::array<std::string_view, 3>{
            "- Validate requested outputs against the work order, not just the final summary.",
            "- Apply the target-language rules below instead of using one language checklist everywhere.",
            "- Return NEEDS_EVIDENCE when proof is missing or only self-reported."});
    if (key == "REVIEW_GUIDE")
        return JoinLines(std::array<std::string_view, 3>{
            "- Decide whether to retry, finish the subgoal, finish the goal, or mark the work blocked.",
            "- Apply the target-language and build-system evidence rules below.",
            "- Prefer RETRY when required artifacts or command evidence are missing."});
    return std::string();
}

// The settings file is read on every call. The lookup tries "<LANG>.<GUIDE>", then
// "GENERIC.<GUIDE>", then the built-in default; an empty stored value counts as absent at each
// step.
std::string GetPromptGuide(std::string_view language, std::string_view guide) {
    const std::string lang = NormalizeLanguageKey(language);
    const std::string guideKey = NormalizeGuideKey(guide);
    const std::string text = ReadTextFile(GetPromptSettingsPath());
    std::string value = GetCfgValue(text, BuildGuideSettingKey(lang, guideKey), "");
    // Skipped for GENERIC itself, whose key was just tried.
    if (value.empty() && lang != "GENERIC") value = GetCfgValue(text, BuildGuideSettingKey("GENERIC", guideKey), "");
    if (value.empty()) return GetDefaultGuideText(lang, guideKey);
    // SavePromptGuide stores values escaped, so guides with several lines come back whole.
    return UnescapeFieldText(value);
}

// Every line whose trimmed, upper-cased text starts with "<KEY>=" is replaced by the new line, so
// duplicates all take the new text. With no match the line is appended. Example: a hand-written
// "cpp.review_guide=old" matches the probe "CPP.REVIEW_GUIDE=" and is replaced.
bool SavePromptGuide(std::string_view language, std::string_view guide, std::string_view text) {
    const std::string key = BuildGuideSettingKey(language, guide);
    const std::string probe = UpperAscii(key) + "=";
    const std::string newLine = CfgLine(key, EscapeFieldText(text));
    const std::string path = GetPromptSettingsPath();

    std::string old;
    // An unreadable file stops the save before anything is written, so its content is kept; any
    // other status goes on with the text that was read.
    if (ReadTextFileChecked(path, old) == TextReadStatus::Unreadable) return false;

    std::string out;
    bool matched = false;
    const int count = CountLines(old);
    for (int i = 1; i <= count; ++i) {
        const std::string line = GetLineAt(old, i);
        const std::string upper = UpperAscii(Trim(line));
        if (upper.compare(0, probe.size(), probe) == 0) {
            out += newLine;
            matched = true;
        } else {
            out += line;
        }
        // Each line gets its CRLF here, so an appended line follows the last one directly.
        out += kCrLf;
    }
    if (!matched) out += newLine;
    return WriteTextFile(path, TrimTrailingNewlines(out));
}

// The default is written as a real value, not removed. For BUILD_SYSTEM this stores the rule for
// the build system loaded at that moment.
bool ResetPromptGuide(std::string_view language, std::string_view guide) {
    return SavePromptGuide(language, guide, GetDefaultGuideText(language, guide));
}

bool EnsurePromptSettings() {
    const std::string path = GetPromptSettingsPath();
    // An existing file is left as it is, even when it lacks some keys.
    if (FileExists(path)) return true;
    // The whole default file in one write: the same lines that saving each
    // guide in turn would leave, without rewriting the file once per guide.
    std::string text;
    for (std::string_view language : kLanguages) {
        for (const GuideInfo& g : kGuides) {
            // The separator goes before each line after the first, so the file ends without a line
            // break.
            if (!text.empty()) text += kCrLf;
            text += CfgLine(BuildGuideSettingKey(language, g.key),
                            EscapeFieldText(GetDefaultGuideText(language, g.key)));
        }
    }
    // Success also needs the file to exist afterwards, not only the write to report success.
    return WriteTextFile(path, text) && FileExists(path);
}

// A blank target language normalises to GENERIC.
std::string GetActivePromptGuide(std::string_view guide) { return GetPromptGuide(ActiveTargetLanguage(), guide); }

std::string GetActiveAcceptanceGuide() { return GetActivePromptGuide("TARGET_ACCEPTANCE"); }

std::string GetActiveBuildSystemGuide() { return GetActivePromptGuide("BUILD_SYSTEM"); }

// A header line, then the TargetLanguage and BuildSystem lines only when they are set, then the
// acceptance guide, and the build-system guide on the next line, with trailing line breaks
// trimmed.
std::string BuildTargetAcceptanceBlock() {
    const std::string language = ActiveTargetLanguage();
    const std::string buildSystem = ActiveBuildSystem();
    std::string out = "Target acceptance rules:\r\n";
    if (!Trim(language).empty()) out += CfgLine("TargetLanguage", language) + "\r\n";
    if (!Trim(buildSystem).empty()) out += CfgLine("BuildSystem", buildSystem) + "\r\n";
    out += GetActiveAcceptanceGuide();
    out += kCrLf;
    out += GetActiveBuildSystemGuide();
    return TrimTrailingNewlines(out);
}

}  // namespace mardotel::workspace
