// The agent campaign: a campaign file names prompts, each run as one
// provider job through the parallel job queue, and the evidence each job
// must leave. Jobs without DependsOn run first in up to four workers; the
// dependent ones run afterwards one at a time, and only when every job of
// the first phase passed. Each job is then checked against its declared
// evidence and the campaign report (logs folder) gives a PASSED or FAILED
// verdict.
//
// Paths use '/': a path is absolute when it starts with "/", a declared
// entry ending with "/" stands for a whole folder, and declared paths are
// compared case-sensitively after "." and ".." are folded. Every declared
// entry is resolved against the work folder on its own.
//
// Main thread of the command line; the jobs run in worker processes that
// the queue starts and this code only waits for. Set-up failures (missing
// campaign file, work folder, job section, prompt or evidence path) end the
// campaign without a report; after that everything goes into the report,
// and a report that cannot be written fails the campaign.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mardotel::cli {

std::string GetCampaignReportPath();

// The lines after the first header "[" + name (trimmed, upper case) + "]"
// (headers compared upper-cased) up to the next header, joined with CR LF,
// leading empty lines dropped; empty when there is no such section.
std::string ReadIniSection(std::string_view text, std::string_view sectionName);
// The identifiers of the "[JOB:<id>]" headers in file order, blanks skipped.
std::vector<std::string> ListCampaignJobIds(std::string_view text);
// `path` trimmed; blank stays blank; absolute, or with a blank base,
// unchanged; else base + "/" + path.
std::string ResolveCampaignPath(std::string_view baseFolder, std::string_view path);
// Each ";"-separated entry resolved against the base (blank entries
// dropped), joined again with ";".
std::string ResolveDeclaredPaths(std::string_view baseFolder, std::string_view declaredPaths);
bool IsPathInDeclaredList(std::string_view path, std::string_view declaredPaths);

// Writes one job into the phase's lists (job file per line; "job file|evidence|declared" per line).
bool WriteCampaignJob(const std::string& runFolder, int sequence, const std::string& jobId,
                      const std::string& campaignText, const std::string& campaignFolder,
                      const std::string& provider, const std::string& workFolder, std::string& phaseJobs,
                      std::string& phaseChecks, std::string& message);
// Appends each job's verification block to `report`; true when all passed.
bool VerifyCampaignPhase(std::string_view checkLines, std::string& report);
bool VerifyCampaignJob(const std::string& jobFile, const std::string& evidencePath,
                       const std::string& declaredPaths, std::string& report);

// True for PASSED; `message` names the report, or the set-up failure.
bool RunAgentCampaign(const std::string& campaignFile, std::string_view provider, std::string_view workFolder,
                      long long timeoutSeconds, long long workerCount, std::string& message);

}  // namespace mardotel::cli
