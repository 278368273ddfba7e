/*
 * Tests how the concrete evidence bundle text is put together: the truncation rule, the
 * work-order, README and V4 sections, the result and response sections read from the cycle's logs,
 * single file sections, and the expected-outputs check. The fixture creates a loaded project,
 * starts a new cycle and stores the canonical root and the cycle's execution evidence folder. Head
 * and Section rebuild the exact CRLF text the bundle should contain, so the tests can compare
 * whole strings or search for one section.
 */
#include "tool_bridge/evidence_bundle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/canonical_path.h"
#include "support/lifecycle_fixture.h"
#include "support/temp_dir.h"
#include "workspace/cycle_record.h"
#include "workspace/project_record.h"
#include "workspace/text_file.h"

namespace mardotel::tool_bridge {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::WriteRaw;

// The limit has a floor of 256 and is used as given above that. Text longer than the limit keeps
// that many bytes and gets a CRLF marker with the full length.
TEST(EvidenceText, Truncation) {
    const std::string exact(256, 'a');
    EXPECT_EQ(TruncateEvidenceText(exact, 256), exact);
    EXPECT_EQ(TruncateEvidenceText(exact, 100), exact);  // below 256 counts as 256
    const std::string longer(300, 'b');
    // With a limit of 100 raised to 256, the first 256 of the 300 'b's stay, followed by the
    // marker naming 300.
    EXPECT_EQ(TruncateEvidenceText(longer, 100), std::string(256, 'b') + "\r\n[truncated, total_chars=300]");
    const std::string message(2000, 'm');
    EXPECT_EQ(TruncateEvidenceText(message, 900), std::string(900, 'm') + "\r\n[truncated, total_chars=2000]");
    // A cut that would fall inside a character steps back before it.
    const std::string accents = std::string(255, 'x') + "\xC3\xA9" + "tail";
    // The count is in bytes: 255 + 2 + 4 = 261. A cut at 256 would split the two-byte é, so only
    // 255 bytes are kept.
    EXPECT_EQ(TruncateEvidenceText(accents, 256), std::string(255, 'x') + "\r\n[truncated, total_chars=261]");
    const std::string euro = std::string(254, 'x') + "\xE2\x82\xAC" + "tail";
    // The three-byte euro sign covers bytes 255 to 257. The cut therefore falls back to 254, and
    // the total is still 254 + 3 + 4 = 261.
    EXPECT_EQ(TruncateEvidenceText(euro, 256), std::string(254, 'x') + "\r\n[truncated, total_chars=261]");
}

class EvidenceBundle : public mardotel::testing::LifecycleTest {
protected:
    void SetUp() override {
        LifecycleTest::SetUp();
        std::string created = CreateLoaded();
        // The bundle prints the project folder as it is set, so setting the canonical form lets
        // the expectations use the same root string.
        ASSERT_TRUE(platform::CanonicalPath(created, root));
        ws::ActiveProject().ProjectFolder = root;
        std::string message;
        // Starting a cycle gives GetCurrentCycleId and the execution evidence folder their values,
        // and Head and the log test depend on both.
        ASSERT_TRUE(ws::StartNewCycle(message)) << message;
        evidence = ws::GetCycleExecutionEvidenceFolder();
        ASSERT_FALSE(evidence.empty());
    }
    std::string Head() const {
        return "# Concrete Evidence Bundle\r\n\r\nProjectRoot=" + root + "\r\nCycleID=" + ws::GetCurrentCycleId() +
               "\r\n\r\n";
    }
    // A null content pointer stands for a file that is absent or refused, which gives Exists=0 and
    // no content block. Content sits between a "<<Content" line and a ">>" line.
    static std::string Section(const std::string& title, const std::string& path, const std::string* content) {
        std::string s = "## " + title + "\r\nPath=" + path + "\r\n";
        if (!content) return s + "Exists=0\r\n\r\n";
        return s + "Exists=1\r\n<<Content\r\n" + *content + "\r\n>>\r\n\r\n";
    }
    std::string root;
    std::string evidence;
};

TEST_F(EvidenceBundle, WorkOrderReadmeAndV4Sections) {
    const std::string order = "Run tools\\v4_acceptance.cmd and report.";
    ASSERT_TRUE(ws::WriteTextFile(ws::GetWorkOrderMdPath(), order));
    std::string bundle = BuildConcreteEvidenceBundle();
    // The work order names v4_acceptance, so the four V4 sections follow the README in this fixed
    // order. None of those files exist, so each one shows as missing.
    std::string expected = Head() + Section("Cycle work order", ws::GetWorkOrderMdPath(), &order);
    const std::string readmePath = root + "/README.md";
    const std::string readme = ws::ReadTextFile(readmePath);
    // The README may or may not exist after CreateLoaded, so the expected section follows what is
    // on disk.
    expected += Section("Target README.md", readmePath, platform::IsRegularFile(readmePath) ? &readme : nullptr);
    expected += Section("V4 binary compare report", root + "/reports/virud_v4_binary_compare.md", nullptr);
    expected += Section("V4 recovery status report", root + "/reports/virud_v4_recovery_status.md", nullptr);
    expected += Section("V4 overlay manifest", root + "/overlays/virud_v4_overlays.json", nullptr);
    expected += Section("V4 acceptance wrapper", root + "/tools/v4_acceptance.cmd", nullptr);
    EXPECT_EQ(bundle, expected);

    // Without the words, no V4 sections; a missing README shows as missing.
    ASSERT_TRUE(ws::WriteTextFile(ws::GetWorkOrderMdPath(), "Build calc."));
    ws::DeleteFileIfExists(readmePath);
    bundle = BuildConcreteEvidenceBundle();
    // "Build calc." names no V4 file, so no section title starting with "V4 " appears.
    EXPECT_EQ(bundle.find("V4 "), std::string::npos);
    EXPECT_NE(bundle.find(Section("Target README.md", readmePath, nullptr)), std::string::npos);
    // A long work order is cut to 6000.
    ASSERT_TRUE(ws::WriteTextFile(ws::GetWorkOrderMdPath(), std::string(7000, 'w') + " virud_v4"));
    bundle = BuildConcreteEvidenceBundle();
    // 7000 'w's plus " virud_v4" make 7009 bytes. The work-order section keeps 6000, adds the
    // marker and then closes with ">>", and the "virud_v4" words still bring in the V4 sections.
    EXPECT_NE(bundle.find(std::string(6000, 'w') + "\r\n[truncated, total_chars=7009]\r\n>>"), std::string::npos);
    EXPECT_NE(bundle.find("## V4 overlay manifest"), std::string::npos);
}

// Log lines name the result and response files by line number; a line that
// names a file outside the allowed roots shows as missing, unread.
TEST_F(EvidenceBundle, SectionsOfTheLogsByLineNumber) {
    const std::string a = evidence + "/tool_bridge/Pass_001/Action_000001";
    WriteRaw(a + "/result.cfg", "FinalDecision=SUCCESS");
    WriteRaw(a + "/response.json", "{\"status\":\"SUCCESS\"}");
    WriteRaw(root + "/notes.txt", "in the project");
    // The secret sits outside the project root, and link.txt inside the root points at it. Neither
    // path may let its text into the bundle.
    WriteRaw(tmp / "secret.txt", "TOP SECRET");
    ASSERT_EQ(symlink((tmp / "secret.txt").c_str(), (root + "/link.txt").c_str()), 0);
    const std::string commands = "FileTools::ReadFile | SUCCESS | " + a + "/result.cfg\r\n"
                                 "FileTools::ReadFile | SUCCESS | " + root + "/notes.txt\r\n"
                                 "Message: no bar here\r\n"
                                 "\r\n"
                                 "X | FAILED | " + tmp / "secret.txt" + "\r\n"
                                 "X | FAILED | " + root + "/link.txt\r\n"
                                 "Message: a | ../../secret.txt";
    WriteRaw(evidence + "/commands.md", commands);
    // Lines of produced_artifacts.md are taken whole, bar included, and the blank second line only
    // uses up number 2.
    WriteRaw(evidence + "/produced_artifacts.md", a + "/response.json\r\n\r\nFile metadata: Path=x | Bytes=1\r\nNone");
    const std::string bundle = BuildConcreteEvidenceBundle();

    const std::string result = "FinalDecision=SUCCESS", notes = "in the project", response = "{\"status\":\"SUCCESS\"}";
    EXPECT_NE(bundle.find(Section("MCP result 1", a + "/result.cfg", &result)), std::string::npos);
    EXPECT_NE(bundle.find(Section("MCP result 2", root + "/notes.txt", &notes)), std::string::npos);
    EXPECT_EQ(bundle.find("MCP result 3"), std::string::npos);
    EXPECT_EQ(bundle.find("MCP result 4"), std::string::npos);
    EXPECT_NE(bundle.find(Section("MCP result 5", tmp / "secret.txt", nullptr)), std::string::npos);
    EXPECT_NE(bundle.find(Section("MCP result 6", root + "/link.txt", nullptr)), std::string::npos);
    EXPECT_NE(bundle.find(Section("MCP result 7", "../../secret.txt", nullptr)), std::string::npos);
    // Neither the direct path nor the link lets the secret's content into the bundle.
    EXPECT_EQ(bundle.find("TOP SECRET"), std::string::npos);
    EXPECT_NE(bundle.find(Section("MCP response 1", a + "/response.json", &response)), std::string::npos);
    EXPECT_EQ(bundle.find("MCP response 2"), std::string::npos);
    EXPECT_NE(bundle.find(Section("MCP response 3", "File metadata: Path=x | Bytes=1", nullptr)), std::string::npos);
    EXPECT_NE(bundle.find(Section("MCP response 4", "None", nullptr)), std::string::npos);
    // Results come before responses.
    EXPECT_LT(bundle.find("MCP result 7"), bundle.find("MCP response 1"));
}

TEST_F(EvidenceBundle, AppendFileEvidenceForms) {
    std::string text;
    // A path of only spaces appends nothing at all, not even a missing section.
    AppendFileEvidence(text, "T", "   ", 300);
    EXPECT_EQ(text, "");
    WriteRaw(root + "/f.txt", std::string(400, 'f'));
    // The path is trimmed before use, and the limit of 300 keeps 300 of the 400 bytes.
    AppendFileEvidence(text, "T", " " + root + "/f.txt ", 300);
    const std::string cut = std::string(300, 'f') + "\r\n[truncated, total_chars=400]";
    EXPECT_EQ(text, Section("T", root + "/f.txt", &cut));
    text.clear();
    AppendFileEvidence(text, "T", root, 300);  // a folder is no file
    EXPECT_EQ(text, Section("T", root, nullptr));
}

// CheckExpectedOutputs reads the ExpectedOutputs block of the cycle's work-order cfg and checks
// each item under the project root. With no block, the result is empty.
TEST_F(EvidenceBundle, ExpectedOutputs) {
    const std::string cfg = ws::GetWorkOrderCfgPath();
    ASSERT_TRUE(ws::WriteTextFile(cfg, "Status=READY\r\n"));
    EXPECT_EQ(CheckExpectedOutputs(), "");

    // A leading "- " is dropped and only the first word counts, so "calc.exe when…" checks
    // calc.exe and "readme.txt - the notes" checks readme.txt. The blank "-  " item is skipped.
    // build/calc.exe and C:\out.txt produce no message here.
    ASSERT_TRUE(ws::WriteTextFile(cfg, "<<ExpectedOutputs\r\n"
                                       "- calc.exe when the build succeeds\r\n"
                                       "- build/calc.exe\r\n"
                                       "C:\\out.txt\r\n"
                                       "-  \r\n"
                                       "readme.txt - the notes\r\n"
                                       "smoke_test.log\r\n"
                                       "present.txt\r\n"
                                       ">>\r\n"));
    WriteRaw(root + "/present.txt", "x");
    WriteRaw(root + "/smoke_test.log", "FAIL one\nFAIL two\n");
    // Messages are joined by CRLF with none at the end. smoke_test.log exists, but it holds only
    // FAIL lines and so fails the PASS check.
    EXPECT_EQ(CheckExpectedOutputs(), "Missing expected output: calc.exe\r\n"
                                      "Missing expected output: readme.txt\r\n"
                                      "Expected smoke_test.log to contain PASS evidence.");
    // A lower-case "pass" counts as PASS evidence.
    WriteRaw(root + "/smoke_test.log", "all pass\n");
    WriteRaw(root + "/calc.exe", "x");
    WriteRaw(root + "/readme.txt", "x");
    EXPECT_EQ(CheckExpectedOutputs(), "");
    // A folder of that name is no file.
    ASSERT_TRUE(ws::EnsureFolder(root + "/present.txt.d"));
    ASSERT_TRUE(ws::WriteTextFile(cfg, "<<ExpectedOutputs\r\npresent.txt.d\r\n>>\r\n"));
    EXPECT_EQ(CheckExpectedOutputs(), "Missing expected output: present.txt.d");
}

}  // namespace
}  // namespace mardotel::tool_bridge
