/*
 * Pulls diagnostic texts from the app log, the autopilot mirror, board gate records, verdict
 * artifacts and provider records, and formats them for display. FindLastLinesIn does the
 * searching: it lowers each needle, groups needles by their first non-letter byte and walks each
 * such byte backwards through the text once. Several lookups therefore share one pass over a log
 * that ReadLog reads whole. GetLineFieldValue splits a found line into key=value fields separated
 * by " | ", and the Describe functions turn those fields into short summaries. BuildDiagnostics
 * reads the app log once and assembles every text into one DiagnosticsTexts.
 */
#include "gui/windows/logs_diagnostics.h"

#include <cstdint>
#include <cstring>

#include "base/text.h"
#include "boards/board_paths.h"
#include "boards/board_records.h"
#include "boards/board_state.h"
#include "cycle/records/board_gate_files.h"
#include "cycle/steps/autopilot_run_files.h"
#include "cycle/steps/completion_stage.h"
#include "gui/windows/action_cycle_window.h"
#include "platform/fs.h"
#include "workspace/app_folders.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/provider_record.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::gui {

namespace ws = mardotel::workspace;
using base::IsBlank;
using base::LowerAsciiChar;

namespace {

// Needles looked up in the autopilot report mirror; matching ignores letter case.
constexpr const char* kCrLf = "\r\n";
constexpr const char* kFinalDecisionNeedle = "Final Decision:";
constexpr const char* kCurrentCycleNeedle = "Current Cycle:";

// Compares lowered.size() bytes of text, lowering only the text side; the needle must already be
// lower case and text must hold at least that many bytes, which callers check.
bool SameIgnoringCase(const char* text, std::string_view lowered) {
    for (std::size_t i = 0; i < lowered.size(); ++i)
        if (LowerAsciiChar(text[i]) != lowered[i]) return false;
    return true;
}

// The whole line around byte `at`. Lines end as the program reads text: at
// a CR (a LF right after it belongs to the break); a lone LF stays inside.
std::string LineAround(std::string_view text, std::size_t at) {
    // Example: in "x\r\nKey=1\r\ny" with at 3, the last CR before it is at 1, the LF at 2 is
    // skipped, and the next CR is at 8, giving "Key=1". When at is the LF itself, that LF is not
    // skipped and the line starts with it.
    std::size_t from = at == 0 ? std::string_view::npos : text.find_last_of('\r', at - 1);
    if (from == std::string_view::npos) {
        from = 0;
    } else {
        ++from;
        if (from < text.size() && text[from] == '\n' && from < at) ++from;
    }
    std::size_t end = text.find('\r', at);
    if (end == std::string_view::npos) end = text.size();
    return std::string(text.substr(from, end - from));
}

// Where the last match of `lowered` lies, or npos; a plain backward scan,
// for needles without a byte that case leaves alone.
std::size_t FindLastPlain(std::string_view text, std::string_view lowered) {
    // An empty needle matches at 0 and one longer than the text never matches. The loop tries
    // starts from the text size minus the needle length down to 0; with 10 bytes and a 4-byte
    // needle that is 6, 5, and so on down to 0.
    if (lowered.empty() || lowered.size() > text.size()) return lowered.empty() ? 0 : std::string_view::npos;
    for (std::size_t i = text.size() - lowered.size() + 1; i-- > 0;)
        if (SameIgnoringCase(text.data() + i, lowered)) return i;
    return std::string_view::npos;
}

// Every needle with an anchor (its first byte that is no ASCII letter, so
// case cannot change it) is found from the anchor's occurrences: memrchr
// skips the bytes between them, which keeps a pass over a large log close to
// the cost of reading it.
struct Needle {
    std::string lowered;
    // Index of the first byte in lowered that is not an ASCII letter; npos when every byte is a
    // letter or the needle is empty, which sends the needle to FindLastPlain.
    std::size_t anchor = std::string::npos;
    bool found = false;
    // Start of the last match, meaningful only when found is set.
    std::size_t at = std::string::npos;
};

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The three bytes before position `p`, lowered, as one number.
std::uint32_t LoweredKey(const char* p) {
    // Callers pass a position of at least 3. For "final decision:", anchored at its space at index
    // 5, the key packs "n", "a" and "l".
    return static_cast<std::uint32_t>(static_cast<unsigned char>(LowerAsciiChar(p[-3]))) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(LowerAsciiChar(p[-2]))) << 8 |
           static_cast<unsigned char>(LowerAsciiChar(p[-1]));
}

void ScanForAnchor(std::string_view text, char anchor, std::vector<Needle*>& needles) {
    // Most occurrences of the anchor belong to no needle: the three bytes
    // before it turn them away before any needle is compared.
    std::vector<std::uint32_t> keys;
    // A needle whose anchor has fewer than three bytes before it has no key, so it turns the
    // filter off for the whole group.
    bool anyKey = true;
    for (const Needle* n : needles) {
        if (n->anchor < 3) anyKey = false;
        else keys.push_back(LoweredKey(n->lowered.data() + n->anchor));
    }
    // The scan ends once each needle is found or no anchor byte is left.
    std::size_t remaining = needles.size();
    std::size_t end = text.size();
    while (remaining > 0 && end > 0) {
        // memrchr finds the last anchor byte in [0, end); moving end to that hit makes the next
        // call look only before it, so hits arrive from the end of the text backwards.
        const void* hit = ::memrchr(text.data(), anchor, end);
        if (hit == nullptr) break;
        const std::size_t p = static_cast<const char*>(hit) - text.data();
        end = p;
        // Hits in the first three bytes cannot form a key and go straight to the comparisons.
        if (anyKey && p >= 3) {
            const std::uint32_t key = LoweredKey(text.data() + p);
            bool known = false;
            for (std::uint32_t k : keys) known = known || k == key;
            if (!known) continue;
        }
        // A needle starts anchor bytes before the hit, so the first hit that matches it is its
        // last occurrence, and later hits skip needles already found. Duplicate needles are each
        // marked at the same hit.
        for (Needle* n : needles) {
            if (n->found || p < n->anchor) continue;
            const std::size_t start = p - n->anchor;
            // The match would run past the end of the text.
            if (start + n->lowered.size() > text.size()) continue;
            if (SameIgnoringCase(text.data() + start, n->lowered)) {
                n->found = true;
                n->at = start;
                --remaining;
            }
        }
    }
}

std::string ValueOrNotRecorded(const std::string& value) { return IsBlank(value) ? "not recorded" : value; }

// An empty path gives an empty text without touching the file system.
std::string ReadWhole(const std::string& path) { return path.empty() ? std::string() : ws::ReadTextFile(path); }

// A log as its bytes, up to a byte 26 (the end of a text file); empty when it
// cannot be read. The line rules are LineAround's, so this sees the lines
// ReadTextFile gives without copying a large log byte by byte.
std::string ReadLog(const std::string& path) {
    std::string bytes;
    // A failed read yields empty text, so every lookup on it finds nothing and the describers fall
    // back to their "not recorded yet" texts.
    if (path.empty() || platform::ReadFileBytes(path, bytes) != platform::ReadResult::Ok) return {};
    if (const void* end = std::memchr(bytes.data(), '\x1a', bytes.size()))
        bytes.resize(static_cast<const char*>(end) - bytes.data());
    return bytes;
}

}  // namespace

// Returns one line per needle, in needle order, and an empty line for a needle that is empty or
// not found. Example: "Stage resolution | stage=EXECUTION", "Final Decision:" and "Current Cycle:"
// all anchor on a space, so they share one scan.
std::vector<std::string> FindLastLinesIn(std::string_view text, const std::vector<std::string>& needles) {
    std::vector<Needle> found(needles.size());
    for (std::size_t i = 0; i < needles.size(); ++i) {
        // The anchor is taken from the lowered needle; lowering leaves non-letters unchanged, so
        // the same byte can be sought in the raw text.
        found[i].lowered = base::LowerAscii(needles[i]);
        for (std::size_t k = 0; k < found[i].lowered.size(); ++k)
            if (!IsAsciiLetter(found[i].lowered[k])) {
                found[i].anchor = k;
                break;
            }
    }
    // Each distinct anchor byte is listed once, so the text is scanned once per byte rather than
    // once per needle.
    std::string anchors;
    for (const Needle& n : found)
        if (n.anchor != std::string::npos && anchors.find(n.lowered[n.anchor]) == std::string::npos)
            anchors += n.lowered[n.anchor];
    for (char anchor : anchors) {
        std::vector<Needle*> group;
        for (Needle& n : found)
            if (n.anchor != std::string::npos && n.lowered[n.anchor] == anchor) group.push_back(&n);
        ScanForAnchor(text, anchor, group);
    }
    std::vector<std::string> lines(needles.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        Needle& n = found[i];
        // Needles made only of letters are searched with the plain backward scan instead.
        if (n.anchor == std::string::npos) {
            n.at = FindLastPlain(text, n.lowered);
            n.found = n.at != std::string::npos;
        }
        // An empty needle matches at 0 but still gives an empty line.
        if (n.found && !n.lowered.empty()) lines[i] = LineAround(text, n.at);
    }
    return lines;
}

std::string FindLastLogLine(const std::string& filePath, const std::string& needle) {
    // An empty needle returns empty text without reading the file.
    if (needle.empty()) return {};
    return FindLastLinesIn(ReadLog(filePath), {needle}).front();
}

// Matches key= without regard to case and returns the value, trimmed, up to the next " | " or the
// line end. Example: in "Stage resolution | stage=EXECUTION | reason=none", the key "Stage" gives
// "EXECUTION".
std::string GetLineFieldValue(std::string_view line, std::string_view key) {
    if (key.empty()) return {};
    // Positions found in the lowered copy index the original line, because ASCII lowering keeps
    // its length.
    const std::string lowered = base::LowerAscii(line);
    const std::string wanted = base::LowerAscii(key) + "=";
    for (std::size_t at = lowered.find(wanted); at != std::string::npos; at = lowered.find(wanted, at + 1)) {
        // A key counts only at the line start or right after " | ", so "stage=" inside a longer
        // name such as "substage=" is passed over and the search goes on.
        if (at != 0 && (at < 3 || line.substr(at - 3, 3) != " | ")) continue;
        const std::size_t from = at + wanted.size();
        const std::size_t end = line.find(" | ", from);
        return ws::Trim(line.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    }
    return {};
}

std::string StageResolutionNeedle(const std::string& stageKey) {
    // Example: the stage key " execution " gives "Stage resolution | stage=EXECUTION".
    return "Stage resolution | stage=" + base::UpperAscii(ws::Trim(stageKey));
}

std::string DescribeProviderRunLine(const std::string& line, std::string& runFolder) {
    // Cleared first, so a caller never keeps a folder from an earlier line.
    runFolder.clear();
    if (line.empty()) return "No provider execution has been recorded yet.";
    runFolder = GetLineFieldValue(line, "runFolder");
    // The summary starts with key, then adds " | name=value" for each of stage, ok, model and
    // transport that is not blank, and puts the endpoint on its own line.
    std::string text = GetLineFieldValue(line, "key");
    for (const char* field : {"stage", "ok", "model", "transport"}) {
        const std::string value = GetLineFieldValue(line, field);
        if (!IsBlank(value)) text += std::string(" | ") + field + "=" + value;
    }
    const std::string endpoint = GetLineFieldValue(line, "endpoint");
    if (!IsBlank(endpoint)) text += kCrLf + endpoint;
    return text;
}

std::string DescribeStageResolutionLine(const std::string& line) {
    if (line.empty()) return "No stage resolution recorded yet.";
    // Missing fields leave their side of the arrow empty; a non-blank reason goes on a second
    // line.
    std::string text = GetLineFieldValue(line, "requested") + " -> " + GetLineFieldValue(line, "RouteSelected");
    const std::string reason = GetLineFieldValue(line, "reason");
    if (!IsBlank(reason)) text += kCrLf + reason;
    return text;
}

std::string GetLatestProviderRunText(std::string& runFolder) {
    // Each of these reads the whole app log for one needle, whereas BuildDiagnostics batches its
    // lookups into one read.
    return DescribeProviderRunLine(FindLastLogLine(ws::GetAppLogPath(), kProviderPromptNeedle), runFolder);
}

std::string GetLatestStageResolutionText(const std::string& stageKey) {
    return DescribeStageResolutionLine(FindLastLogLine(ws::GetAppLogPath(), StageResolutionNeedle(stageKey)));
}

std::string DescribeLatestGate(const std::string& boardStageKey, std::string& gateFilePath) {
    // The path is filled even when no gate loads, so it can still be shown.
    gateFilePath = boards::GetCurrentBoardGateLatestPath(boardStageKey);
    boards::BoardGate gate;
    if (!cycle::LoadLatestBoardGate(boardStageKey, gate)) return "No gate decision recorded yet.";
    // Decision first, then board name and stamp after " | " when present, then the summary on a
    // new line.
    std::string text = gate.Decision.str();
    if (!IsBlank(gate.BoardRef.str())) text += " | " + boards::GetBoardRefDisplayName(gate.BoardRef.str());
    if (!IsBlank(gate.DecisionStamp.str())) text += " | " + gate.DecisionStamp.str();
    if (!IsBlank(gate.Summary.str())) text += kCrLf + gate.Summary.str();
    return text;
}

std::string DescribeCycleVerdict(std::string& verdictPath, std::string& executionResultPath,
                                 std::string& testEvidencePath) {
    // All three paths are cleared and filled only for a loaded project.
    verdictPath.clear();
    executionResultPath.clear();
    testEvidencePath.clear();
    if (!ws::IsProjectLoaded()) return "No active project.";
    verdictPath = ws::GetReviewVerdictMdPath();
    executionResultPath = ws::GetExecutionResultMdPath();
    testEvidencePath = ws::GetTestEvidenceMdPath();
    // Sources in order: the .cfg beside the verdict file (Decision and Summary), then the verdict
    // file's first content line, then the latest Action Cycle board gate; the first one present
    // decides the text.
    const std::string cfg = ReadWhole(MdToCfgPath(verdictPath));
    if (!IsBlank(cfg)) {
        std::string text = ws::Trim(ws::GetCfgValue(cfg, "Decision", ""));
        const std::string summary = ws::Trim(ws::GetCfgValue(cfg, "Summary", ""));
        // The separator is added only when a decision is already there; a cfg with neither value
        // still reports a recorded artifact.
        if (!IsBlank(summary)) text += (IsBlank(text) ? "" : " | ") + summary;
        return IsBlank(text) ? "Cycle verdict artifact recorded." : text;
    }
    if (ws::FileExists(verdictPath)) {
        const std::string first = FirstContentLine(ReadWhole(verdictPath));
        return first.empty() ? "Cycle verdict artifact recorded." : first;
    }
    boards::BoardGate gate;
    if (!cycle::LoadLatestBoardGate(boards::GetStageKeyActionCycle(), gate)) return "No cycle verdict recorded yet.";
    std::string text = std::string("No dedicated cycle verdict file yet.") + kCrLf + "Latest cycle gate: " +
                       gate.Decision.str() + " | " + boards::GetBoardRefDisplayName(gate.BoardRef.str());
    if (!IsBlank(gate.Summary.str())) text += kCrLf + gate.Summary.str();
    return text;
}

std::string BuildCapabilityProbesText() {
    // A provider without a record shows only its name and colon; otherwise the text holds probe
    // status and stamp, plus the probe message on the next line when present.
    const auto probe = [](const char* name, int provider) {
        const ws::ProviderRecord* record = ws::FindProviderRecord(provider);
        std::string text = std::string(name) + ": ";
        if (record == nullptr) return text;
        text += record->CapabilityProbeStatus.str() + " | " + record->LastCapabilityProbeStamp.str();
        if (!IsBlank(record->LastCapabilityProbeMessage.str())) text += kCrLf + record->LastCapabilityProbeMessage.str();
        return text;
    };
    return probe("Tavenrix", ws::kProviderTavenrix) + kCrLf + probe("LM Studio", ws::kProviderLmStudio);
}

namespace {

// The autopilot lines; `mirror` is the report mirror's text.
std::string AutopilotLines(const std::string& mirror) {
    const std::string lock = cycle::GetAutopilotLockPath();
    std::string text = "Autopilot: ";
    // A blank lock path means no project lock path exists; otherwise the lock file's existence
    // alone decides between LOCKED and Unlocked.
    if (IsBlank(lock)) text += "No active project lock path.";
    else text += std::string(ws::FileExists(lock) ? "LOCKED | " : "Unlocked | ") + lock;
    if (!IsBlank(mirror)) {
        // Both mirror lines come from one scan; either may be empty when its needle is absent, and
        // it is still added as an empty line.
        const std::vector<std::string> lines = FindLastLinesIn(mirror, {kFinalDecisionNeedle, kCurrentCycleNeedle});
        text += kCrLf + std::string("Last Autopilot Report: ") + cycle::GetAutopilotMirrorPath();
        text += kCrLf + lines[0];
        text += kCrLf + lines[1];
    }
    const std::string completion = cycle::GetCompletionMirrorPath();
    if (ws::FileExists(completion)) text += kCrLf + std::string("Last Completion Mirror: ") + completion;
    return text;
}

}  // namespace

// The mirror is read like a log, so a byte 26 ends it and a failed read leaves the report lines
// out.
std::string BuildAutopilotStatusText() { return AutopilotLines(ReadLog(cycle::GetAutopilotMirrorPath())); }

std::string MdToCfgPath(const std::string& path) {
    // Blank input gives an empty path, which ReadWhole turns into empty text. A ".md" ending in
    // any case is replaced, so "Review.MD" gives "Review.cfg"; any other name gets ".cfg" added,
    // as in "notes.txt.cfg".
    const std::string trimmed = ws::Trim(path);
    if (trimmed.empty()) return {};
    if (trimmed.size() >= 3 && base::LowerAscii(trimmed.substr(trimmed.size() - 3)) == ".md")
        return trimmed.substr(0, trimmed.size() - 3) + ".cfg";
    return trimmed + ".cfg";
}

std::string FirstContentLine(const std::string& text) {
    std::string found;
    // Each line is trimmed of blanks and tabs and loses one leading "#", so "# Verdict" gives
    // "Verdict" and a bare "#" counts as empty; the callback returns whether the text it kept is
    // non-empty.
    ws::ForEachLine(text, [&found](std::string_view line) {
        std::string trimmed = ws::Trim(base::TrimBlanksAndTabs(line));
        if (!trimmed.empty() && trimmed.front() == '#') trimmed = ws::Trim(trimmed.substr(1));
        found = trimmed;
        return !found.empty();
    });
    return found;
}

std::string GetLoadedExecutionFolder() { return ws::IsProjectLoaded() ? ws::GetExecutionFolder() : std::string(); }
std::string GetLoadedEvidenceFolder() { return ws::IsProjectLoaded() ? ws::GetEvidenceFolder() : std::string(); }

bool IsOpenableRunFolder(const std::string& folder) {
    // Only an existing folder given as an absolute path starting with "/" counts; blanks around it
    // are ignored.
    const std::string trimmed = ws::Trim(folder);
    return !trimmed.empty() && trimmed.front() == '/' && ws::FolderExists(trimmed);
}

DiagnosticsTexts BuildDiagnostics() {
    DiagnosticsTexts t;
    const ws::ProjectRecord& project = ws::ActiveProject();
    t.projectLoaded = ws::IsProjectLoaded();
    if (!t.projectLoaded) {
        t.project = "No active project.";
    } else {
        t.project = project.ProjectName.str() + " | " + project.ProjectFolder.str();
        if (!IsBlank(project.ProjectMode.str())) t.project += kCrLf + std::string("Mode: ") + project.ProjectMode.str();
        if (!IsBlank(project.MardotelDataRoot.str()))
            t.project += kCrLf + std::string("Data Root: ") + project.MardotelDataRoot.str();
    }
    // The log once for the six lookups of this refresh.
    static const char* const kRouteCaptions[] = {"Execution route: ", "Review route: ", "Testing route: ",
                                                 "Completion route: ", "Discussion route: "};
    // routeStages lines up with kRouteCaptions, and lines[1 + i] lines up with routeStages[i],
    // because the provider needle sits first at index 0.
    const std::string routeStages[] = {ws::GetStageKeyExecution(), ws::GetStageKeyReview(), ws::GetStageKeyTesting(),
                                       ws::GetStageKeyCompletion(), ws::GetStageKeyDiscussion()};
    std::vector<std::string> needles = {kProviderPromptNeedle};
    for (const std::string& stage : routeStages) needles.push_back(StageResolutionNeedle(stage));
    const std::vector<std::string> lines = FindLastLinesIn(ReadLog(ws::GetAppLogPath()), needles);

    // The run folder parsed here also opens the trust text.
    t.latestRun = DescribeProviderRunLine(lines[0], t.runFolder);
    std::string goalGatePath, elaborationGatePath, verdictPath, executionPath, evidencePath;
    t.goalGate = DescribeLatestGate(boards::GetStageKeyGoalDefinition(), goalGatePath);
    t.elaborationGate = DescribeLatestGate(boards::GetStageKeyGoalElaboration(), elaborationGatePath);
    t.cycleVerdict = DescribeCycleVerdict(verdictPath, executionPath, evidencePath);

    std::string trust = "Latest provider run: " + ValueOrNotRecorded(t.runFolder) + kCrLf + kCrLf +
                        "Capability Probes:" + kCrLf + BuildCapabilityProbesText() + kCrLf + kCrLf;
    // Five route lines, one per caption, joined by CR LF with none before the first.
    for (int i = 0; i < 5; ++i)
        trust += std::string(i == 0 ? "" : kCrLf) + kRouteCaptions[i] + DescribeStageResolutionLine(lines[1 + i]);
    trust += kCrLf + std::string(kCrLf) + BuildTrustEvidenceText() + kCrLf + kCrLf + BuildAutopilotStatusText();
    // Artifact paths are listed only for a loaded project; the gate paths come from the
    // DescribeLatestGate calls above.
    if (t.projectLoaded) {
        trust += kCrLf + std::string(kCrLf) + "Local scan cfg: " + ws::GetLocalScanCfgPath();
        trust += kCrLf + std::string("Agent analysis cfg: ") + ws::GetAgentAnalysisCfgPath();
        trust += kCrLf + std::string("Agent analysis md: ") + ws::GetAgentAnalysisMdPath();
        trust += kCrLf + std::string("Adoption setup cfg: ") + ws::GetAdoptionSetupCfgPath();
        trust += kCrLf + std::string("Goal gate cfg: ") + goalGatePath;
        trust += kCrLf + std::string("Elaboration gate cfg: ") + elaborationGatePath;
        trust += kCrLf + std::string("Review: ") + verdictPath;
        trust += kCrLf + std::string("Execution: ") + executionPath;
        trust += kCrLf + std::string("Evidence: ") + evidencePath;
    }
    t.trust = trust;
    t.status = t.projectLoaded ? "Diagnostics refreshed for " + project.ProjectName.str() + "."
                               : std::string("No project loaded. App-wide diagnostics remain available.");
    return t;
}

}  // namespace mardotel::gui
