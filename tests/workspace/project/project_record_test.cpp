/*
 * Tests saving the active project record to its state file: exact output against a fixture,
 * replacing a longer older file, keeping line breaks and stray bytes in values from breaking later
 * lines, writing and logging nothing when no project is loaded, and reporting and logging a failed
 * write. It also checks that ClearDefinitionSignatures resets only the signature block, and that
 * FixedText fields cut values to one byte less than their width before they reach the file.
 */
#include <gtest/gtest.h>

#include <string>

#include "project_fixture.h"
#include "support/temp_dir.h"
#include "workspace/cfg_format.h"
#include "workspace/fixed_text.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::workspace::test {
namespace {

using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

// Fixtures are read from the source tree through MARDOTEL_SOURCE_DIR.
std::string Fixture(const std::string& name) {
    return ReadRaw(std::string(MARDOTEL_SOURCE_DIR) + "/tests/workspace/project/fixtures/" + name);
}

// Fills every field with values holding "|", backslashes, CR, LF and a negative number so the
// fixture covers how each is written.
void FillEveryField(ProjectRecord& r, const std::string& root) {
    r.WorkspaceRoot = root + "/Workspaces";
    r.ProjectName = "Demo App";
    r.ProjectFolder = root + "/Demo";
    r.MardotelDataRoot = root + "/Demo/.mardotel";
    r.ProjectMode = "ADOPTED";
    r.ProjectOriginType = "ADOPTED";
    r.TargetLanguage = "cpp";
    r.DetectedProjectType = "CLI tool | library";
    r.DetectedBuildSystem = "CMake\\Ninja";
    r.AnalysisSummary = "Line one\r\nLine two";
    r.MissingSummary = "tests\ndocs";
    r.AnalysisStamp = "12-01-2026 10:00:00";
    r.GoalSummary = "Not written to the file";
    r.CurrentSubGoal = "Write the parser | lexer";
    r.ActiveSubGoalID = "SG0002";
    r.GoalStageStatus = "APPROVED";
    r.GoalApprovalStamp = "12-02-2026 11:00:00";
    r.GoalApprovalInvalidReason = "Raw order changed\r\n";
    r.GoalReady = 1;
    r.ElaborationStageStatus = "Not started";
    r.ElaborationApprovalStamp = "";
    r.ElaborationApprovalInvalidReason = "a\\b";
    r.ElaborationReady = 0;
    r.ExpertsReady = 1;
    r.ExecutionReady = 1;
    r.ValidationReady = 0;
    r.CurrentCycleID = "Cycle_0003";
    r.LastCycleDecision = "RETRY";
    r.LastCycleSummary = "Tests failed:\r\n- parser";
    r.NextActionHint = "Run | again";
    r.LastRejectedStage = "ACTION_CYCLE";
    r.AppliedReviewCycleID = "Cycle_0012";
    r.GoalRevision = 2;
    r.ElaborationRevision = -1;
    r.RetryCount = 3;
    r.SubGoalCount = 5;
    r.CompletedSubGoalCount = 1;
    r.CycleCount = 12;
    r.RawSignature = "raw|sig";
    r.RefinedSignature = "R2";
    r.GoalWorkingSignature = "G3";
    r.GoalSnapshotSignature = "G4";
    r.ElaborationWorkingSignature = "E5";
    r.ElaborationApprovedSignature = "E6";
    r.GoalApprovedValid = 1;
    r.ElaborationApprovedValid = 0;
}

using ProjectState = ProjectFixture;

TEST_F(ProjectState, WritesTheStateFileByteForByte) {
    FillEveryField(ActiveProject(), tmp.path());
    ASSERT_TRUE(SaveProjectState());

    const std::string written = ReadRaw(tmp / "Demo/.mardotel/00_State/00_Mardotel_State.cfg");
    // The fixture holds @ROOT@ where the temporary folder path goes.
    const std::string expected = ReplaceText(Fixture("project_state_full.cfg"), "@ROOT@", tmp.path());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(written, expected);
    // The log gets one " | "-separated line naming the project after a successful save.
    EXPECT_NE(LogText().find(" | Saved project state for Demo App\r\n"), std::string::npos);

    // A project with no applied review decision keeps the file without that
    // later key.
    ActiveProject().AppliedReviewCycleID = "";
    ASSERT_TRUE(SaveProjectState());
    EXPECT_EQ(ReadRaw(tmp / "Demo/.mardotel/00_State/00_Mardotel_State.cfg"),
              ReplaceText(expected, "AppliedReviewCycleID=Cycle_0012\r\n", ""));
}

TEST_F(ProjectState, SavingAgainReplacesTheFile) {
    Load(tmp / "Native", "NATIVE");
    const std::string path = tmp / "Native/00_State/00_Mardotel_State.cfg";
    // The old file is far longer than the new one, so any leftover x run would show the file was
    // not truncated.
    WriteRaw(path, std::string(5000, 'x'));
    ActiveProject().CycleCount = 7;
    ASSERT_TRUE(SaveProjectState());
    const std::string text = ReadRaw(path);
    EXPECT_EQ(text.find('x' + std::string(10, 'x')), std::string::npos);
    EXPECT_EQ(text.substr(0, 11), "[Project]\r\n");
    // The file starts with the [Project] header and ends with the CycleCount line and a CRLF.
    EXPECT_EQ(text.substr(text.size() - 14), "CycleCount=7\r\n");
}

TEST_F(ProjectState, RawValuesCannotPlantKeyLines) {
    Load(tmp / "Native", "NATIVE");
    // Embedded line breaks must not turn into separate key lines: the file keeps 44 lines and
    // GoalReady and CycleCount still read 0.
    ActiveProject().ProjectName = "Demo\r\nGoalReady=1";
    ActiveProject().TargetLanguage = "c\nCycleCount=99";
    // A "|" in a signature comes back unchanged.
    ActiveProject().RawSignature = "a|b";
    ASSERT_TRUE(SaveProjectState());
    const std::string text = ReadRaw(tmp / "Native/00_State/00_Mardotel_State.cfg");
    EXPECT_EQ(CountLines(text), 44);
    EXPECT_EQ(GetCfgValue(text, "GoalReady", "?"), "0");
    EXPECT_EQ(GetCfgValue(text, "CycleCount", "?"), "0");
    EXPECT_EQ(GetCfgValue(text, "RawSignature", "?"), "a|b");
}

TEST_F(ProjectState, Byte26InASummaryCostsNoLaterLine) {
    Load(tmp / "Native", "NATIVE");
    // The byte is written as a space, giving three spaces, and the later keys stay readable
    // through ReadTextFile.
    ActiveProject().LastCycleSummary = "Model said \x1a then more";
    ActiveProject().GoalRevision = 5;
    ActiveProject().CycleCount = 7;
    ASSERT_TRUE(SaveProjectState());
    const std::string text = ReadTextFile(tmp / "Native/00_State/00_Mardotel_State.cfg");
    EXPECT_EQ(GetCfgValue(text, "LastCycleSummary", "?"), "Model said   then more");
    EXPECT_EQ(GetCfgValue(text, "GoalRevision", "?"), "5");
    EXPECT_EQ(GetCfgValue(text, "CycleCount", "?"), "7");
}

TEST_F(ProjectState, NothingLoadedWritesAndLogsNothing) {
    ActiveProject().MardotelDataRoot = tmp / "Data";
    // A blank project folder means no project is loaded, even with a data root set.
    ActiveProject().ProjectFolder = "   ";
    EXPECT_FALSE(IsProjectLoaded());
    EXPECT_FALSE(SaveProjectState());
    EXPECT_FALSE(RawExists(tmp / "Data/00_State"));
    // Neither the state folder nor the application log is created.
    EXPECT_FALSE(RawExists(GetAppLogPath()));
}

TEST_F(ProjectState, AFailedWriteIsReportedAndLogged) {
    Load(tmp / "Native", "NATIVE");
    // A file named 00_State blocks the folder, so the write fails and only a failure line is
    // logged.
    WriteRaw(tmp / "Native/00_State", "a file where the folder belongs");
    EXPECT_FALSE(SaveProjectState());
    const std::string log = LogText();
    EXPECT_NE(log.find("Failed to save project state for Demo"), std::string::npos);
    EXPECT_EQ(log.find("Saved project state"), std::string::npos);
    // The blocking file is left unchanged.
    EXPECT_EQ(ReadRaw(tmp / "Native/00_State"), "a file where the folder belongs");
}

TEST_F(ProjectState, ClearDefinitionSignaturesEmptiesOnlyTheTrackingBlock) {
    FillEveryField(ActiveProject(), tmp.path());
    ClearDefinitionSignatures();
    const ProjectRecord& r = ActiveProject();
    // The six signatures and two valid flags are cleared; GoalReady and CycleCount keep their
    // values.
    for (const std::string& s : {r.RawSignature.str(), r.RefinedSignature.str(), r.GoalWorkingSignature.str(),
                                 r.GoalSnapshotSignature.str(), r.ElaborationWorkingSignature.str(),
                                 r.ElaborationApprovedSignature.str()})
        EXPECT_EQ(s, "");
    EXPECT_EQ(r.GoalApprovedValid, 0);
    EXPECT_EQ(r.ElaborationApprovedValid, 0);
    EXPECT_EQ(r.GoalReady, 1);
    EXPECT_EQ(r.CycleCount, 12);
}

// A FixedText<8> keeps at most 7 bytes; if the cut would fall inside a multi-byte sequence, the
// whole sequence goes, so six letters plus a two-byte sequence keep only the six letters.
TEST(FixedWidthText, KeepsOneCharacterLessThanItsWidth) {
    struct Case {
        std::string in;
        std::string kept;
    } cases[] = {
        {"", ""},
        {"abcdefg", "abcdefg"},
        {"abcdefgh", "abcdefg"},
        {"abcdefghijkl", "abcdefg"},
        {"abcde\xC3\xA9", "abcde\xC3\xA9"},          // seven bytes fit
        {"abcdef\xC3\xA9", "abcdef"},                // the cut would split the sequence
        {"abcd\xE2\x82\xAC" "x", "abcd\xE2\x82\xAC"},  // a three-byte sequence ends at the cut
        {"abcde\xE2\x82\xAC", "abcde"},
    };
    for (const auto& c : cases) {
        FixedText<8> t = c.in;
        EXPECT_EQ(t.str(), c.kept);
        FixedText<8> u;
        // Assigning from a string_view cuts by the same rule as constructing.
        u = std::string_view(c.in);
        EXPECT_EQ(u.str(), c.kept);
    }
    FixedText<4> narrow;
    // Assigning from a wider FixedText cuts to the narrower width, keeping 3 bytes.
    narrow = FixedText<16>("longer text");
    EXPECT_EQ(narrow, "lon");
    // Equality works against other widths, C strings and std::string, comparing the kept text.
    EXPECT_TRUE(narrow == FixedText<8>("lon"));
    EXPECT_TRUE("lon" == narrow);
    EXPECT_FALSE(narrow == std::string("long"));
}

TEST_F(ProjectState, OverlongValuesAreCutInTheRecordAndTheFile) {
    Load(tmp / "Native", "NATIVE");
    ActiveProject().AnalysisSummary = std::string(600, 's');
    ActiveProject().ProjectName = std::string(200, 'n');
    // By the one-less rule these fields are 512 and 128 bytes wide, and the file gets the cut
    // values.
    EXPECT_EQ(ActiveProject().AnalysisSummary.size(), 511u);
    EXPECT_EQ(ActiveProject().ProjectName.size(), 127u);
    ASSERT_TRUE(SaveProjectState());
    const std::string text = ReadRaw(tmp / "Native/00_State/00_Mardotel_State.cfg");
    EXPECT_EQ(GetCfgValue(text, "AnalysisSummary", ""), std::string(511, 's'));
    EXPECT_EQ(GetCfgValue(text, "ProjectName", ""), std::string(127, 'n'));
}

}  // namespace
}  // namespace mardotel::workspace::test
