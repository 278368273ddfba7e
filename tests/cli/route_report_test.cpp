// The command line's small report blocks, in-process: the execution header
// read from a cycle's execution result file, the report paths, the compact
// run identifier and the route report with routes that cannot resolve.
#include <gtest/gtest.h>

#include <cctype>

#include "cli/execution_header.h"
#include "cli/route_report.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/settings_file.h"
#include "workspace/text_util.h"

namespace mardotel::cli {
namespace {

using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

// Each test gets a fresh temporary folder, and ProgramFolderScope makes it the program folder, so
// the logs and report paths resolve below it. InitAppSettings runs in both SetUp and TearDown so
// that in-memory changes a test makes, such as disabled providers or stage routes, do not carry
// into the next test.
class CliReportBlocks : public ::testing::Test {
protected:
    void SetUp() override { workspace::InitAppSettings(); }
    void TearDown() override { workspace::InitAppSettings(); }

    mardotel::testing::TempDir dir_;
    // This member is declared after dir_ on purpose: members are built in declaration order, so
    // dir_.path() already exists when the scope is built.
    mardotel::testing::ProgramFolderScope program_{dir_.path()};
};

// The header always starts with RouteSelected. Its value is ProviderUsed when that key is present,
// even when it is empty, and ProviderKey only when ProviderUsed is absent. Reasons missing from
// the file come out empty and SyntheticOutput defaults to false. Only the [ExecutionResult]
// section counts, so the later RouteFallbackReason in [RouteResolution] never shows.
TEST_F(CliReportBlocks, ExecutionHeader) {
    const std::string header = "ExecutionHeader:\r\nRouteSelected=";
    const struct {
        const char* name;
        const char* file;  // nullptr: no file
        std::string expected;
    } cases[] = {
        {"every key",
         "[ExecutionResult]\r\nProviderKey=AUTO_LOCAL\r\nProviderUsed=LMSTUDIO\r\nRouteFallbackReason=codex down\r\n"
         "RouteFailedReason=none left\r\nSyntheticOutput=true\r\n\r\n[RouteResolution]\r\nRouteFallbackReason=later",
         header + "LMSTUDIO\r\nRouteFallbackReason=codex down\r\nRouteFailedReason=none left\r\nSyntheticOutput=true"},
        {"an older file names only the provider key", "[ExecutionResult]\r\nProviderKey=CODEX\r\n",
         header + "CODEX\r\nRouteFallbackReason=\r\nRouteFailedReason=\r\nSyntheticOutput=false"},
        {"a provider used that is given empty stays empty", "[ExecutionResult]\r\nProviderKey=CODEX\r\nProviderUsed=\r\n",
         header + "\r\nRouteFallbackReason=\r\nRouteFailedReason=\r\nSyntheticOutput=false"},
        {"a blank file", "   ", ""},
        {"no file", nullptr, ""},
    };
    for (const auto& c : cases) {
        // Each case gets its own file, named after the case, so the "no file" case points at a
        // path that was never written.
        const std::string path = dir_ / (std::string(c.name) + ".cfg");
        if (c.file) WriteRaw(path, c.file);
        // A whitespace-only file and a missing file both give an empty string rather than a header
        // with empty values.
        EXPECT_EQ(BuildExecutionHeaderText(path), c.expected) << c.name;
    }
}

// The logs folder is Build/Logs below the program folder, and the three report names are fixed
// there, each ending in -last.txt.
TEST_F(CliReportBlocks, ReportPathsAreInTheLogsFolder) {
    const std::string logs = dir_ / "Build/Logs";
    EXPECT_EQ(workspace::GetLogsFolder(), logs);
    EXPECT_EQ(GetRouteReportPath(), logs + "/Mardotel-Route-Report-last.txt");
    EXPECT_EQ(GetProviderAcceptanceReportPath(), logs + "/Mardotel-Provider-Acceptance-last.txt");
    EXPECT_EQ(GetDeliveryCheckReportPath(), logs + "/Mardotel-Delivery-Internal-last.txt");
}

// Two ids are built between two timestamp reads. If the second changed in between, the attempt is
// skipped, up to five times, because only then can the id be compared with the earlier timestamp.
TEST_F(CliReportBlocks, CompactRunIdIsTheSecondItWasMadeIn) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::string before = workspace::GetTimestamp();  // MM-DD-YYYY HH:MM:SS
        const std::string first = BuildCompactRunId(), second = BuildCompactRunId();
        if (workspace::GetTimestamp() != before) continue;  // a second boundary fell in between
        EXPECT_EQ(first, second);
        // The id is 15 characters: month, day and four-digit year, an underscore at index 8, then
        // hour, minute and second. The substr offsets below pick these fields out of the
        // MM-DD-YYYY HH:MM:SS timestamp, skipping its separators.
        ASSERT_EQ(first.size(), 15u) << first;
        for (size_t i = 0; i < first.size(); ++i)
            EXPECT_TRUE(i == 8 ? first[i] == '_' : std::isdigit(static_cast<unsigned char>(first[i]))) << first;
        EXPECT_EQ(first, before.substr(0, 2) + before.substr(3, 2) + before.substr(6, 4) + "_" + before.substr(11, 2) +
                             before.substr(14, 2) + before.substr(17, 2));
        return;
    }
    FAIL() << "every attempt crossed a second";
}

// Every route at AUTO_LOCAL and no local provider usable: the report is
// still written, each description line giving its reason.
TEST_F(CliReportBlocks, RouteReportShowsUnresolvedRoutes) {
    // Provider records 1 through 6 are disabled, so no route set to AUTO_LOCAL below can find a
    // provider.
    for (int i = 1; i <= 6; ++i) workspace::FindProviderRecord(i)->Enabled = 0;
    for (const char* stage : {"DEFINITION", "ELABORATION", "EXPERTBOARD", "DISCUSSION", "EXECUTION", "REVIEW", "TESTING",
                              "COMPLETION"})
        workspace::SetStageRoute(stage, "AUTO_LOCAL");
    std::string message;
    // Writing the report still succeeds when every route is unresolved. The message holds the
    // fixed sentence and the report path.
    ASSERT_TRUE(WriteRouteReport(message)) << message;
    EXPECT_EQ(message, "Route report written.\r\nReportPath=" + GetRouteReportPath());
    const std::string report = ReadRaw(GetRouteReportPath());
    EXPECT_NE(report.find("\r\nRoute.Execution=AUTO_LOCAL\r\n"), std::string::npos) << report;
    // The description lines start after the first blank line, that is, after the first CRLF CRLF.
    const std::string descriptions = report.substr(report.find("\r\n\r\n") + 4);
    size_t lines = 0;
    // The loop splits on CRLF and counts segments. A trailing CRLF moves start to the size and
    // ends the loop, so no empty segment is counted.
    for (size_t start = 0; start < descriptions.size(); ++lines) {
        size_t end = descriptions.find("\r\n", start);
        if (end == std::string::npos) end = descriptions.size();
        EXPECT_NE(descriptions.substr(start, end - start).find(" (unresolved: "), std::string::npos)
            << descriptions.substr(start, end - start);
        start = end + 2;
    }
    // Eight lines, one for each stage set to AUTO_LOCAL above.
    EXPECT_EQ(lines, 8u) << descriptions;
}

}  // namespace
}  // namespace mardotel::cli
