// Stages end by their deadline whatever the model server does: the built
// program, copied into a temporary program folder per row and run as a child,
// against a loopback server that never finishes its answer but shows a sign
// of life more often than any idle limit. The time-out is the shortest the
// program takes (--provider-timeout is raised to 30 s), so the rows run side
// by side.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/program_child.h"
#include "providers/eligible_provider.h"
#include "providers/provider_queue.h"
#include "support/hostile_server.h"
#include "support/temp_dir.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"

namespace mardotel::cli {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::LoopbackServer;
using mardotel::testing::ProgramRun;
using mardotel::testing::ReadRaw;
using mardotel::testing::Stall;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

constexpr int kDeadlineSeconds = 30;
constexpr const char* kStatus = "Build/Logs/Mardotel-CLI-last.txt";
// Start-up, the stage's own files and the end of the run, on a busy machine.
constexpr int kMarginSeconds = 6;

struct Row {
    std::string what;
    int provider;
    const char* model;
    Stall how;
    bool lookupsStall;
    // The program's arguments; the job or batch is made first where needed.
    std::vector<std::string> (*args)(const TempDir& dir);
    std::string expectedStatus;  // a part of the status file
    std::string record;          // the file below the program folder that keeps the call's time-out
    bool endsWithZero = false;   // a batch run that ran its items, failed ones included
};

std::vector<std::string> GoalArgs(const std::string& route) {
    return {"--project", "P", "--definition-provider", route, "--stage", "goal", "--raw-text", "x", "--run-ai",
            "--provider-timeout", "5"};
}

TEST(StageDeadline, EveryStageEndsByItsDeadlineWhateverTheServerDoes) {
    const std::vector<Row> rows = {
        {"goal on LM Studio without a model, server silent", ws::kProviderLmStudio, "", Stall::Silent, true,
         [](const TempDir&) { return GoalArgs("lmstudio"); }, "Goal stage failed.\r\nPROVIDER_TIMEOUT | ", kStatus},
        {"goal on LM Studio with a model, body drips", ws::kProviderLmStudio, "named-model", Stall::DripBody, false,
         [](const TempDir&) { return GoalArgs("lmstudio"); }, "Goal stage failed.\r\nPROVIDER_TIMEOUT | ", kStatus},
        {"goal on TAVENRIX, header lines drip", ws::kProviderTavenrix, "", Stall::DripHeaders, false,
         [](const TempDir&) { return GoalArgs("tavenrix"); }, "Goal stage failed.\r\nPROVIDER_TIMEOUT | ", kStatus},
        {"provider job worker, endless events", ws::kProviderLmStudio, "named-model", Stall::EndlessEvents, false,
         [](const TempDir& dir) {
             std::string job;
             providers::WriteProviderQueueJob(dir / "Queue", 1, 1, "item", "DEFINITION", "LMSTUDIO", dir.path(),
                                              "say hi", "", job);
             return std::vector<std::string>{"--provider-job", job};
         },
         "Provider queue worker finished.\r\nPROVIDER_TIMEOUT", "Queue/Job_000001/30_Error.txt"},
        {"batch run, repeated 100 Continue", ws::kProviderLmStudio, "named-model", Stall::RepeatedContinue, false,
         [](const TempDir& dir) {
             WriteRaw(dir / "docs/one.txt", "one item");
             const ProgramRun list = mardotel::testing::RunProgramCopy(
                 dir, {"--project", "P", "--stage", "batch_create_list", "--batch-name", "B",
                       "--batch-source-folder", dir / "docs"});
             EXPECT_EQ(list.code, 0) << list.err;
             return std::vector<std::string>{"--project", "P", "--stage", "batch_run", "--batch-name", "B",
                                             "--batch-run-target", "raw", "--provider-timeout", "5"};
         },
         "Failed=1", "TargetWorkspaces/P/70_Batches/Batch_0001/50_Item_Status.csv", true},
    };

    struct Running {
        std::unique_ptr<TempDir> dir;
        std::unique_ptr<LoopbackServer> server;
        pid_t pid = -1;
        std::chrono::steady_clock::time_point start;
        bool ended = false;
        int code = -1;
        std::chrono::steady_clock::duration took{};
    };
    std::vector<Running> running;
    for (const Row& row : rows) {
        Running r;
        r.dir = std::make_unique<TempDir>();
        // The peer outlives the old idle-only limits by far, yet ends, so that
        // a run without a deadline fails its row instead of hanging the test.
        r.server = std::make_unique<LoopbackServer>(
            mardotel::testing::StallingModelServer(row.how, 200, 2 * kDeadlineSeconds * 1000, row.lookupsStall));
        const std::string url = r.server->Url("/v1");
        ASSERT_TRUE(mardotel::testing::SaveProgramSettings(*r.dir, [&row, &url] {
            mardotel::testing::MakeProviderEligible(row.provider, "");
            ws::ProviderRecord& record = *ws::FindProviderRecord(row.provider);
            record.PathOrUrl = url;
            record.ModelName = row.model;
            // The worker takes its time-out from the settings.
            ws::GetAppSettings().TimeoutProviderDefaultSeconds = kDeadlineSeconds;
        }));
        const std::vector<std::string> args = row.args(*r.dir);
        r.start = std::chrono::steady_clock::now();
        r.pid = mardotel::testing::StartProgramCopy(*r.dir, args);
        ASSERT_GT(r.pid, 0);
        running.push_back(std::move(r));
    }
    // Each child's end is taken as it comes, not in the rows' order.
    for (size_t left = running.size(); left > 0;) {
        for (Running& r : running) {
            if (r.ended) continue;
            int status = 0;
            if (::waitpid(r.pid, &status, WNOHANG) != r.pid) continue;
            r.took = std::chrono::steady_clock::now() - r.start;
            r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            r.ended = true;
            --left;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        const Running& r = running[i];
        EXPECT_EQ(r.code == 0, rows[i].endsWithZero) << ReadRaw(*r.dir / "child-stderr.txt");
        EXPECT_GE(r.took, std::chrono::seconds(kDeadlineSeconds - 1));
        EXPECT_LT(r.took, std::chrono::seconds(kDeadlineSeconds + kMarginSeconds));
        const std::string status = ReadRaw(*r.dir / kStatus);
        EXPECT_NE(status.find(rows[i].expectedStatus), std::string::npos) << status;
        const std::string record = ReadRaw(*r.dir / rows[i].record);
        EXPECT_NE(record.find("timed out after 30 s"), std::string::npos) << rows[i].record << ": " << record;
        EXPECT_FALSE(r.server->Requests().empty());
    }
}

}  // namespace
}  // namespace mardotel::cli
