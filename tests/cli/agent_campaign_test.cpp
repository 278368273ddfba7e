// The agent campaign: its file and path rules as tables, its set-up
// refusals and header in-process, and whole campaigns through the built
// program in a temporary program folder whose queue starts real worker
// processes of that program, each running the fake coding agent as Codex.
#include "cli/agent_campaign.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/program_child.h"
#include "providers/eligible_provider.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/run_context.h"
#include "workspace/settings_file.h"
#include "workspace/text_file.h"

namespace mardotel::cli {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::ProgramRun;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::RunProgramCopy;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

// Section lookup ignores letter case and blanks around both the asked name and the header line,
// takes both CRLF and LF line ends, and drops blank lines from the body. Only the first section of
// a name is read, so the later "[Campaign]" with Title=ignored never counts. The blank after the
// colon in "[Job: a]" is part of the name, which keeps it apart from "[Job:A]". The unclosed
// "[JOB:c" on the last line is no header.
TEST(CampaignFile, SectionsAndJobs) {
    const std::string text =
        "; head\r\n[campaign]\r\n\r\n  \r\nTitle=Night run\r\nProvider=kimi\r\n[Job: a]\nPromptPath=a.md\n"
        "[JOB:b]\r\nPromptPath=b.md\r\n[job:]\r\n[JOB:  ]\r\n [Job:A] \r\nPromptPath=second.md\r\n"
        "[Campaign]\r\nTitle=ignored\r\n[JOB:c";
    // The trimmed " Campaign " finds "[campaign]". The two blank lines after that header are gone,
    // and the body ends where "[Job: a]" starts.
    EXPECT_EQ(ReadIniSection(text, " Campaign "), "Title=Night run\r\nProvider=kimi");
    // The LF-only lines of this section read the same as the CRLF ones, and the body stops at the
    // "[JOB:b]" header.
    EXPECT_EQ(ReadIniSection(text, "Job: a"), "PromptPath=a.md");
    EXPECT_EQ(ReadIniSection(text, "job:B"), "PromptPath=b.md");
    // The header " [Job:A] " has blanks around it and still counts as a section start.
    EXPECT_EQ(ReadIniSection(text, "Job:A"), "PromptPath=second.md");
    // An absent section reads as an empty string, not as a failure.
    EXPECT_EQ(ReadIniSection(text, "Job:missing"), "");
    // Ids come in file order with the leading blank of " a" kept. "[job:]", the blank-only "[JOB:
    // ]" and the unclosed "[JOB:c" give no id. A text with no sections gives an empty list.
    EXPECT_EQ(ListCampaignJobIds(text), (std::vector<std::string>{" a", "b", "A"}));
    EXPECT_TRUE(ListCampaignJobIds("no sections").empty());
}

// A path is trimmed, then joined to the base with one "/" added only when the base lacks one. An
// absolute path ignores the base, an empty base leaves a relative path as it is, and a blank path
// resolves to empty.
TEST(CampaignFile, PathsAndDeclaredWrites) {
    const struct {
        const char* base;
        const char* path;
        const char* resolved;
    } paths[] = {
        {"/w", " src/a.txt ", "/w/src/a.txt"}, {"/w/", "a.txt", "/w/a.txt"}, {"/w", "/abs/a.txt", "/abs/a.txt"},
        {"", "rel/a.txt", "rel/a.txt"},        {"/w", "  ", ""},
    };
    for (const auto& p : paths) EXPECT_EQ(ResolveCampaignPath(p.base, p.path), p.resolved) << p.path;

    // Every entry gets the work folder, not only the first.
    EXPECT_EQ(ResolveDeclaredPaths("/w", "src/; docs/ ;;/abs/x.txt"), "/w/src/;/w/docs/;/abs/x.txt");

    // A path is inside the list when it equals a file entry or lies under a folder entry ending in
    // "/". Both sides are normalized lexically first, so "/w/tmp/../out/a.txt" equals
    // "/w/out/a.txt". Names compare case-sensitively, blanks and CR/LF around entries are trimmed,
    // and a folder entry does not hold the folder itself. An empty path or an empty list is never
    // inside.
    const struct {
        const char* path;
        const char* declared;
        bool in;
    } checks[] = {
        {"/w/out/a.txt", "/w/out/a.txt", true},
        {"/w/out/a.txt", "/w/x.txt;/w/out/", true},
        {"/w/out/sub/a.txt", "/w/out/", true},
        {"/w/out/a.txt", "/w/out", false},          // a folder entry ends with "/"
        {"/w/out/a.txt", "/w/OUT/", false},         // names compare case-sensitively
        {"/w/Out/a.txt", "/w/out/a.txt", false},
        {"/w/src/../../x", "/w/src/", false},       // ".." leaves the folder
        {"/w/src/./lib/../a.txt", "/w/src/", true},
        {"/w/out/a.txt", "/w/tmp/../out/a.txt", true},
        {"/w/outside.txt", "/w/out/", false},
        {"/w/out", "/w/out/", false},
        {" /w/a.txt ", " /w/a.txt\r\n;", true},
        {"/w/a.txt", "", false},
        {"", "/w/", false},
    };
    for (const auto& c : checks) EXPECT_EQ(IsPathInDeclaredList(c.path, c.declared), c.in) << c.path << " in " << c.declared;
}

// A program folder in a temporary folder; Codex is the fake agent.
class CampaignInProcess : public ::testing::Test {
protected:
    // RunAgentCampaign writes the provider time-out into the process-wide Overrides() (see the
    // check after each case below). Resetting settings and overrides here and in TearDown keeps
    // one test's values from reaching the next test in the same process.
    void SetUp() override {
        std::filesystem::create_directories(work_);
        ws::InitAppSettings();
        ws::Overrides() = ws::CliRuntimeOverrides{};
    }
    void TearDown() override {
        ws::InitAppSettings();
        ws::Overrides() = ws::CliRuntimeOverrides{};
    }
    // Writes the campaign under dir_/c and returns its absolute path. Calls that reuse a name
    // overwrite the earlier file.
    std::string Campaign(const std::string& text, const std::string& name = "campaign.cfg") {
        WriteRaw(dir_ / ("c/" + name), text);
        return dir_ / ("c/" + name);
    }

    // Members are built in declaration order, so dir_ must come first: program_ and work_ are both
    // derived from its path.
    TempDir dir_;
    // For the test's lifetime, program-relative paths such as the report path and
    // Build/ProviderRuns resolve below dir_/program.
    mardotel::testing::ProgramFolderScope program_{dir_ / "program"};
    std::string work_ = dir_ / "work";
};

// Each case stops during set-up. The checks run in this order: the file exists, WorkDir exists,
// every job section has a body, the prompt exists, the evidence path is not blank. The "x" section
// is empty, so it counts as missing even though "y" is complete. The prompt path resolves against
// the campaign file's folder, so q.md is looked for in dir_/c.
TEST_F(CampaignInProcess, SetUpFailuresWriteNoReport) {
    WriteRaw(dir_ / "c/p.md", "prompt");
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {dir_ / "c/none.cfg", "Campaign file not found: " + dir_ / "c/none.cfg"},
        {Campaign("[Campaign]\r\nWorkDir=" + dir_ / "gone", "1.cfg"), "WorkDir does not exist: " + dir_ / "gone"},
        {Campaign("[Campaign]\r\nWorkDir=" + work_ + "\r\n[JOB:x]\r\n\r\n[JOB:y]\r\nPromptPath=p.md", "2.cfg"),
         "Missing job section: x"},
        {Campaign("[Campaign]\r\nWorkDir=" + work_ + "\r\n[JOB:x]\r\nPromptPath=q.md\r\nEvidencePath=e.txt", "3.cfg"),
         "Prompt file not found: " + dir_ / "c/q.md"},
        {Campaign("[Campaign]\r\nWorkDir=" + work_ + "\r\n[JOB:x]\r\nPromptPath=p.md\r\nEvidencePath= ", "4.cfg"),
         "Missing evidence path for job: x"},
    };
    for (const auto& c : cases) {
        std::string message;
        // Empty provider and work-folder arguments and zero time-out and workers leave the
        // campaign file's own values to count.
        EXPECT_FALSE(RunAgentCampaign(c.file, "", "", 0, 0, message));
        EXPECT_EQ(message, c.message);
    }
    // None of the failures got far enough to create the report file.
    EXPECT_FALSE(RawExists(GetCampaignReportPath()));
}

// The provider argument is trimmed and upper-cased, and it wins over the file's Provider line;
// with neither, the key is LMSTUDIO. The time-out comes from the argument, then the file, then
// 900. Worked numbers: the file's 5 is raised to 30, and 10000 is capped at 7200. Workers of 0
// become 1, and 9 are capped at 4.
TEST_F(CampaignInProcess, AnEmptyCampaignPassesWithItsHeader) {
    const struct {
        std::string provider;
        long long timeout, workers;
        const char* fileTimeout;
        std::string key, shownTimeout, shownWorkers;
    } cases[] = {
        {"", 0, 0, "5", "LMSTUDIO", "30", "1"},
        {" kimi ", 10000, 9, "5", "KIMI", "7200", "4"},
        {"", 0, 2, "", "CODEX", "900", "2"},
    };
    for (const auto& c : cases) {
        std::string text = "[Campaign]\r\nTitle=Empty\r\n";
        // Only the CODEX case writes a Provider line, so the other two cases show the argument and
        // the default.
        if (c.key == "CODEX") text += "Provider=codex\r\n";
        if (*c.fileTimeout) text += std::string("TimeoutSeconds=") + c.fileTimeout + "\r\n";
        const std::string file = Campaign(text);
        std::string message;
        ASSERT_TRUE(RunAgentCampaign(file, c.provider, work_, c.timeout, c.workers, message)) << message;
        EXPECT_EQ(message, "Agent campaign passed.\r\nReportPath=" + GetCampaignReportPath());
        const std::string report = ReadRaw(GetCampaignReportPath());
        // Every campaign run gets a folder below Build/ProviderRuns named by its provider key plus
        // "_CAMPAIGN".
        const std::string runs = dir_ / ("program/Build/ProviderRuns/" + c.key + "_CAMPAIGN");
        ASSERT_TRUE(std::filesystem::is_directory(runs)) << c.key;
        // The Generated line varies from run to run, so the header is compared only from
        // CampaignFile on.
        const size_t at = report.find("\r\nCampaignFile=");
        ASSERT_TRUE(report.starts_with("Mardotel native agent campaign\r\nGenerated=") && at != std::string::npos);
        const std::string rest = report.substr(at);
        EXPECT_TRUE(rest.starts_with("\r\nCampaignFile=" + file + "\r\nTitle=Empty\r\nProvider=" + c.key +
                                     "\r\nWorkDir=" + work_ + "\r\nRunDir=" + runs + "/"))
            << rest;
        // A campaign with no jobs has no phase lines: the header is followed directly by a blank
        // line and the verdict.
        EXPECT_TRUE(rest.ends_with("\r\nWorkerCount=" + c.shownWorkers + "\r\nTimeoutSeconds=" + c.shownTimeout +
                                   "\r\n\r\nVerdict=PASSED"))
            << rest;
        // The effective time-out stays in the process-wide overrides after the campaign ends.
        EXPECT_EQ(ws::Overrides().ProviderTimeoutSeconds, std::stoi(c.shownTimeout));
    }
    // Campaigns started within one second keep apart run folders.
    std::string message;
    // The KIMI folder already holds one run from the " kimi " case. Two more runs in quick
    // succession must add two new entries, giving 3.
    const std::string file = Campaign("[Campaign]\r\nProvider=KIMI\r\n");
    for (int k = 0; k < 2; ++k) ASSERT_TRUE(RunAgentCampaign(file, "", work_, 0, 0, message)) << message;
    const std::string runs = dir_ / "program/Build/ProviderRuns/KIMI_CAMPAIGN";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(runs), {}), 3);
}

TEST_F(CampaignInProcess, AJobPassesOnlyWithAllFourChecks) {
    const std::string job = dir_ / "q/Job_000001/00_Job.cfg";
    const std::string evidence = work_ + "/e.txt";
    // Only the job file's folder matters: the meta, result and error files are found as fixed
    // names next to it.
    WriteRaw(job, "[ProviderQueueJob]\r\n");
    WriteRaw(evidence, "done");
    const struct {
        const char* decision;
        const char* result;
        bool evidenceThere;
        const char* declared;
        bool passed;
    } cases[] = {
        {"SUCCESS", "reply", true, "", true},
        {"success", "reply", true, "", false},
        {"FAILED", "reply", true, "", false},
        {"SUCCESS", "  \r\n", true, "", false},
        {"SUCCESS", "reply", false, "", false},
        {"SUCCESS", "reply", true, "/elsewhere/", false},
    };
    for (const auto& c : cases) {
        // Each case rewrites all three files, so no case inherits the previous case's decision or
        // result.
        WriteRaw(dir_ / "q/Job_000001/40_Meta.cfg", std::string("[ProviderQueueResult]\r\nFinalDecision=") + c.decision);
        WriteRaw(dir_ / "q/Job_000001/20_Result.txt", c.result);
        WriteRaw(dir_ / "q/Job_000001/30_Error.txt", "an error that does not count");
        // The missing-evidence case names a file that is never written.
        const std::string path = c.evidenceThere ? evidence : work_ + "/none.txt";
        // An empty declared entry in the table stands for the evidence path itself, which always
        // passes the declared check. Only the last case fails that check.
        const std::string declared = *c.declared ? std::string(c.declared) : path;
        std::string report;
        EXPECT_EQ(VerifyCampaignJob(job, path, declared, report), c.passed) << c.decision << c.declared;
        const std::string folder = dir_ / "q/Job_000001";
        // The job block has a fixed field order and ends with a blank line. ResultBytes counts the
        // raw bytes, so the blank result "  \r\n" counts 4. ErrorBytes=28 is the length of the
        // error text, which never changes the verdict.
        EXPECT_EQ(report, "JobCfg=" + job + "\r\nMetaPath=" + folder + "/40_Meta.cfg\r\nResultPath=" + folder +
                              "/20_Result.txt\r\nErrorPath=" + folder + "/30_Error.txt\r\nEvidencePath=" + path +
                              "\r\nFinalDecision=" + c.decision + "\r\nResultBytes=" +
                              std::to_string(ws::ReadTextFile(folder + "/20_Result.txt").size()) +
                              "\r\nErrorBytes=28\r\nEvidenceExists=" + (c.evidenceThere ? "yes" : "no") +
                              "\r\nEvidenceDeclared=" + (*c.declared ? "no" : "yes") + "\r\nJobVerdict=" +
                              (c.passed ? "PASSED" : "FAILED") + "\r\n\r\n");
    }
    // A line without its two "|" fails the phase; the others are still checked.
    std::string report;
    // Each phase line is "job file|evidence|declared". The leading empty line is skipped, and the
    // malformed line fails the phase. The valid job before it is still verified, and its block is
    // still reported.
    EXPECT_FALSE(VerifyCampaignPhase("\r\n" + job + "|" + evidence + "|" + evidence + "\r\nbroken|line\r\n", report));
    EXPECT_NE(report.find("JobVerdict=PASSED"), std::string::npos);
    report.clear();
    // Writing "reply" again leaves the one job passing. The blank-only line that follows is
    // skipped, so the phase passes.
    WriteRaw(dir_ / "q/Job_000001/20_Result.txt", "reply");
    EXPECT_TRUE(VerifyCampaignPhase(job + "|" + evidence + "|" + evidence + "\r\n  \r\n", report));
}

// One run of the program's campaign: start and end of each agent, by the
// prompt's first line.
struct AgentSpan {
    // Times as the agent wrote them to its times file. Only their order and overlaps are compared,
    // never their size.
    long long start = 0, end = 0;
    std::string prompt;
};

// Each line holds "start end prompt". std::ws skips the blanks before the prompt, and getline
// keeps the rest of the line, blanks included. Reading stops at the first line that does not
// parse.
std::vector<AgentSpan> ReadSpans(const std::string& path) {
    std::vector<AgentSpan> spans;
    std::istringstream in(ReadRaw(path));
    AgentSpan s;
    while (in >> s.start >> s.end && std::getline(in >> std::ws, s.prompt)) spans.push_back(s);
    return spans;
}

// The most spans that overlap at one moment.
int MostAtOnce(const std::vector<AgentSpan>& spans) {
    // Spans are half-open [start, end). The count of spans covering a moment reaches its peak at
    // some span's start, so it is enough to test each start. Worked example: [0,10), [5,15) and
    // [12,20) give 2 at 5, 2 at 12, and so 2.
    int most = 0;
    for (const AgentSpan& s : spans) {
        int at = 0;
        for (const AgentSpan& o : spans) at += (o.start <= s.start && s.start < o.end) ? 1 : 0;
        most = std::max(most, at);
    }
    return most;
}

// The built program in a temporary program folder with its worker launcher;
// Codex is the fake agent, which sleeps, leaves the evidence its prompt's
// first line names and records its times.
class CampaignRun : public ::testing::Test {
protected:
    // The queue starts its workers through the launcher script, so the script must be found in
    // this program folder's Tools.
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "Tools");
        std::filesystem::copy_file(std::string(MARDOTEL_SOURCE_DIR) +
                                       "/resources/Tools/mardotel_provider_worker_launcher.sh",
                                   dir_ / "Tools/mardotel_provider_worker_launcher.sh");
        std::filesystem::create_directories(work_);
        ASSERT_TRUE(mardotel::testing::SaveProgramSettings(dir_, [] {
            mardotel::testing::MakeProviderEligible(ws::kProviderCodex, MARDOTEL_FAKE_AGENT);
            // The report and the app log are later searched for this key's text to show it is
            // written to neither.
            ws::FindProviderRecord(ws::kProviderCodex)->ApiKey = "sk-campaign-secret-31337";
        }));
    }

    // A job whose prompt begins with its evidence path (absolute).
    std::string Job(const std::string& id, const std::string& evidence, const std::string& extra = "") {
        // The prompt's first line is the absolute evidence path. The agent writes the file that
        // line names, so a job's evidence appears only when its agent ran.
        WriteRaw(dir_ / ("campaign/prompts/" + id + ".md"), work_ + "/" + evidence + "\r\nDo the work.");
        // Declared writes resolve against the work folder, so evidence under out/ or notes/ passes
        // the declared check and evidence anywhere else fails it.
        return "[JOB:" + id + "]\r\nPromptPath=prompts/" + id + ".md\r\nEvidencePath=" + evidence +
               "\r\nDeclaredWritePaths=notes/;out/\r\n" + extra;
    }
    std::string Campaign(const std::string& jobs) {
        WriteRaw(dir_ / "campaign/campaign.cfg",
                 "[Campaign]\r\nTitle=Test campaign\r\nProvider=CODEX\r\nWorkDir=" + work_ + "\r\n" + jobs);
        // The program resolves this relative path against its program folder, not against the
        // test's working folder.
        return "campaign/campaign.cfg";  // relative: taken from the program folder
    }
    // The 700 ms sleep makes concurrent agents overlap measurably in the times file. Extra
    // variables in `more` are appended after the defaults.
    ProgramRun Run(std::vector<std::string> args, const std::vector<std::pair<std::string, std::string>>& more = {}) {
        std::vector<std::pair<std::string, std::string>> env = {{"CODEX_CLI", MARDOTEL_FAKE_AGENT},
                                                                {"FAKE_AGENT_ECHO", "1"},
                                                                {"FAKE_AGENT_WRITE_NAMED", "1"},
                                                                {"FAKE_AGENT_SLEEP_MS", "700"},
                                                                {"FAKE_AGENT_TIMES", times_}};
        env.insert(env.end(), more.begin(), more.end());
        return RunProgramCopy(dir_, std::move(args), env);
    }
    std::string Logs() const { return dir_ / "Build/Logs"; }

    TempDir dir_;
    std::string work_ = dir_ / "work";
    std::string times_ = dir_ / "times.txt";
};

// Any DependsOn line puts a job in phase two, even one naming a job that does not exist
// ("anything"). The same file runs with 1 and 4 workers.
TEST_F(CampaignRun, IndependentJobsShareTheWorkersThenDependentOnesRunSingly) {
    std::string jobs;
    for (int k = 1; k <= 6; ++k) jobs += Job("j" + std::to_string(k), "out/j" + std::to_string(k) + ".txt");
    jobs += Job("d1", "notes/d1.txt", "DependsOn=j1\r\n") + Job("d2", "notes/d2.txt", "DependsOn=anything\r\n");
    const std::string file = Campaign(jobs);
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        // Clearing the times and evidence makes each pass's spans and files its own.
        std::filesystem::remove(times_);
        std::filesystem::remove_all(work_ + "/out");
        std::filesystem::remove_all(work_ + "/notes");
        const ProgramRun run =
            Run({"--agent-campaign", "--campaign-file", file, "--parallel-workers", std::to_string(workers)});
        EXPECT_EQ(run.code, 0) << run.err << ReadRaw(Logs() + "/Mardotel-AgentCampaign-last.txt");
        const std::string report = ReadRaw(Logs() + "/Mardotel-AgentCampaign-last.txt");
        // The CLI status file puts its own line before the campaign's message.
        EXPECT_EQ(ReadRaw(Logs() + "/Mardotel-CLI-last.txt"),
                  "Agent campaign completed.\r\nAgent campaign passed.\r\nReportPath=" + Logs() +
                      "/Mardotel-AgentCampaign-last.txt");
        EXPECT_NE(report.find("\r\nWorkerCount=" + std::to_string(workers) + "\r\n"), std::string::npos);
        // Phase one uses the requested worker count, and phase two always runs with one worker.
        EXPECT_NE(report.find("\r\nPhaseOneStatus=Queue completed 6 jobs with workers=" + std::to_string(workers) +
                              ".\r\n"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("\r\nPhaseTwoStatus=Queue completed 2 jobs with workers=1.\r\n"), std::string::npos);
        // Ten header lines, a status line per phase, twelve lines per job.
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 10 + 2 + 8 * 12) << report;
        // The report ends with the last job's block and then the overall verdict.
        EXPECT_TRUE(report.ends_with("JobVerdict=PASSED\r\n\r\nVerdict=PASSED"));
        EXPECT_EQ(report.find("sk-campaign-secret"), std::string::npos);
        EXPECT_EQ(ReadRaw(Logs() + "/Mardotel-App.log").find("sk-campaign-secret"), std::string::npos);

        // Each agent start adds one span, so eight jobs must give exactly eight.
        const std::vector<AgentSpan> spans = ReadSpans(times_);
        ASSERT_EQ(spans.size(), 8u) << ReadRaw(times_);
        std::vector<AgentSpan> first, second;
        // Only the phase-two jobs have evidence under notes/, which is how the spans are split by
        // phase.
        for (const AgentSpan& s : spans) (s.prompt.find("/notes/") != std::string::npos ? second : first).push_back(s);
        ASSERT_EQ(second.size(), 2u);
        // Overlap never exceeds the worker count. With four workers and 700 ms agents, at least
        // two must overlap.
        EXPECT_LE(MostAtOnce(first), workers);
        if (workers > 1) {
            EXPECT_GE(MostAtOnce(first), 2);
        }
        EXPECT_EQ(MostAtOnce(second), 1);
        long long lastFirst = 0;
        for (const AgentSpan& s : first) lastFirst = std::max(lastFirst, s.end);
        // Phase two starts only after every phase-one agent has ended.
        for (const AgentSpan& s : second) EXPECT_GE(s.start, lastFirst) << s.prompt;
        // The dependent jobs ran in file order.
        EXPECT_LT(second[0].prompt < second[1].prompt ? second[0].start : second[1].start,
                  second[0].prompt < second[1].prompt ? second[1].start : second[0].start);
    }
}

// j2's evidence lies outside notes/ and out/, so j2 fails, phase one fails and d1 is never queued.
TEST_F(CampaignRun, AFailedFirstPhaseSkipsTheSecond) {
    // j2's evidence lies outside what it declares.
    const std::string file = Campaign(Job("j1", "out/j1.txt") + Job("j2", "elsewhere/j2.txt") +
                                      Job("d1", "notes/d1.txt", "DependsOn=j1\r\n"));
    const ProgramRun run = Run({"--agent-campaign", "--campaign-file", file, "--parallel-workers", "2"});
    EXPECT_EQ(run.code, 1);
    const std::string report = ReadRaw(Logs() + "/Mardotel-AgentCampaign-last.txt");
    EXPECT_EQ(ReadRaw(Logs() + "/Mardotel-CLI-last.txt"),
              "Agent campaign failed.\r\nAgent campaign failed.\r\nReportPath=" + Logs() +
                  "/Mardotel-AgentCampaign-last.txt");
    // The agent did write j2's evidence; only the declared check failed it.
    EXPECT_NE(report.find("EvidenceExists=yes\r\nEvidenceDeclared=no\r\nJobVerdict=FAILED"), std::string::npos);
    EXPECT_EQ(report.find("PhaseTwoStatus="), std::string::npos);
    EXPECT_TRUE(report.ends_with("\r\nVerdict=FAILED"));
    EXPECT_FALSE(RawExists(work_ + "/notes/d1.txt"));
    // Only j1 and j2 started agents.
    EXPECT_EQ(ReadSpans(times_).size(), 2u);
    // With a report path the message goes to the status file only, not to the app log.
    EXPECT_EQ(ReadRaw(Logs() + "/Mardotel-App.log").find("CLI | Agent campaign"), std::string::npos)
        << "a report path writes the status file only";

    // Set-up failures end the campaign without a report.
    std::filesystem::remove(Logs() + "/Mardotel-AgentCampaign-last.txt");
    const ProgramRun missing = Run({"--agent-campaign", "--campaign-file", "campaign/none.cfg"});
    EXPECT_EQ(missing.code, 1);
    // The message names the campaign path resolved against the program folder.
    EXPECT_EQ(ReadRaw(Logs() + "/Mardotel-CLI-last.txt"),
              "Agent campaign failed.\r\nCampaign file not found: " + dir_ / "campaign/none.cfg");
    EXPECT_FALSE(RawExists(Logs() + "/Mardotel-AgentCampaign-last.txt"));
}

// All three jobs depend on "x", which is not a job. Phase one is empty and leaves no status line,
// and phase two runs all three on one worker although four were asked for.
TEST_F(CampaignRun, DependentJobsAloneRunOneAtATime) {
    const std::string file = Campaign(Job("d1", "notes/d1.txt", "DependsOn=x\r\n") +
                                      Job("d2", "out/d2.txt", "DependsOn=x\r\n") +
                                      Job("d3", "out/d3.txt", "DependsOn=x\r\n"));
    const ProgramRun run = Run({"--agent-campaign", "--campaign-file", file, "--parallel-workers", "4"});
    EXPECT_EQ(run.code, 0) << run.err;
    const std::string report = ReadRaw(Logs() + "/Mardotel-AgentCampaign-last.txt");
    EXPECT_EQ(report.find("PhaseOneStatus="), std::string::npos);
    // The header's blank line is followed directly by the phase-two status.
    EXPECT_NE(report.find("\r\n\r\nPhaseTwoStatus=Queue completed 3 jobs with workers=1.\r\n"), std::string::npos)
        << report;
    EXPECT_TRUE(report.ends_with("\r\nVerdict=PASSED"));
    const std::vector<AgentSpan> spans = ReadSpans(times_);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(MostAtOnce(spans), 1);

    // On a terminal each phase shows as it starts and ends.
    const ProgramRun watched = mardotel::testing::RunProgramCopyOnTerminal(
        dir_, {"--agent-campaign", "--campaign-file", file},
        {{"CODEX_CLI", MARDOTEL_FAKE_AGENT}, {"FAKE_AGENT_ECHO", "1"}, {"FAKE_AGENT_WRITE_NAMED", "1"}});
    EXPECT_EQ(watched.code, 0);
    // The line first prints with "..." and a line end, then again with the elapsed time after
    // "done in". A single worker is shown as "1 worker".
    EXPECT_NE(watched.err.find("Agent campaign phase two: 3 jobs, 1 worker ...\n"), std::string::npos) << watched.err;
    EXPECT_NE(watched.err.find("Agent campaign phase two: 3 jobs, 1 worker ... done in "), std::string::npos);
}

TEST_F(CampaignRun, WorkersRunOnTheInstanceOfTheirParent) {
    // Only the instance's settings know the agent: on the main settings every job would fail.
    const std::string instanceConfig = dir_ / "Build/Instances/beta/Config/Mardotel.cfg";
    std::filesystem::create_directories(dir_ / "Build/Instances/beta/Config");
    std::filesystem::copy_file(dir_ / "Config/Mardotel.cfg", instanceConfig);
    // Saving again with no changes writes main settings that do not set up the agent, unlike the
    // instance copy made just before.
    ASSERT_TRUE(mardotel::testing::SaveProgramSettings(dir_, [] {}));
    const std::string mainSettings = ReadRaw(dir_ / "Config/Mardotel.cfg");

    const std::string file = Campaign(Job("j1", "out/j1.txt") + Job("j2", "out/j2.txt"));
    const ProgramRun run = Run({"--instance-id", "beta", "--no-save-config", "--agent-campaign", "--campaign-file",
                                file, "--parallel-workers", "2"});
    EXPECT_EQ(run.code, 0) << run.err;
    // With --instance-id, logs and provider runs move below Build/Instances/beta.
    const std::string logs = dir_ / "Build/Instances/beta/Logs";
    const std::string report = ReadRaw(logs + "/Mardotel-AgentCampaign-last.txt");
    EXPECT_TRUE(report.ends_with("Verdict=PASSED")) << report;
    EXPECT_NE(report.find("\r\nRunDir=" + dir_ / "Build/Instances/beta/ProviderRuns/CODEX_CAMPAIGN/"),
              std::string::npos);
    EXPECT_FALSE(RawExists(Logs() + "/Mardotel-AgentCampaign-last.txt"));
    // Each worker logged its end into the instance's log, none into the main one.
    const std::string log = ReadRaw(logs + "/Mardotel-App.log");
    // Each worker logs one "finished" line, so two jobs on two workers give a count of 2.
    size_t workers = 0;
    for (size_t at = log.find("CLI | Provider queue worker finished."); at != std::string::npos;
         at = log.find("CLI | Provider queue worker finished.", at + 1))
        ++workers;
    EXPECT_EQ(workers, 2u) << log;
    EXPECT_EQ(ReadRaw(Logs() + "/Mardotel-App.log").find("Provider queue worker"), std::string::npos);
    // With --no-save-config, the main settings file stays byte for byte as it was.
    EXPECT_EQ(ReadRaw(dir_ / "Config/Mardotel.cfg"), mainSettings);
}

TEST_F(CampaignRun, AJobThatOutlivesItsTimeOutIsKilled) {
    const std::string file = Campaign(Job("slow", "out/slow.txt"));
    // The agent writes its process id here, so the test can look it up after the run.
    const std::string pids = dir_ / "pids.txt";
    // The queue gives a job its time-out plus 30 s, and at least 60 s.
    const ProgramRun run = Run({"--agent-campaign", "--campaign-file", file, "--provider-timeout", "30"},
                               {{"FAKE_AGENT_HOLD", work_ + "/out/slow.txt"}, {"FAKE_AGENT_PIDS", pids}});
    // The time-out of 30 gives the job max(30 + 30, 60) = 60 s before it is killed and the job
    // ends as PROVIDER_TIMEOUT.
    EXPECT_EQ(run.code, 1);
    const std::string report = ReadRaw(Logs() + "/Mardotel-AgentCampaign-last.txt");
    EXPECT_NE(report.find("\r\nTimeoutSeconds=30\r\n"), std::string::npos);
    EXPECT_NE(report.find("\r\nFinalDecision=PROVIDER_TIMEOUT\r\n"), std::string::npos) << report;
    EXPECT_TRUE(report.ends_with("\r\nVerdict=FAILED"));
    const std::string held = ReadRaw(pids);
    ASSERT_FALSE(held.empty());
    const pid_t agent = static_cast<pid_t>(std::stol(held));
    // The state letter in /proc/<pid>/stat follows ") ". An empty read is taken as the process
    // being gone, and "Z" means it has ended and was not yet reaped.
    const std::string stat = ReadRaw("/proc/" + std::to_string(agent) + "/stat");
    EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << "the held agent still runs: " << stat;
}

}  // namespace
}  // namespace mardotel::cli
