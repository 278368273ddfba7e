/*
 * Tests how the project lanes are recognised from the active project's folder, how numbers are
 * read after a label in report text, and when the Orvistan V4 target counts as met. The target
 * check combines an expected overlay count from the evidence folder with the recovery-status and
 * binary-compare reports in the project.
 */
#include "tool_bridge/project_lanes.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "support/lifecycle_fixture.h"
#include "support/temp_dir.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/text_file.h"

namespace mardotel::tool_bridge {
namespace {

namespace ws = mardotel::workspace;

class ProjectLanes : public mardotel::testing::LifecycleTest {};

TEST_F(ProjectLanes, FoldersAreFoldedAsTheProjectsToolsWriteThem) {
    struct Case {
        const char* folder;
        bool v4;
        bool trevik;
    };
    // V4 needs an Orvistan segment followed by one starting with v4, in any case and with either
    // separator, so "V40" matches but "OrvistanV4" does not. Trevik needs two consecutive Trevik
    // segments, and subfolders below them also match.
    const Case cases[] = {
        {"/work/Orvistan/V4/Main", true, false},
        {"D:\\Work\\Orvistan\\v4\\Main", true, false},
        {"/work/orvistan/v4/", true, false},
        {"/work/Orvistan/V40", true, false},  // contained text
        {"/work/Orvistan/V5", false, false},
        {"/work/OrvistanV4", false, false},
        {"/src/Testproject/Trevik/Trevik", false, true},
        {"C:\\Testproject\\trevik\\TREVIK\\", false, true},
        {"/src/Testproject/Trevik/Trevik/sub", false, true},
        {"/src/Testproject/Trevik", false, false},
        {"", false, false},
        {"   ", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ws::ActiveProject().ProjectFolder = c.folder;
        EXPECT_EQ(IsOrvistanV4Project(), c.v4);
        EXPECT_EQ(IsTrevikProject(), c.trevik);
    }
}

TEST(ReadNumberAfterLabel, FirstDigitRunAfterTheLabel) {
    struct Case {
        const char* text;
        const char* label;
        int anyCase;
        int withCase;
    };
    // The label is searched for and the first run of digits after it is read, skipping other text
    // and stopping at a non-digit. For example, "12,345" gives 12. Only the first occurrence of
    // the label counts, the sign is ignored, large values are clamped to INT_MAX, and no label or
    // no digits gives 0. The WithCase form only matches the label's exact case.
    const Case cases[] = {
        {"V4 overlay count: 12,345", "V4 overlay count:", 12, 12},
        {"v4 overlay count: 7", "V4 overlay count:", 7, 0},
        {"Total Differing Bytes: 12", "total differing bytes:", 12, 0},
        {"count: none yet, later 7 and 8", "count:", 7, 7},
        {"a: 1\r\na: 2", "a:", 1, 1},
        {"label missing 5", "count:", 0, 0},
        {"count: no digits", "count:", 0, 0},
        {"count:-4", "count:", 4, 4},  // the digits carry no sign
        {"count: 2147483647", "count:", INT_MAX, INT_MAX},
        {"count: 99999999999999999999", "count:", INT_MAX, INT_MAX},
        {"first 3 of 10, then 4 of 20", " of ", 10, 10},
        {"", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadNumberAfterLabel(c.text, c.label), c.anyCase);
        EXPECT_EQ(ReadNumberAfterLabelWithCase(c.text, c.label), c.withCase);
    }
}

TEST_F(ProjectLanes, OrvistanV4TargetFromTheReports) {
    CreateLoaded();
    const std::string v4 = tmp / "Work/Orvistan/V4/Main";
    const std::string target = ws::GetEvidenceFolder() + "/v4_next_target.cfg";
    struct Case {
        const char* name;
        std::string folder;
        const char* expected;  // ExpectedOverlayCount line; empty: no file
        const char* status;    // the recovery-status report; empty: none
        const char* compare;   // the binary-compare report; empty: none
        bool satisfied;
    };
    // The target needs a positive expected count, rounded so that 11.6 counts as 12. The overlay
    // count must be at least that, so 13 is enough and 11 is not. Every diff count must be zero: a
    // nonzero "Latest full-binary diff bytes" in the status report fails even when the compare
    // report shows 0. Without a compare report, a status diff of 0 is enough, and all of this
    // applies only inside the V4 lane.
    const Case cases[] = {
        {"met", v4, "ExpectedOverlayCount=12", "V4 overlay count: 12", "Total differing bytes: 0", true},
        {"labels in any case", v4, "expectedoverlaycount=12", "v4 OVERLAY count: 13", "total differing bytes: 0", true},
        {"one overlay short", v4, "ExpectedOverlayCount=12", "V4 overlay count: 11", "Total differing bytes: 0", false},
        {"no compare report, status diff", v4, "ExpectedOverlayCount=12",
         "V4 overlay count: 12\nLatest full-binary diff bytes: 3", "", false},
        {"compare 0, status diff counts", v4, "ExpectedOverlayCount=12",
         "V4 overlay count: 12\nLatest full-binary diff bytes: 3", "Total differing bytes: 0", false},
        {"compare diff", v4, "ExpectedOverlayCount=12", "V4 overlay count: 12", "Total differing bytes: 5", false},
        {"status diff 0 without a compare report", v4, "ExpectedOverlayCount=12",
         "V4 overlay count: 12\nLatest full-binary diff bytes: 0", "", true},
        {"expected rounded", v4, "ExpectedOverlayCount=11.6", "V4 overlay count: 12", "", true},
        {"expected 0", v4, "ExpectedOverlayCount=0", "V4 overlay count: 12", "", false},
        {"no target file", v4, "", "V4 overlay count: 12", "", false},
        {"outside the lane", tmp / "Work/Orvistan/V5", "ExpectedOverlayCount=12", "V4 overlay count: 12",
         "Total differing bytes: 0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ws::ActiveProject().ProjectFolder = c.folder;
        // The target file lives in the shared evidence folder and the reports live under the
        // project, so each case clears all three before writing only its own.
        ws::DeleteFileIfExists(target);
        ws::DeleteFileIfExists(c.folder + "/reports/virud_v4_recovery_status.md");
        ws::DeleteFileIfExists(c.folder + "/reports/virud_v4_binary_compare.md");
        // An empty string in the table means the file is not written.
        if (*c.expected) mardotel::testing::WriteRaw(target, std::string(c.expected) + "\r\n");
        if (*c.status) mardotel::testing::WriteRaw(c.folder + "/reports/virud_v4_recovery_status.md", c.status);
        if (*c.compare) mardotel::testing::WriteRaw(c.folder + "/reports/virud_v4_binary_compare.md", c.compare);
        EXPECT_EQ(IsOrvistanV4TargetSatisfied(), c.satisfied);
    }
}

}  // namespace
}  // namespace mardotel::tool_bridge
