// The stage commands and the smoke run share the flushes of their files as
// a cycle does, and a status that reports them done is written only once
// they are on disk. In process, where the writes and flushes are counted and
// a failing flush can be injected.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_status.h"
#include "cli/command_line_run.h"
#include "platform/durable_batch.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "project/project_lifecycle.h"
#include "support/lifecycle_fixture.h"
#include "support/temp_dir.h"
#include "workspace/run_context.h"

namespace mardotel::cli {
namespace {

using mardotel::testing::ReadRaw;

class StageFlushes : public mardotel::testing::LifecycleTest {
protected:
    void TearDown() override {
        platform::SetCommandLineArgsForTesting(savedArgs_);
        workspace::Overrides() = {};
        LifecycleTest::TearDown();
    }
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), Program() + "/mardotel");
        platform::SetCommandLineArgsForTesting(args);
        project::ResetProjectState();
        return RunCommandLine();
    }
    std::vector<std::string> savedArgs_ = platform::CommandLineArgs();
};

// Each write on its own waits twice for the disk (its file, its folder);
// grouped, a file and a folder are flushed once each, however often written.
TEST_F(StageFlushes, StageCommandsAndTheSmokeRunGroupTheirFlushes) {
    CreateLoaded("P");
    const std::vector<std::string> lines[] = {
        {"--stage", "goal", "--project", "P", "--raw-text", "Build a small tool"},
        {"--stage", "experts", "--project", "P", "--expert-ids", "E000001;E000002"},
        {"--stage", "settings", "--project", "P"},
        {"--smoke", "minimal", "--project", "S"},
    };
    for (const auto& args : lines) {
        const std::uint64_t writes = platform::DurableWriteCount(), flushes = platform::DurableFlushCount();
        ASSERT_EQ(Run(args), 0) << args[1] << ": " << ReadRaw(GetCliLastPath());
        const std::uint64_t wrote = platform::DurableWriteCount() - writes;
        const std::uint64_t flushed = platform::DurableFlushCount() - flushes;
        EXPECT_GT(wrote, 0u) << args[1];
        EXPECT_LT(flushed, 2 * wrote) << args[1];
        EXPECT_TRUE(ReadRaw(GetCliLastPath()).starts_with("CLI stage completed: ")) << args[1];
    }
}

// A flush that fails after its write was reported done turns the run into a
// failure: the status never says a stage completed whose files are not on
// disk.
TEST_F(StageFlushes, AFailedFlushIsAFailedRunNotACompletedStage) {
    CreateLoaded("P");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--stage", "settings", "--project", "P"},
                                                 {"--smoke", "minimal", "--project", "S"}}) {
        platform::InjectFileFault(platform::FileOp::Flush, 1);
        EXPECT_EQ(Run(args), 1) << args[1];
        const std::string status = ReadRaw(GetCliLastPath());
        EXPECT_TRUE(status.starts_with("The run's files could not be flushed to disk.\r\n")) << status;
        platform::ClearFileFaults();
    }
}

}  // namespace
}  // namespace mardotel::cli
