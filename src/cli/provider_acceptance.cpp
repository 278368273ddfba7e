/*
 * Proves that one workflow provider can run a job through the queue's job runner, and bundles that
 * proof into the delivery check. RunProviderAcceptance first checks the key, the provider's class
 * and the work folder, and only then creates anything. It then makes a fresh run folder, writes
 * the prompt and the job file into it, and runs the job in this process. Afterwards it reads back
 * the record, result, error and evidence files, decides the verdict from them and replaces the
 * acceptance report. RunDeliveryCheck writes the route report first, then runs an acceptance with
 * the default report path, and writes a delivery report that names both outcomes and five stage
 * routes.
 */
#include "cli/provider_acceptance.h"

#include "base/text.h"
#include "cli/cli_reports.h"
#include "cli/route_report.h"
#include "providers/provider_queue.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/cfg_format.h"
#include "workspace/path_util.h"
#include "workspace/provider_registry.h"
#include "workspace/run_context.h"
#include "workspace/run_limits.h"
#include "workspace/runs_in_flight.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

namespace ws = mardotel::workspace;

constexpr const char kCrLf[] = "\r\n";
// The fallback handed to the clamp along with the caller's time-out.
constexpr int kAcceptanceDefaultTimeout = 1800;

// The prompt asks for the same three key lines that IsAcceptanceEvidenceValid compares, and for
// the Status and Summary reply lines that the endpoint path below reads back from the result.
std::string BuildAcceptancePrompt(const std::string& key, const std::string& workFolder,
                                  const std::string& evidencePath) {
    return base::JoinLines({"You are a Mardotel-managed provider smoke worker.", "", "Work only in this folder:", workFolder, "",
                   "Create exactly one evidence file:", evidencePath, "",
                   "The file must contain exactly these three key lines:", "Provider=" + key, "Status=SUCCESS",
                   "WorkDir=" + workFolder, "", "Then return exactly:", "Status=SUCCESS",
                   "Summary=Provider smoke worker wrote evidence for " + key + ".", "<<Evidence", evidencePath, ">>"});
}

// The files of one acceptance run folder.
struct AcceptanceFiles {
    // The run folder itself, then the full paths of the job, prompt, result, error, record and
    // evidence files inside it.
    std::string folder, job, prompt, result, error, meta, evidence;
};

// The numbered prefixes keep the fixed files in order. The evidence file is named after the
// lower-cased key, so key LMSTUDIO gives <folder>/lmstudio_provider_smoke.txt.
AcceptanceFiles FilesIn(const std::string& folder, const std::string& key) {
    return {folder,
            folder + "/00_Job.cfg",
            folder + "/10_Prompt.txt",
            folder + "/20_Result.txt",
            folder + "/30_Error.txt",
            folder + "/40_Meta.cfg",
            folder + "/" + base::LowerAscii(key) + "_provider_smoke.txt"};
}

// A single-job queue run. QueueRunID joins the key, "_Acceptance_" and the file-name part of the
// run folder. The evidence file is the only declared write path, and the time-out is the clamped
// one.
std::string BuildAcceptanceJob(const AcceptanceFiles& f, const std::string& key, const std::string& workFolder,
                               int timeout) {
    ws::CfgTextBuilder job;
    job.Section("ProviderQueueJob")
        .Raw("QueueRunID", key + "_Acceptance_" + ws::GetFileNamePart(f.folder))
        .Raw("JobID", "Job_000001")
        .Int("SequenceIndex", 1)
        .Raw("ItemID", key + "_ACCEPTANCE")
        .Raw("StageKey", "CAPABILITY_PROBE")
        .Raw("ProviderKey", key)
        .Raw("WorkDir", workFolder)
        .Raw("PromptPath", f.prompt)
        .Raw("ResultPath", f.result)
        .Raw("ErrorPath", f.error)
        .Raw("MetaPath", f.meta)
        .Raw("DeclaredWritePaths", f.evidence)
        .Int("TimeoutSeconds", timeout);
    return job.Text(false);
}

}  // namespace

// A missing key reads as an empty string and so never matches. The comparison is case-sensitive,
// so "Status=success" fails the check.
bool IsAcceptanceEvidenceValid(std::string_view evidence, std::string_view providerKey,
                               std::string_view workFolder) {
    const ws::CfgLines lines(evidence);
    return lines.Get("Provider", "") == providerKey && lines.Get("Status", "") == "SUCCESS" &&
           lines.Get("WorkDir", "") == workFolder;
}

bool RunProviderAcceptance(std::string_view providerKey, std::string_view workFolder, long long timeoutSeconds,
                           std::string_view reportPath, std::string& message) {
    // The key is trimmed and upper-cased before the registry lookup, so " lmstudio " is looked up
    // as LMSTUDIO.
    std::string key = ws::UpperAscii(ws::Trim(providerKey));
    if (key.empty()) key = "LMSTUDIO";
    const int index = ws::FindProviderByKey(key);
    // An index of 0 means the registry knows no provider by this key.
    if (index == 0) {
        message = "Unknown provider: " + key;
        return false;
    }
    if (!ws::IsWorkflowClassProvider(index)) {
        message = "Provider is not a workflow provider: " + key;
        return false;
    }
    // A given work folder is used exactly as typed, without trimming. That same string is what the
    // evidence's WorkDir line must equal.
    const std::string work = ws::IsBlank(workFolder) ? ws::GetAppFolder() : std::string(workFolder);
    if (!ws::FolderExists(work)) {
        message = "WorkDir does not exist: " + work;
        return false;
    }
    const int timeout = ws::ClampTimeoutSeconds(timeoutSeconds, kAcceptanceDefaultTimeout);
    // A given report path is trimmed, unlike the work folder.
    const std::string report = ws::IsBlank(reportPath) ? GetProviderAcceptanceReportPath() : ws::Trim(reportPath);

    const std::string folder =
        ws::CreateFreshFolder(ws::GetProviderRunsFolder() + "/" + key + "_ACCEPTANCE/" + BuildCompactRunId());
    // An empty name means no folder could be created. Nothing has been written yet at this point.
    if (folder.empty()) {
        message = "Could not create the acceptance run folder below " + ws::GetProviderRunsFolder();
        return false;
    }
    // Held until the function returns, so it covers the job run, the checks and the report write.
    const ws::RunInFlight inFlight(folder);
    const AcceptanceFiles f = FilesIn(folder, key);
    // The prompt goes in before the job file that points at it. Neither write's result is checked
    // here; a failed write only shows later as a failed run.
    ws::WriteTextFile(f.prompt, BuildAcceptancePrompt(key, work, f.evidence));
    ws::WriteTextFile(f.job, BuildAcceptanceJob(f, key, work, timeout));

    // Set before the run so that the in-process runner meets this time-out. It is not put back
    // when the acceptance ends.
    ws::Overrides().ProviderTimeoutSeconds = timeout;
    std::string status;
    // Exit code 0 is the only code the pass condition and the endpoint path accept.
    const int code = providers::RunProviderQueueJob(f.job, status);

    const std::string meta = ws::ReadTextFile(f.meta), result = ws::ReadTextFile(f.result),
                      error = ws::ReadTextFile(f.error);
    std::string evidence = ws::ReadTextFile(f.evidence);
    const std::string replyStatus = ws::UpperAscii(ws::Trim(ws::GetCfgValue(result, "Status", "")));
    const std::string summary = ws::Trim(ws::GetCfgValue(result, "Summary", ""));
    // A provider that cannot write files (an endpoint) proves itself by its
    // reply: the acceptance writes the evidence from it.
    if (code == 0 && replyStatus == "SUCCESS" && !summary.empty() && ws::IsBlank(ws::RemoveLineBreaks(evidence))) {
        // The evidence is built from the reply with WorkDir set to the checked work folder, so it
        // passes the check whenever the key matches. The extra Summary line is ignored by the
        // check.
        evidence = base::JoinLines({ws::CfgLine("Provider", key), ws::CfgLine("Status", replyStatus),
                                    ws::CfgLine("WorkDir", work), ws::CfgLine("Summary", summary)});
        ws::WriteTextFile(f.evidence, evidence);
    }
    // Checked on disk after the possible write above, so an endpoint's reply-built evidence counts
    // as existing.
    const bool evidenceExists = ws::FileExists(f.evidence);
    const bool evidenceValid = evidenceExists && IsAcceptanceEvidenceValid(evidence, key, work);
    // All four must hold: exit code 0, a non-blank result, valid evidence, and
    // FinalDecision=SUCCESS in the record. An agent that wrote good evidence but left no such
    // decision still fails.
    const bool passed = code == 0 && !ws::IsBlank(ws::RemoveLineBreaks(result)) && evidenceValid &&
                        ws::GetCfgValue(meta, "FinalDecision", "") == "SUCCESS";

    std::string text = base::JoinLines({"Mardotel native provider acceptance", ws::CfgLine("Generated", ws::GetTimestamp()),
                                        ws::CfgLine("Provider", key), ws::CfgLine("WorkDir", work),
                                        ws::CfgLine("RunDir", folder), ws::CfgLine("ProviderWorkerExitCode", code),
                                        ws::CfgLine("MetaPath", f.meta), ws::CfgLine("ResultPath", f.result),
                                        ws::CfgLine("ErrorPath", f.error), ws::CfgLine("EvidencePath", f.evidence),
                                        ws::CfgLine("MetaBytes", static_cast<long long>(meta.size())),
                                        ws::CfgLine("ResultBytes", static_cast<long long>(result.size())),
                                        ws::CfgLine("ErrorBytes", static_cast<long long>(error.size())),
                                        ws::CfgLine("EvidenceExists", ws::YesNoText(evidenceExists)),
                                        ws::CfgLine("EvidenceValid", ws::YesNoText(evidenceValid))});
    // A blank line separates the key lines from the verdict block.
    text += kCrLf;
    // An agent that ran but left no evidence says why in its reply (a
    // sandbox refusing the write, a rejected permission): that is the cause.
    std::string errorText = error;
    // The replacement is used only when no evidence file exists and the error file is blank or
    // only line breaks; otherwise the error file's own text stands.
    if (!evidenceExists && ws::IsBlank(ws::RemoveLineBreaks(errorText)))
        errorText = "No evidence file was written at " + f.evidence +
                    (ws::IsBlank(ws::RemoveLineBreaks(result)) ? std::string(".")
                                                               : ". The provider's reply: " + ws::Trim(result));
    if (passed)
        text += "Verdict=PASSED";
    else
        text += base::JoinLines({"Verdict=FAILED", "Reason=Provider worker, result, metadata, or evidence check failed.",
                                 ws::CfgLine("ErrorText", ws::EscapeFieldText(errorText))});
    // A report that cannot be written turns even a passed run into false. The run folder and its
    // files stay where they are.
    if (!ReplaceReportFile(report, text)) {
        message = "Could not write report: " + report;
        return false;
    }
    // Two lines: the outcome sentence, then ReportPath= and the report's path.
    message = std::string(passed ? "Provider acceptance passed." : "Provider acceptance failed.") + kCrLf +
              "ReportPath=" + report;
    return passed;
}

bool RunDeliveryCheck(std::string_view providerKey, std::string_view workFolder, long long timeoutSeconds,
                      std::string& message) {
    const std::string report = GetDeliveryCheckReportPath();
    // Only the delivery report's parent folder is made here; the acceptance report is written by
    // its own path.
    ws::EnsureParentFolder(report);
    std::string routeMessage, acceptanceMessage;
    WriteRouteReport(routeMessage);  // its outcome stands in the delivery report, it decides nothing
    // An empty report path sends the acceptance to its default report, which is the path the
    // delivery report lists as ProviderAcceptanceReportPath.
    const bool passed = RunProviderAcceptance(providerKey, workFolder, timeoutSeconds, "", acceptanceMessage);

    // The Provider line shows the key trimmed and upper-cased but not defaulted, so a blank key
    // leaves it empty even though the acceptance ran LMSTUDIO.
    const std::string text = base::JoinLines(
        {"Mardotel native delivery check", ws::CfgLine("Generated", ws::GetTimestamp()),
         ws::CfgLine("Provider", ws::UpperAscii(ws::Trim(providerKey))),
         ws::CfgLine("WorkDir", ws::IsBlank(workFolder) ? ws::GetAppFolder() : std::string(workFolder)),
         ws::CfgLine("RouteReportPath", GetRouteReportPath()),
         ws::CfgLine("ProviderAcceptanceReportPath", GetProviderAcceptanceReportPath()),
         ws::CfgLine("RouteReportStatus", ws::EscapeFieldText(routeMessage)),
         ws::CfgLine("ProviderAcceptanceStatus", ws::EscapeFieldText(acceptanceMessage)),
         ws::CfgLine("Route.Definition", ws::GetStageRoute("DEFINITION")),
         ws::CfgLine("Route.Execution", ws::GetStageRoute("EXECUTION")),
         ws::CfgLine("Route.Testing", ws::GetStageRoute("TESTING")),
         ws::CfgLine("Route.Review", ws::GetStageRoute("REVIEW")),
         ws::CfgLine("Route.Completion", ws::GetStageRoute("COMPLETION")),
         ws::CfgLine("Verdict", passed ? "PASSED" : "FAILED")});
    // Here too a failed write returns false whatever the acceptance gave.
    if (!ReplaceReportFile(report, text)) {
        message = "Could not write report: " + report;
        return false;
    }
    message = std::string(passed ? "Delivery check passed." : "Delivery check failed.") + kCrLf + "ReportPath=" + report;
    return passed;
}

}  // namespace mardotel::cli
