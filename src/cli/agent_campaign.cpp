/*
 * Runs an agent campaign described by an INI-like file: a [Campaign] section with defaults and one
 * [Job:<id>] section per job. Every job is first written as a provider queue job in a fresh run
 * folder. Its job file and check line go into phase one, or into phase two when the job has a
 * DependsOn key. Each phase then runs through the provider queue and is verified job by job from
 * the queue's meta and result files and the job's evidence path. Phase two runs only when phase
 * one passed or had no jobs. The verification blocks and a final verdict replace the last campaign
 * report in the logs folder.
 */
#include "cli/agent_campaign.h"

#include <algorithm>

#include "cli/cli_reports.h"
#include "cli/route_report.h"
#include "cli/terminal_progress.h"
#include "providers/provider_queue.h"
#include "workspace/app_folders.h"
#include "workspace/cfg_format.h"
#include "workspace/path_util.h"
#include "workspace/run_context.h"
#include "workspace/run_limits.h"
#include "workspace/runs_in_flight.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

namespace ws = mardotel::workspace;

constexpr const char kCrLf[] = "\r\n";
constexpr int kCampaignDefaultTimeout = 900;
constexpr int kMostCampaignWorkers = 4;

// The lines of a text split at LF, each without its CR.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Looping while start <= size yields a final empty line after a trailing LF, and one empty
    // line for empty text: "a" LF "b" LF gives "a", "b" and "".
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(ws::RemoveLineBreaks(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

// The trimmed line when it is a section header ("[...]"), else empty.
std::string HeaderOf(const std::string& line) {
    const std::string t = ws::Trim(line);
    // Two characters are enough, so "[]" counts as a header and ends a section.
    return t.size() >= 2 && t.front() == '[' && t.back() == ']' ? t : std::string();
}

// The entries are separated by semicolons and each one is trimmed; empty entries are dropped, so
// "a; ;b;" gives a and b.
std::vector<std::string> SplitEntries(std::string_view list) {
    std::vector<std::string> entries;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string_view::npos) end = list.size();
        const std::string entry = ws::Trim(ws::RemoveLineBreaks(list.substr(start, end - start)));
        if (!entry.empty()) entries.push_back(entry);
        start = end + 1;
    }
    return entries;
}

// A declared or evidence path with "." and ".." folded; a folder entry keeps
// no trailing '/'.
std::string FoldedPath(std::string_view path) { return ws::TrimTrailingBackslashes(ws::GetFullPath(path)); }

// The block of one job, each line ended by CR LF, the last one empty.
std::string VerificationBlock(const std::string& jobFile, const std::string& evidencePath,
                              const std::string& decision, size_t resultBytes, size_t errorBytes, bool exists,
                              bool declared, bool passed) {
    std::string t;
    auto line = [&t](const std::string& text) { t += text + kCrLf; };
    line(ws::CfgLine("JobCfg", jobFile));
    line(ws::CfgLine("MetaPath", providers::GetQueueJobMetaPath(jobFile)));
    line(ws::CfgLine("ResultPath", providers::GetQueueJobResultPath(jobFile)));
    line(ws::CfgLine("ErrorPath", providers::GetQueueJobErrorPath(jobFile)));
    line(ws::CfgLine("EvidencePath", evidencePath));
    line(ws::CfgLine("FinalDecision", decision));
    line(ws::CfgLine("ResultBytes", static_cast<long long>(resultBytes)));
    line(ws::CfgLine("ErrorBytes", static_cast<long long>(errorBytes)));
    line(ws::CfgLine("EvidenceExists", ws::YesNoText(exists)));
    line(ws::CfgLine("EvidenceDeclared", ws::YesNoText(declared)));
    line(ws::CfgLine("JobVerdict", passed ? "PASSED" : "FAILED"));
    line("");
    return t;
}

}  // namespace

std::string GetCampaignReportPath() { return ws::GetLogsFolder() + "/Mardotel-AgentCampaign-last.txt"; }

std::string ReadIniSection(std::string_view text, std::string_view sectionName) {
    // Names match case-insensitively because both sides are uppercased, brackets included. Only
    // the first section with the name is read, because the next header ends it.
    const std::string wanted = "[" + ws::UpperAscii(ws::Trim(sectionName)) + "]";
    std::string section;
    bool inside = false;
    for (const std::string& line : SplitLines(text)) {
        const std::string header = HeaderOf(line);
        if (!header.empty()) {
            if (inside) break;
            inside = ws::UpperAscii(header) == wanted;
            continue;
        }
        // Blank lines before the first content line are skipped; later blank lines, trailing ones
        // included, are kept and joined with CR LF.
        if (!inside || (section.empty() && ws::IsBlank(line))) continue;
        if (!section.empty()) section += kCrLf;
        section += line;
    }
    return section;
}

std::vector<std::string> ListCampaignJobIds(std::string_view text) {
    std::vector<std::string> ids;
    for (const std::string& line : SplitLines(text)) {
        const std::string header = HeaderOf(line);
        // The prefix is matched case-insensitively. The id is the rest of the trimmed header
        // without its closing bracket and is not trimmed, so "[Job: x]" gives " x", which
        // ReadIniSection still finds. A repeated id is listed once per header.
        if (header.size() < 6 || ws::UpperAscii(header.substr(0, 5)) != "[JOB:") continue;
        const std::string id = header.substr(5, header.size() - 6);
        if (!ws::IsBlank(id)) ids.push_back(id);
    }
    return ids;
}

std::string ResolveCampaignPath(std::string_view baseFolder, std::string_view path) {
    const std::string p = ws::Trim(path);
    // An empty path, an absolute path (leading '/') or a blank base comes back trimmed and
    // otherwise unchanged. Otherwise base "/w" and "out/a.txt" give "/w/out/a.txt". The path is
    // appended as it is, so a folder entry keeps the trailing '/' that IsPathInDeclaredList relies
    // on.
    if (p.empty() || p.front() == '/' || ws::IsBlank(baseFolder)) return p;
    return ws::TrimTrailingBackslashes(ws::Trim(baseFolder)) + "/" + p;
}

std::string ResolveDeclaredPaths(std::string_view baseFolder, std::string_view declaredPaths) {
    std::string joined;
    for (const std::string& entry : SplitEntries(declaredPaths)) {
        if (!joined.empty()) joined += ";";
        joined += ResolveCampaignPath(baseFolder, entry);
    }
    return joined;
}

bool IsPathInDeclaredList(std::string_view path, std::string_view declaredPaths) {
    if (ws::IsBlank(path)) return false;
    const std::string p = FoldedPath(ws::Trim(path));
    for (const std::string& entry : SplitEntries(declaredPaths)) {
        const std::string e = FoldedPath(entry);
        // An entry without a trailing '/' names one file and needs an exact match after folding;
        // an entry ending in '/' names a folder and matches only paths strictly below it.
        if (entry.back() != '/') {
            if (p == e) return true;
        } else if (p.starts_with(e == "/" ? e : e + "/") && p != e) {
            return true;
        }
    }
    return false;
}

bool WriteCampaignJob(const std::string& runFolder, int sequence, const std::string& jobId,
                      const std::string& campaignText, const std::string& campaignFolder,
                      const std::string& provider, const std::string& workFolder, std::string& phaseJobs,
                      std::string& phaseChecks, std::string& message) {
    const std::string section = ReadIniSection(campaignText, "Job:" + jobId);
    if (ws::IsBlank(ws::RemoveLineBreaks(section))) {
        message = "Missing job section: " + jobId;
        return false;
    }
    const ws::CfgLines keys(section);
    // The prompt is resolved against the campaign file's folder, while the evidence path and the
    // declared write paths are resolved against the work folder.
    const std::string prompt = ResolveCampaignPath(campaignFolder, keys.Get("PromptPath", ""));
    const std::string evidence = ResolveCampaignPath(workFolder, keys.Get("EvidencePath", ""));
    const std::string declared = ResolveDeclaredPaths(workFolder, keys.Get("DeclaredWritePaths", ""));
    if (!ws::FileExists(prompt)) {
        message = "Prompt file not found: " + prompt;
        return false;
    }
    if (ws::IsBlank(evidence)) {
        message = "Missing evidence path for job: " + jobId;
        return false;
    }
    ws::EnsureParentFolder(evidence);
    std::string jobFile;
    if (!providers::WriteProviderQueueJob(runFolder, sequence, sequence, jobId, "EXECUTION", provider, workFolder,
                                          ws::ReadTextFile(prompt), declared, jobFile)) {
        message = "Could not write provider job: " + jobId;
        return false;
    }
    // Each job adds its job file to the phase's job list. It also adds a "job|evidence|declared"
    // line, which VerifyCampaignPhase splits at the first two '|'.
    phaseJobs += jobFile + kCrLf;
    phaseChecks += jobFile + "|" + evidence + "|" + declared + kCrLf;
    return true;
}

bool VerifyCampaignJob(const std::string& jobFile, const std::string& evidencePath,
                       const std::string& declaredPaths, std::string& report) {
    const std::string decision =
        ws::GetCfgValue(ws::ReadTextFile(providers::GetQueueJobMetaPath(jobFile)), "FinalDecision", "");
    const std::string result = ws::ReadTextFile(providers::GetQueueJobResultPath(jobFile));
    const std::string error = ws::ReadTextFile(providers::GetQueueJobErrorPath(jobFile));
    const bool exists = ws::FileExists(evidencePath);
    const bool declared = IsPathInDeclaredList(evidencePath, declaredPaths);
    // A job passes only with the exact decision SUCCESS in its meta file, a result that is not
    // blank, an existing evidence file and an evidence path inside the declared list. Its block is
    // added to the report either way.
    const bool passed = decision == "SUCCESS" && !ws::IsBlank(ws::RemoveLineBreaks(result)) && exists && declared;
    report += VerificationBlock(jobFile, evidencePath, decision, result.size(), error.size(), exists, declared, passed);
    return passed;
}

bool VerifyCampaignPhase(std::string_view checkLines, std::string& report) {
    bool passed = true;
    for (const std::string& raw : SplitLines(checkLines)) {
        const std::string line = ws::Trim(raw);
        if (line.empty()) continue;
        const size_t first = line.find('|');
        const size_t second = first == std::string::npos ? first : line.find('|', first + 1);
        // A line with fewer than two '|' fails the phase without adding a report block; the loop
        // goes on, so every other job is still verified and reported.
        if (second == std::string::npos) {
            passed = false;
            continue;
        }
        if (!VerifyCampaignJob(line.substr(0, first), line.substr(first + 1, second - first - 1),
                               line.substr(second + 1), report))
            passed = false;
    }
    return passed;
}

bool RunAgentCampaign(const std::string& campaignFile, std::string_view provider, std::string_view workFolder,
                      long long timeoutSeconds, long long workerCount, std::string& message) {
    message.clear();
    if (!ws::FileExists(campaignFile)) {
        message = "Campaign file not found: " + campaignFile;
        return false;
    }
    const std::string text = ws::ReadTextFile(campaignFile);
    const std::string campaignFolder = ws::GetParentFolder(campaignFile);
    const ws::CfgLines campaign(ReadIniSection(text, "Campaign"));

    const std::string key =
        ws::UpperAscii(ws::Trim(ws::IsBlank(provider) ? campaign.Get("Provider", "LMSTUDIO") : std::string(provider)));
    const std::string work =
        ws::Trim(ws::IsBlank(workFolder) ? campaign.Get("WorkDir", ws::GetAppFolder()) : std::string(workFolder));
    if (!ws::FolderExists(work)) {
        message = "WorkDir does not exist: " + work;
        return false;
    }
    // A positive argument wins over the file's TimeoutSeconds, whose leading number is then
    // clamped with 900 as the default.
    const long long asked =
        timeoutSeconds > 0 ? timeoutSeconds : ws::LeadingNumber(campaign.Get("TimeoutSeconds", "900"));
    const int timeout = ws::ClampTimeoutSeconds(asked, kCampaignDefaultTimeout);
    // The worker count comes only from the argument: one when the argument is not positive, and at
    // most four.
    const int workers = static_cast<int>(std::min<long long>(workerCount > 0 ? workerCount : 1, kMostCampaignWorkers));
    // Every job file below gets this time-out, and the queue's limit follows it.
    ws::Overrides().ProviderTimeoutSeconds = timeout;

    // The run folder is <KEY>_CAMPAIGN/<compact run id> below the provider runs folder; an empty
    // result means it could not be created.
    const std::string runFolder =
        ws::CreateFreshFolder(ws::GetProviderRunsFolder() + "/" + key + "_CAMPAIGN/" + BuildCompactRunId());
    if (runFolder.empty()) {
        message = "Could not create the campaign run folder below " + ws::GetProviderRunsFolder();
        return false;
    }
    // This object is held until the function returns, on every return path below.
    const ws::RunInFlight inFlight(runFolder);

    std::string jobs[2], checks[2];
    int counts[2] = {0, 0};
    int sequence = 0;
    // Every job is written before any job runs, and the sequence counts across both phases in file
    // order. The first job that cannot be written ends the campaign with no report, leaving the
    // job files already written in the run folder.
    for (const std::string& id : ListCampaignJobIds(text)) {
        ++sequence;
        const ws::CfgLines section(ReadIniSection(text, "Job:" + id));
        // Any non-blank DependsOn puts a job in phase two; its value is not read otherwise.
        const int phase = ws::IsBlank(section.Get("DependsOn", "")) ? 0 : 1;
        if (!WriteCampaignJob(runFolder, sequence, id, text, campaignFolder, key, work, jobs[phase], checks[phase],
                              message))
            return false;
        ++counts[phase];
    }

    std::string report;
    auto line = [&report](const std::string& t) { report += t + kCrLf; };
    line("Mardotel native agent campaign");
    line(ws::CfgLine("Generated", ws::GetTimestamp()));
    line(ws::CfgLine("CampaignFile", campaignFile));
    line(ws::CfgLine("Title", campaign.Get("Title", "")));
    line(ws::CfgLine("Provider", key));
    line(ws::CfgLine("WorkDir", work));
    line(ws::CfgLine("RunDir", runFolder));
    line(ws::CfgLine("WorkerCount", static_cast<long long>(workers)));
    line(ws::CfgLine("TimeoutSeconds", static_cast<long long>(timeout)));
    line("");

    bool passed = true;
    const char* const kStatusKeys[2] = {"PhaseOneStatus", "PhaseTwoStatus"};
    // The loop stops once a phase fails, so phase two never runs after a failed phase one. A phase
    // with no jobs is skipped without changing the verdict, so a campaign with no jobs at all is
    // PASSED.
    for (int phase = 0; phase < 2 && passed; ++phase) {
        if (counts[phase] == 0) continue;
        // The dependent jobs run one after the other, in file order.
        const int phaseWorkers = phase == 0 ? workers : 1;
        WorkProgress progress(std::string("Agent campaign ") + (phase == 0 ? "phase one: " : "phase two: ") +
                              std::to_string(counts[phase]) + " jobs, " +
                              std::to_string(phaseWorkers) + (phaseWorkers == 1 ? " worker" : " workers"));
        std::string status;
        providers::RunProviderQueue(jobs[phase], phaseWorkers, status);
        line(ws::CfgLine(kStatusKeys[phase], ws::EscapeFieldText(status)));
        passed = VerifyCampaignPhase(checks[phase], report);
        progress.Finish(passed);
    }
    report += ws::CfgLine("Verdict", passed ? "PASSED" : "FAILED");

    const std::string reportPath = GetCampaignReportPath();
    // The report is written even when a phase failed; only a failed write turns a passing campaign
    // into a false return with its own message.
    if (!ReplaceReportFile(reportPath, report)) {
        message = "Could not write report: " + reportPath;
        return false;
    }
    message = std::string(passed ? "Agent campaign passed." : "Agent campaign failed.") + kCrLf + "ReportPath=" +
              reportPath;
    return passed;
}

}  // namespace mardotel::cli
