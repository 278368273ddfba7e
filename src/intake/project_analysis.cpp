/*
 * Builds the DEFINITION-stage analysis prompt from the folder's local scan file, its README and
 * the user's goal, runs the routed provider with it, and turns the answer into an Analysis of
 * seven texts. A usable answer is parsed block by block, and its gaps are filled from the scan and
 * the adoption defaults. Once both analysis files are written, the answer's language, type, build
 * system and summaries are copied into the active project record. Any other outcome builds the
 * same seven texts from the scan and the record alone, adds a fallback reason, writes the files
 * and leaves the record as it was.
 */
#include "intake/project_analysis.h"

#include <array>
#include <string>

#include "base/text.h"
#include "intake/adoption_defaults.h"
#include "intake/detail/adopted_folder.h"
#include "intake/detail/crlf_lines.h"
#include "intake/detail/readme.h"
#include "providers/route_resolution.h"
#include "providers/stage_provider_run.h"
#include "workspace/cfg_format.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/provider_registry.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::intake {

using namespace workspace;
using detail::CrLfLines;

namespace {

constexpr const char kCrLf[] = "\r\n";
// Counted by FirstCharacters in UTF-8 characters, not bytes, so the excerpt is never cut between a
// lead byte and the continuation bytes after it.
constexpr std::size_t kReadmeExcerptCharacters = 6000;

// The seven texts of an analysis, in file order.
struct Analysis {
    std::string purpose;
    std::string currentState;
    std::string missing;
    std::string goal;
    std::string subGoals;
    std::string boardType;
    std::string stageDefaults;
};

// The first `count` characters of UTF-8 text; a byte that starts no valid
// sequence counts as one character.
std::string FirstCharacters(std::string_view text, std::size_t count) {
    // Continuation bytes (10xxxxxx) after the first byte are skipped, so the cut always lands on a
    // byte that starts a character. For "héllo" and count 2: 'h' makes 1, the lead byte of é makes
    // 2, its continuation byte is skipped, and at 'l' the count already equals 2, so the first
    // three bytes, "hé", come back. A count of zero gives an empty string, and text with fewer
    // characters than the count comes back whole.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80 && i > 0) continue;
        if (characters == count) return std::string(text.substr(0, i));
        ++characters;
    }
    return std::string(text);
}

// A reply or README of nothing but white space says nothing either.
bool SaysNothing(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Reads the key from the scan's key=value text and unescapes it; a missing key and a blank value
// both give `defaultValue`.
std::string ScanValue(std::string_view scanText, std::string_view key, std::string_view defaultValue) {
    const std::string value = UnescapeFieldText(GetCfgValue(scanText, key, ""));
    return IsBlank(value) ? std::string(defaultValue) : value;
}

// The blocks nobody filled, from the scan and the adoption defaults.
void FillDefaults(Analysis& a, std::string_view projectName, const std::string& language, const std::string& build) {
    // The goal is built from purpose and missing pieces, so callers settle those two before
    // calling this.
    if (IsBlank(a.goal)) a.goal = BuildAdoptionGoalText(projectName, language, build, a.purpose, a.missing);
    if (IsBlank(a.subGoals)) a.subGoals = BuildDefaultSubGoalList(projectName, a.missing);
    if (IsBlank(a.boardType)) a.boardType = GetBoardPresetDescription(language);
    if (IsBlank(a.stageDefaults)) a.stageDefaults = BuildDefaultStageRoutes(language, build);
    // Runs on every value, the model's own suggestion included, so whatever reaches the files has
    // gone through ResolveStageRoutes for this language and build.
    a.stageDefaults = ResolveStageRoutes(a.stageDefaults, language, build);
}

std::string AnalysisCfgText(const Analysis& a, std::string_view usedProvider, std::string_view language,
                            std::string_view type, std::string_view build) {
    // Provider and language go in raw, type and build escaped, and the seven texts as named blocks
    // under the same names the prompt asks the model to return.
    return CfgTextBuilder()
        .Section("AgentProjectAnalysis")
        .Raw("UsedProvider", usedProvider)
        .Raw("DetectedTargetLanguage", language)
        .Escaped("DetectedProjectType", type)
        .Escaped("DetectedBuildSystem", build)
        .Block("ProjectPurpose", a.purpose)
        .Block("CurrentState", a.currentState)
        .Block("LikelyMissingPieces", a.missing)
        .Block("SuggestedGoal", a.goal)
        .Block("SuggestedSubGoals", a.subGoals)
        .Block("SuggestedBoardType", a.boardType)
        .Block("SuggestedStageDefaults", a.stageDefaults)
        .Text(false);
}

std::string AnalysisMarkdown(const Analysis& a, std::string_view sourceLine) {
    // Title, blank line, the source line, blank line; then six sections, each its heading, the
    // text with CR LF line ends and a blank line; the stage defaults come last with no blank line
    // after them.
    std::string md = std::string("# Agent Project Analysis") + kCrLf + kCrLf + std::string(sourceLine) + kCrLf + kCrLf;
    const std::array<std::pair<const char*, const std::string*>, 6> sections{{
        {"## Purpose", &a.purpose},
        {"## Current State", &a.currentState},
        {"## Likely Missing Pieces", &a.missing},
        {"## Suggested Goal", &a.goal},
        {"## Suggested SubGoals", &a.subGoals},
        {"## Suggested Board Type", &a.boardType},
    }};
    for (const auto& [heading, text] : sections) md += heading + std::string(kCrLf) + CrLfLines(*text) + kCrLf + kCrLf;
    return md + "## Suggested Stage Defaults" + kCrLf + CrLfLines(a.stageDefaults);
}

bool WriteAnalysisFiles(const std::string& folder, const std::string& cfg, const std::string& md,
                        std::string& message) {
    // The Markdown file is tried only once the cfg file is written; on either failure `message`
    // holds what WriteTextFileOrSay set.
    return WriteTextFileOrSay(GetAgentAnalysisCfgPathFor(folder), cfg, message) &&
           WriteTextFileOrSay(GetAgentAnalysisMdPathFor(folder), md, message);
}

}  // namespace

std::string BuildProjectAnalysisPrompt(std::string_view folder, std::string_view scanText, std::string_view userGoal) {
    std::string readme;
    detail::ReadReadmeText(folder, readme);
    // The reply format's key and block names are exactly those RunAgentProjectAnalysis reads back
    // with GetCfgValue and ReadCfgBlock, so a change here must be matched there.
    std::string prompt = base::JoinLines({
        "You are analyzing an existing software project for Mardotel adoption.",
        "Do not execute anything. Analyze only.",
        "The real project root is: " + std::string(folder),
        "Mardotel will store orchestration data in a sidecar folder and continue the existing project.",
        "Rules:",
        "- Separate what is directly observed from what is only inferred.",
        "- Be conservative. If an important detail is unknown, say so instead of guessing.",
        "- Preserve existing working behavior by default; do not assume a rewrite is desirable.",
        "- Suggested subgoals must be actionable and ordered.",
        "- Suggested stage defaults must only use valid Mardotel route values.",
        "- DetectedTargetLanguage must be a short canonical label such as PowerBASIC, Python, TypeScript, "
        "JavaScript, C#, C++, Rust, Go, Java, PHP, or Unknown.",
        "- Valid values for Definition, Elaboration, Execution, Testing, and Completion are Auto (Local First) or "
        "explicit provider names.",
        "- Valid values for ExpertBoard, Discussion, and Review are Auto (Local First), Use Board Default, or "
        "explicit provider names.",
        "- Transcribe must be OPENAI unless there is a very specific reason to recommend something else.",
        "",
        "Return ONLY this format:",
        "DetectedTargetLanguage=...",
        "DetectedProjectType=...",
        "DetectedBuildSystem=...",
        "<<ProjectPurpose", "...", ">>",
        "<<CurrentState", "...", ">>",
        "<<LikelyMissingPieces", "...", ">>",
        "<<SuggestedGoal", "...", ">>",
        "<<SuggestedSubGoals", "- ...", ">>",
        "<<SuggestedBoardType", "...", ">>",
        "<<SuggestedStageDefaults",
        "Definition=...", "Elaboration=...", "ExpertBoard=...", "Discussion=...", "Execution=...", "Testing=...",
        "Review=...", "Completion=...", "Transcribe=...",
        ">>",
        "",
        "Local scan result:",
    });
    prompt += kCrLf;
    prompt += scanText;
    prompt += kCrLf;
    // Whatever ReadReadmeText left is judged here: empty or white space is reported as none;
    // otherwise only its first 6000 characters are sent.
    if (SaysNothing(readme)) {
        prompt += std::string(kCrLf) + "README excerpt: none detected." + kCrLf;
    } else {
        prompt += std::string(kCrLf) + "README excerpt:" + kCrLf + FirstCharacters(readme, kReadmeExcerptCharacters) +
                  kCrLf;
    }
    // A blank goal adds nothing; a given one is trimmed.
    if (!IsBlank(userGoal))
        prompt += std::string(kCrLf) + "User goal / quick-start prompt:" + kCrLf + Trim(userGoal) + kCrLf;
    // The name is the folder's last path part after trailing backslashes are trimmed; no line end
    // follows it.
    prompt += std::string(kCrLf) + "Project name: " + GetFileNamePart(TrimTrailingBackslashes(folder));
    return prompt;
}

// Checks run in order and the first match wins: JAVASCRIPT contains JAVA and must be tested before
// it, and Go and Node need the whole text to match, so a text merely containing GO does not count.
// For example " golang " uppercases to GOLANG and gives "Go"; "Kotlin" matches nothing and gives
// the fallback, or "Kotlin" itself when the fallback is blank.
std::string ResolveLanguageLabel(std::string_view reported, std::string_view fallback) {
    const std::string t = UpperAscii(Trim(reported));
    const auto has = [&t](std::string_view part) { return t.find(part) != std::string::npos; };
    if (has("POWERBASIC")) return "PowerBASIC";
    if (has("PYTHON")) return "Python";
    if (has("TYPESCRIPT")) return "TypeScript";
    if (has("JAVASCRIPT") || t == "NODE") return "JavaScript";
    if (has("C#") || has("CSHARP")) return "C#";
    if (has("C++") || has("CPP")) return "C++";
    if (has("RUST")) return "Rust";
    if (t == "GO" || has("GOLANG")) return "Go";
    if (has("JAVA")) return "Java";
    if (has("PHP")) return "PHP";
    // The no-match case returns the reported text untrimmed.
    return IsBlank(fallback) ? std::string(reported) : std::string(fallback);
}

bool RunAgentProjectAnalysis(std::string_view folderPath, std::string& message, std::string_view userGoal) {
    message.clear();
    const std::string folder = detail::NormalizeAdoptedFolder(folderPath);
    // The scan file must exist and hold something; without it the provider is never run.
    const std::string scanText = ReadTextFile(GetLocalScanCfgPathFor(folder));
    if (IsBlank(scanText)) {
        message = "Run the local scan first.";
        return false;
    }

    const std::string prompt = BuildProjectAnalysisPrompt(folder, scanText, userGoal);
    std::string reply, error;
    providers::RouteResolution route;
    // `route` is read on both paths below: its resolved provider key is written as UsedProvider.
    const int code = providers::RunStageProvider(GetStageKeyDefinition(), "", folder, prompt, reply, error, route);

    ProjectRecord& r = ActiveProject();
    const std::string name = GetFileNamePart(folder);
    Analysis a;
    // Only an exit code of zero with a reply that is not just white space counts as an answer; a
    // failed or empty run falls through to the scan-only fallback.
    if (code == 0 && !SaysNothing(reply)) {
        a.purpose = ReadCfgBlock(reply, "ProjectPurpose");
        a.currentState = ReadCfgBlock(reply, "CurrentState");
        a.missing = ReadCfgBlock(reply, "LikelyMissingPieces");
        a.goal = ReadCfgBlock(reply, "SuggestedGoal");
        a.subGoals = ReadCfgBlock(reply, "SuggestedSubGoals");
        a.boardType = ReadCfgBlock(reply, "SuggestedBoardType");
        a.stageDefaults = ReadCfgBlock(reply, "SuggestedStageDefaults");

        // Kept in the record's widths, as the file reports the record's values.
        const std::string reportedLanguage = GetCfgValue(reply, "DetectedTargetLanguage", "");
        const std::string reportedType = GetCfgValue(reply, "DetectedProjectType", "");
        const std::string reportedBuild = GetCfgValue(reply, "DetectedBuildSystem", "");
        // A blank reported language keeps the record's; otherwise the label is normalized, with
        // the record's language as the fallback for labels no rule knows.
        const FixedText<64> language(IsBlank(reportedLanguage) ? r.TargetLanguage.str()
                                                               : ResolveLanguageLabel(reportedLanguage, r.TargetLanguage));
        const FixedText<128> type(IsBlank(reportedType) ? r.DetectedProjectType.str() : reportedType);
        const FixedText<128> build(IsBlank(reportedBuild) ? r.DetectedBuildSystem.str() : reportedBuild);

        // Blocks the model left blank come from the scan, then from fixed texts when the scan
        // lacks them too.
        if (IsBlank(a.purpose)) a.purpose = ScanValue(scanText, "ProjectPurpose", "Continue the existing project.");
        if (IsBlank(a.currentState)) a.currentState = ScanValue(scanText, "AnalysisSummary", "Filesystem scan completed.");
        if (IsBlank(a.missing)) a.missing = ScanValue(scanText, "MissingSummary", "No obvious gaps recorded.");
        FillDefaults(a, name, language.str(), build.str());

        const std::string provider = route.ResolvedProviderKey;
        // Files first, record after: a failed write returns false with the record untouched.
        if (!WriteAnalysisFiles(folder, AnalysisCfgText(a, provider, language, type, build),
                                AnalysisMarkdown(a, "Resolved provider: " + provider), message))
            return false;
        r.TargetLanguage = language;
        r.DetectedProjectType = type;
        r.DetectedBuildSystem = build;
        // The record keeps one-line forms of the two multi-line blocks.
        r.AnalysisSummary = FlattenToSingleLine(a.currentState);
        r.MissingSummary = FlattenToSingleLine(a.missing);
        r.AnalysisStamp = GetTimestamp();
        message = "Agent project analysis completed.";
        return true;
    }

    // The record is never written on this path; the files carry its current language, type and
    // build instead. For a folder /work/tool whose scan has no ProjectPurpose, the purpose reads
    // "tool should be continued."
    a.purpose = ScanValue(scanText, "ProjectPurpose", name + " should be continued.");
    a.missing = ScanValue(scanText, "MissingSummary", "No obvious gaps recorded.");
    // The defaults, never a suggestion: nothing came back to suggest them.
    a.stageDefaults = BuildDefaultStageRoutes(r.TargetLanguage, r.DetectedBuildSystem);
    // Stage defaults are already set here, so FillDefaults only resolves them; it still fills
    // goal, sub-goals and board type.
    FillDefaults(a, name, r.TargetLanguage, r.DetectedBuildSystem);
    a.currentState = ScanValue(scanText, "AnalysisSummary", "Filesystem scan completed.");
    // The provider's own error, when there is one, becomes the reason; LOCAL_FALLBACK names the
    // provider when no route was resolved at all.
    const std::string reason = IsBlank(error) ? "Agent analysis provider returned no usable response." : error;
    const std::string provider = IsBlank(route.ResolvedProviderKey) ? "LOCAL_FALLBACK" : route.ResolvedProviderKey;
    // FallbackReason is appended as one extra escaped line after the section text.
    const std::string cfg = AnalysisCfgText(a, provider, r.TargetLanguage, r.DetectedProjectType, r.DetectedBuildSystem) +
                            kCrLf + CfgLine("FallbackReason", EscapeFieldText(reason));
    if (!WriteAnalysisFiles(folder, cfg, AnalysisMarkdown(a, "Fallback generated from the deterministic local scan."),
                            message))
        return false;
    message = "Agent analysis fallback created from the local scan.";
    return true;
}

}  // namespace mardotel::intake
