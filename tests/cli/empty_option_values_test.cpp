// An option given an empty value never makes the program end with 0 having
// done and said nothing: a blank --stage is the dashboard (without a display
// the run ends as a bare one does), an option whose value alone asks for an
// action is refused before anything is loaded, and every other option reads
// its blank as its own rules say while the rest of the line still runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "cli/option_check.h"
#include "cli/program_child.h"
#include "support/temp_dir.h"

namespace mardotel::cli {
namespace {

using mardotel::testing::ProgramRun;
using mardotel::testing::RunProgramCopy;
using mardotel::testing::TempDir;

// The options of the usage text that take a value: those a line ending
// right after them is refused for.
std::vector<std::string> ValueOptions() {
    std::vector<std::string> names;
    for (const std::string& name : ListUsageOptionNames())
        if (CheckCommandLine({"mardotel", name}) == "Missing value for " + name + ".") names.push_back(name);
    return names;
}

// The options whose value alone asks for an action.
const std::set<std::string> kActionOptions = {"--provider-job", "--task",  "--adopt-folder", "--save-snapshot",
                                              "--load-snapshot", "--smoke", "--smoke-profile", "--ui-smoke"};

TEST(EmptyOptionValues, ABlankStageIsTheDashboardAsABareRunIs) {
    TempDir dir;
    const ProgramRun bare = RunProgramCopy(dir, {});
    ASSERT_EQ(bare.code, 69);
    ASSERT_FALSE(bare.err.empty());
    const std::vector<std::string> lines[] = {
        {"--stage", ""}, {"--stage", "  "}, {"--stage", "dashboard"}, {"--stage", "", "--project", "P"}};
    for (const auto& args : lines) {
        const ProgramRun run = RunProgramCopy(dir, args);
        EXPECT_EQ(run.code, 69) << args[1];
        EXPECT_EQ(run.err, bare.err) << args[1];
    }
    // A project alone is still nothing to do, and says nothing.
    const ProgramRun project = RunProgramCopy(dir, {"--project", "P"});
    EXPECT_EQ(project.code, 0);
    EXPECT_EQ(project.out + project.err, "");
}

TEST(EmptyOptionValues, EveryValueOptionEitherRefusesItsBlankOrRunsTheRestOfTheLine) {
    TempDir dir;
    const std::vector<std::string> options = ValueOptions();
    ASSERT_GT(options.size(), 60u) << "the usage text lists the value options";
    for (const std::string& action : kActionOptions)
        EXPECT_NE(std::find(options.begin(), options.end(), action), options.end()) << action;
    for (const std::string& name : options) {
        if (name == "--stage") continue;  // the dashboard, above
        if (kActionOptions.count(name)) {
            const ProgramRun run = RunProgramCopy(dir, {name, ""});
            EXPECT_EQ(run.code, 64) << name;
            EXPECT_EQ(run.out, "") << name;
            EXPECT_EQ(run.err, "Empty value for " + name + ".\nRun mardotel --help for the options.\n") << name;
            // Blank after trimming is blank too.
            EXPECT_EQ(RunProgramCopy(dir, {"--project", "P", name, " "}).code, 64) << name;
            continue;
        }
        const ProgramRun run = RunProgramCopy(dir, {name, "", "--stage", "settings", "--project", "P"});
        EXPECT_EQ(run.code, 0) << name << ": " << run.err;
        EXPECT_NE(run.out.find("CLI stage completed: SETTINGS\n"), std::string::npos) << name << ": " << run.out;
    }
}

}  // namespace
}  // namespace mardotel::cli
