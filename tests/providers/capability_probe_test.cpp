/*
 * Tests RunCapabilityProbe, TestProviderConnection and the probe steps in detail against a
 * loopback OpenAiDouble and, for kTavenrix, a shell script installed in the program folder's
 * Tools. The CapabilityProbe fixture resets the app settings, points the three endpoint records at
 * the double and routes every POST through chat_. Each test sets chat_ to play the provider. It
 * then checks the returned code, the message, the provider record in memory and as reloaded from
 * the settings file, and the files left in the probe folder. ConnectionTest adds a coding agent at
 * MARDOTEL_FAKE_AGENT for kCodex.
 */
#include "providers/capability_probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "providers/detail/capability_probe_steps.h"
#include "providers/stage_provider_run.h"
#include "support/current_folder_scope.h"
#include "support/environment_scope.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"
#include "workspace/cfg_format.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/settings_file.h"

namespace mardotel::providers {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::DoubleReply;
using mardotel::testing::HttpRequestRecord;
using mardotel::testing::JsonQuote;
using mardotel::testing::LastMessageContent;
using mardotel::testing::OpenAiDouble;
using mardotel::testing::ReadRaw;
using mardotel::testing::RawExists;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

// Short aliases for the registry's provider indexes. The tests probe kLmStudio and kTavenrix,
// refuse kCodex a probe, and check kOpenAi only through the connection tests.
constexpr int kCodex = ws::kProviderCodex;
constexpr int kLmStudio = ws::kProviderLmStudio;
constexpr int kTavenrix = ws::kProviderTavenrix;
constexpr int kOpenAi = ws::kProviderOpenAi;

// Builds a 200 chat-completions body with one assistant choice. JsonQuote escapes the content, so
// CR, LF and quotes in a test's reply reach the parsed message intact.
DoubleReply ChatText(const std::string& content) {
    return {200, "{\"choices\":[{\"index\":0,\"message\":{\"role\":\"assistant\",\"content\":" + JsonQuote(content) +
                     "},\"finish_reason\":\"stop\"}]}"};
}

// The text between `before` and the next `end`, searched in `text`.
std::string Between(const std::string& text, const std::string& before, const std::string& end) {
    // Example: Between("a \"x\" b", "a \"", "\"") finds the prefix at 0, starts at 3 and returns
    // x. A missing `before` gives an empty string. A missing `end` makes find return npos, so the
    // count npos - from runs past the end and substr returns the rest of the text.
    const size_t at = text.find(before);
    if (at == std::string::npos) return {};
    const size_t from = at + before.size();
    return text.substr(from, text.find(end, from) - from);
}

// Fails the test unless the folder holds exactly one entry, since each probe run is expected to
// make one subfolder. An absent folder counts as zero entries and gives an empty path.
std::string OnlyFolderIn(const std::string& folder) {
    std::vector<std::string> found;
    if (std::filesystem::is_directory(folder))
        for (const auto& e : std::filesystem::directory_iterator(folder)) found.push_back(e.path().string());
    EXPECT_EQ(found.size(), 1u) << folder;
    return found.empty() ? std::string() : found.front();
}

// A fake gateway probe script: records its arguments and the key variable
// into FAKE_PROBE_RECORD, prints a console line, then writes FAKE_PROBE_RESULT
// (when set) as mcp_result.cfg, or hangs when FAKE_PROBE_HANG is set.
constexpr const char* kFakeProbeScript = R"(#!/bin/sh
for a in "$@"; do printf 'argv=%s\n' "$a"; done > "$FAKE_PROBE_RECORD"
printf 'key=%s\n' "$MARDOTEL_PROBE_API_KEY" >> "$FAKE_PROBE_RECORD"
out=""
while [ $# -gt 0 ]; do
  if [ "$1" = "-OutDir" ]; then out="$2"; fi
  shift
done
echo "fake probe console"
if [ -n "$FAKE_PROBE_HANG" ]; then sleep 30; fi
if [ -n "${FAKE_PROBE_RESULT+x}" ]; then printf '%s' "$FAKE_PROBE_RESULT" > "$out/mcp_result.cfg"; fi
)";

// Default settings in a temporary program folder whose name a shell would
// expand; the endpoints point at a loopback double whose chat replies the test
// chooses.
class CapabilityProbe : public ::testing::Test {
protected:
    // The program folder must exist before settings are initialised; InitAppSettings gives default
    // records, which are then pointed at the double.
    void SetUp() override {
        std::filesystem::create_directories(program_);
        ws::InitAppSettings();
        // All three endpoints share the double's /v1 base, so any call they make lands in Answer.
        for (int index : {kLmStudio, kTavenrix, kOpenAi}) Record(index).PathOrUrl = server_.Url("/v1");
        Record(kLmStudio).Enabled = 1;
        Record(kTavenrix).Enabled = 1;
        // The gateway test checks that this key reaches the script only through its environment
        // and appears in no file of the probe folder.
        Record(kTavenrix).ApiKey = "sk-gateway-secret";
        // Shortens the wait bounds of the MCP probe launcher; TearDown passes an empty set to undo
        // this before resetting settings.
        detail::SetMcpProbeWaitsForTesting({5000, 3, 20});
    }
    void TearDown() override {
        detail::SetMcpProbeWaitsForTesting({});
        ws::InitAppSettings();
    }

    // Dereferences FindProviderRecord without a check, so only indexes the registry knows may be
    // passed.
    static ws::ProviderRecord& Record(int index) { return *ws::FindProviderRecord(index); }

    // Only POSTs go to chat_, and only once a test has set it; the reply is chosen from the last
    // message's content, which holds the prompt. Other requests, such as a connection test's model
    // list, get OpenAiDouble::Standard's answer.
    DoubleReply Answer(const HttpRequestRecord& request) {
        if (request.method == "POST" && chat_) return chat_(LastMessageContent(request.body));
        return OpenAiDouble::Standard(request);
    }

    // ProbeFolder asserts there is exactly one run folder below CapabilityProbe, so a test that
    // probes twice clears the output folder first.
    std::string ProbeFolder(int index) { return OnlyFolderIn(ws::GetProviderOutputDir(index) + "/CapabilityProbe"); }

    // The record as the saved settings file gives it back.
    static ws::ProviderRecord Saved(int index) {
        // Snapshots the in-memory record, reloads every setting from the file, copies the reloaded
        // record and puts the snapshot back. The other records keep their reloaded values, which
        // is why ConnectionTest reruns SetUp after calling this.
        const ws::ProviderRecord now = Record(index);
        ws::InitAppSettings();
        ws::LoadAppConfig();
        ws::ProviderRecord saved = Record(index);
        Record(index) = now;
        return saved;
    }

    // Puts kFakeProbeScript where the probe looks for it, below the program folder whose name
    // holds shell syntax, and tells the script where to record its arguments.
    void InstallFakeScript() {
        const std::string script = program_ + "/Tools/mardotel_tavenrix_mcp_probe.sh";
        WriteRaw(script, kFakeProbeScript);
        platform::SetEnvVar("FAKE_PROBE_RECORD", dir_ / "probe_record.txt");
    }

    TempDir dir_;
    // The name holds a command substitution and single quotes. The gateway test asserts the
    // launcher quotes them and that no file named pwned appears; the missing-script message shows
    // the path verbatim.
    std::string program_ = dir_ / "prog $(touch pwned) 'q'";
    // Members initialise in declaration order, so dir_ exists before program_ is built from it and
    // before the scopes switch the program and current folders to it.
    mardotel::testing::ProgramFolderScope scope_{program_};
    mardotel::testing::CurrentFolderScope current_{dir_.path()};
    // Resets the listed variables when the test ends, so a value a test sets, like
    // FAKE_PROBE_HANG, cannot reach another test.
    mardotel::testing::EnvironmentScope environment_{"OPENAI_API_KEY", "FAKE_PROBE_RECORD", "FAKE_PROBE_RESULT",
                                                     "FAKE_PROBE_HANG"};
    std::function<DoubleReply(const std::string&)> chat_;
    // Declared after chat_, so chat_ exists when the double starts and outlives it on destruction,
    // while the callback can still run.
    OpenAiDouble server_{[this](const HttpRequestRecord& r) { return Answer(r); }};
};

TEST_F(CapabilityProbe, OnlyTheLocalEndpointsTakeAProbe) {
    // A status from an earlier connection test must survive. An agent gets a zero result, this
    // message and no probe folder.
    Record(kCodex).LastStatus = "Test Passed";
    std::string message;
    EXPECT_EQ(RunCapabilityProbe(kCodex, message), 0);
    EXPECT_EQ(message, "This provider does not require a capability probe.");
    EXPECT_EQ(Record(kCodex).LastStatus.str(), "Test Passed");
    EXPECT_FALSE(RawExists(ws::GetProviderOutputDir(kCodex) + "/CapabilityProbe"));

    // A disabled endpoint returns 0 with its own message. The HasFileRead check below shows the
    // refusal comes before any flag changes.
    Record(kLmStudio).Enabled = 0;
    Record(kLmStudio).HasFileRead = 1;
    EXPECT_EQ(RunCapabilityProbe(kLmStudio, message), 0);
    EXPECT_EQ(message, "Provider is disabled.");
    EXPECT_EQ(Record(kLmStudio).HasFileRead, 1);  // flags are cleared only after validation
}

TEST_F(CapabilityProbe, PingPassesOnTheTokenAnywhereInAnyCase) {
    // Answers with the prompt's last line, the token, lowered and set among CRLFs and other words;
    // a pass shows the probe finds it anywhere in the reply and ignores case.
    chat_ = [](const std::string& prompt) {
        const std::string token = prompt.substr(prompt.rfind('\n') + 1);
        std::string lower;
        for (char c : token) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return ChatText("\r\n  Sure thing:\r\nhere it is: " + lower + ", done");
    };
    // Both fields are overwritten by a passing ping: the file-write flag is cleared and LastStatus
    // becomes Endpoint Passed.
    Record(kLmStudio).HasFileWrite = 1;
    Record(kLmStudio).LastStatus = "Test Passed";
    std::string message;

    ASSERT_EQ(RunCapabilityProbe(kLmStudio, message), 1) << message;

    // A plain chat endpoint passes but is neither workflow-eligible nor proven, since no tool
    // channel was seen.
    EXPECT_EQ(message, "Endpoint chat probe passed; no Mardotel tool channel exposed.");
    const ws::ProviderRecord& r = Record(kLmStudio);
    EXPECT_EQ(r.HasFileWrite, 0);
    EXPECT_EQ(r.WorkflowEligible, 0);
    EXPECT_EQ(r.CapabilityProbeStatus.str(), "Endpoint Passed");
    EXPECT_EQ(r.LastStatus.str(), "Endpoint Passed");
    EXPECT_EQ(r.LastMessage.str(), message);
    EXPECT_EQ(r.LastCapabilityProbeMessage.str(), message);
    EXPECT_FALSE(ws::IsProviderProven(kLmStudio));
    const std::string stamp = r.LastCapabilityProbeStamp.str();
    EXPECT_FALSE(stamp.empty());

    const std::string folder = ProbeFolder(kLmStudio);
    const std::string request = ReadRaw(folder + "/request.md");
    // The request's last line is the token; everything before it is the fixed instruction followed
    // by CRLF.
    const std::string token = request.substr(request.rfind('\n') + 1);
    EXPECT_EQ(request, "Reply exactly with this token and nothing else:\r\n" + token);
    EXPECT_EQ(token.rfind("MARDOTEL_ENDPOINT_OK_", 0), 0u);
    const std::string reply = ReadRaw(folder + "/raw_response.md");
    EXPECT_NE(reply.find("here it is"), std::string::npos);
    EXPECT_FALSE(RawExists(folder + "/raw_error.txt"));
    EXPECT_TRUE(RawExists(folder + "/EndpointPing/prompt.txt"));
    // The three files a four-step probe would ask for are listed as absent, since the ping asks
    // for none.
    EXPECT_EQ(ReadRaw(folder + "/produced_files.md"),
              folder + "/probe_write.txt | exists=no\r\n" + folder + "/probe_command.txt | exists=no\r\n" + folder +
                  "/probe_verify.txt | exists=no");
    // Summary keeps "Sure thing:", the reply's first line once the leading CRLF and spaces are
    // gone, and RawResponseBytes equals the size of raw_response.md.
    EXPECT_EQ(ReadRaw(folder + "/parsed_result.cfg"),
              "[ProbeResult]\r\nProviderKey=LMSTUDIO\r\nProbeStamp=" + stamp +
                  "\r\nEndpointChat=1\r\nFileRead=0\r\nFileWrite=0\r\nCommandExec=0\r\nTestExec=0\r\n"
                  "StructuredResponse=0\r\nRawResponseBytes=" + std::to_string(reply.size()) +
                  "\r\nArtifactWarning=\r\nSummary=Sure thing:");
    EXPECT_EQ(ReadRaw(folder + "/final_verdict.cfg"),
              "[ProbeVerdict]\r\nProviderKey=LMSTUDIO\r\nEndpointChat=1\r\nWorkflowEligible=0\r\n"
              "Verdict=CHAT_ONLY\r\nMessage=" + message);

    // The status, stamp and cleared flag must also reach the settings file, not just memory.
    const ws::ProviderRecord saved = Saved(kLmStudio);
    EXPECT_EQ(saved.CapabilityProbeStatus.str(), "Endpoint Passed");
    EXPECT_EQ(saved.LastCapabilityProbeStamp.str(), stamp);
    EXPECT_EQ(saved.HasFileWrite, 0);
}

TEST_F(CapabilityProbe, FailedPingRecordsOnlyTheProbeFields) {
    struct Case {
        const char* what;
        std::function<DoubleReply(const std::string&)> chat;
        std::string message;  // empty: the runner's error text, which raw_error.txt holds
        std::string reply;
    };
    // The first case reaches the model but lacks the token; the other two make the runner fail, so
    // the message is its error text.
    const std::vector<Case> cases = {
        {"no echo", [](const std::string&) { return ChatText("I cannot do that."); },
         "Endpoint chat probe did not echo the expected token.", "I cannot do that."},
        {"empty reply", [](const std::string&) { return ChatText(""); }, "", ""},
        {"HTTP failure", [](const std::string&) { return DoubleReply{500, "{\"error\":\"boom\"}"}; }, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the output folder so ProbeFolder finds only this case's run.
        std::filesystem::remove_all(ws::GetProviderOutputDir(kLmStudio));
        chat_ = c.chat;
        // A failed ping writes only the capability-probe fields: LastStatus and LastMessage must
        // keep these values.
        Record(kLmStudio).LastStatus = "Test Passed";
        Record(kLmStudio).LastMessage = "earlier test";
        std::string message;

        EXPECT_EQ(RunCapabilityProbe(kLmStudio, message), 0);

        const std::string folder = ProbeFolder(kLmStudio);
        if (c.message.empty()) {
            EXPECT_FALSE(message.empty());
            EXPECT_EQ(ReadRaw(folder + "/raw_error.txt"), message);
        } else {
            EXPECT_EQ(message, c.message);
            EXPECT_FALSE(RawExists(folder + "/raw_error.txt"));
        }
        const ws::ProviderRecord& r = Record(kLmStudio);
        EXPECT_EQ(r.LastStatus.str(), "Test Passed");
        EXPECT_EQ(r.LastMessage.str(), "earlier test");
        EXPECT_EQ(r.CapabilityProbeStatus.str(), "Endpoint Failed");
        EXPECT_EQ(r.LastCapabilityProbeMessage.str(), message);
        EXPECT_EQ(ReadRaw(folder + "/raw_response.md"), c.reply);
        EXPECT_FALSE(RawExists(folder + "/produced_files.md"));
        // Unlike a pass, a failure writes no StructuredResponse line. ArtifactWarning names an
        // empty raw response, and Summary and Message hold the message flattened to one line.
        EXPECT_EQ(ReadRaw(folder + "/parsed_result.cfg"),
                  "[ProbeResult]\r\nProviderKey=LMSTUDIO\r\nProbeStamp=" + r.LastCapabilityProbeStamp.str() +
                      "\r\nEndpointChat=0\r\nFileRead=0\r\nFileWrite=0\r\nCommandExec=0\r\nTestExec=0\r\n"
                      "RawResponseBytes=" + std::to_string(c.reply.size()) + "\r\nArtifactWarning=" +
                      (c.reply.empty() ? "raw_response.md is empty" : "") + "\r\nSummary=" +
                      ws::FlattenToSingleLine(message));
        EXPECT_EQ(ReadRaw(folder + "/final_verdict.cfg"),
                  "[ProbeVerdict]\r\nProviderKey=LMSTUDIO\r\nEndpointChat=0\r\nWorkflowEligible=0\r\n"
                  "Verdict=FAILED\r\nMessage=" + ws::FlattenToSingleLine(message));
        EXPECT_EQ(Saved(kLmStudio).CapabilityProbeStatus.str(), "Endpoint Failed");
    }
}

// The four-step probe judged on what the provider left: the double plays an
// agent that does some of the steps.
TEST_F(CapabilityProbe, FourStepProbeJudgesTheFilesLeft) {
    struct Case {
        const char* what;
        bool write, command, verify;
        int result;
        std::string message;
    };
    // A written token file grants both write and read, so "no write" lacks both although its
    // command and verify files exist. Missing names come in the order write, read, command,
    // verify.
    const std::vector<Case> cases = {
        {"all four", true, true, true, 1, "Capability probe passed."},
        {"write only", true, false, false, 0, "Capability probe failed. Missing capabilities: command verify"},
        {"nothing", false, false, false, 0,
         "Capability probe failed. Missing capabilities: write read command verify"},
        {"no write", false, true, true, 0, "Capability probe failed. Missing capabilities: write read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, since RunFourStepProbe writes into whatever folder the
        // caller passes.
        const std::string folder = dir_ / (std::string("four_") + c.what);
        std::filesystem::create_directories(folder);
        // Acts as the agent: reads the token and three file paths from the prompt with Between and
        // writes only the files the case allows. It always replies in the Status/Summary/Evidence
        // form, so StructuredResponse is 1 in every case.
        chat_ = [&c](const std::string& prompt) {
            const std::string token = Between(prompt, "write exactly this token into it: ", "\r\n");
            if (c.write) WriteRaw(Between(prompt, "1. Create the file \"", "\""), "token " + token);
            if (c.command) WriteRaw(Between(prompt, "command note to \"", "\""), "ran ls");
            if (c.verify) WriteRaw(Between(prompt, "4. Create \"", "\""), "VERIFIED=" + token + "\n");
            return ChatText("Status=SUCCESS\r\nSummary=done\r\n<<Evidence\r\nwrote it\r\n>>");
        };
        std::string message;
        EXPECT_EQ(detail::RunFourStepProbe(kLmStudio, folder, "12-14-2026 10:00:00", "MARDOTEL_PROBE_T1", message),
                  c.result);
        EXPECT_EQ(message, c.message);
        const ws::ProviderRecord& r = Record(kLmStudio);
        // Each flag follows one file left behind, and WorkflowEligible follows the result.
        EXPECT_EQ(r.HasFileWrite, c.write ? 1 : 0);
        EXPECT_EQ(r.HasFileRead, c.write ? 1 : 0);
        EXPECT_EQ(r.HasCommandExec, c.command ? 1 : 0);
        EXPECT_EQ(r.HasTestExec, c.verify ? 1 : 0);
        EXPECT_EQ(r.WorkflowEligible, c.result);
        EXPECT_EQ(r.CapabilityProbeStatus.str(), c.result ? "Probe Passed" : "Probe Failed");
        const std::string parsed = ReadRaw(folder + "/parsed_result.cfg");
        EXPECT_NE(parsed.find("\r\nStructuredResponse=1\r\n"), std::string::npos) << parsed;
        EXPECT_EQ(ReadRaw(folder + "/final_verdict.cfg"),
                  std::string("[ProbeVerdict]\r\nProviderKey=LMSTUDIO\r\nWorkflowEligible=") +
                      (c.result ? "1\r\nVerdict=PASSED" : "0\r\nVerdict=FAILED") + "\r\nMessage=" + c.message);
    }

    const std::string folder = dir_ / "four_failed_call";
    std::filesystem::create_directories(folder);
    // A failed HTTP call still marks the probe failed. The verdict then has no Message line, and
    // the parsed result records StructuredResponse=0.
    chat_ = [](const std::string&) { return DoubleReply{500, "{\"error\":\"down\"}"}; };
    std::string message;
    EXPECT_EQ(detail::RunFourStepProbe(kLmStudio, folder, "12-14-2026 10:00:00", "T", message), 0);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(Record(kLmStudio).CapabilityProbeStatus.str(), "Probe Failed");
    EXPECT_NE(ReadRaw(folder + "/parsed_result.cfg").find("\r\nStructuredResponse=0\r\n"), std::string::npos);
    EXPECT_EQ(ReadRaw(folder + "/final_verdict.cfg"),
              "[ProbeVerdict]\r\nProviderKey=LMSTUDIO\r\nWorkflowEligible=0\r\nVerdict=FAILED");
}

TEST_F(CapabilityProbe, GatewayProbeRunsTheScriptWithTheKeyOnlyInItsEnvironment) {
    InstallFakeScript();
    // The lowercase "passed" is accepted. The script writes this text as mcp_result.cfg in its
    // -OutDir folder.
    platform::SetEnvVar("FAKE_PROBE_RESULT", "Verdict=passed\r\nMessage=tools answered\r\n");
    std::string message;

    ASSERT_EQ(RunCapabilityProbe(kTavenrix, message), 1) << message;

    EXPECT_EQ(message,
              "Tavenrix API and MCP tools passed with local bearer; 8091 tool gateway remains a separate live proof. "
              "tools answered");
    const std::string folder = ProbeFolder(kTavenrix);
    const std::string script = program_ + "/Tools/mardotel_tavenrix_mcp_probe.sh";
    // The script got the MCP and API URLs and the output folder as separate arguments, and the key
    // only as MARDOTEL_PROBE_API_KEY.
    EXPECT_EQ(ReadRaw(dir_ / "probe_record.txt"),
              "argv=-McpUrl\nargv=" + GetDefaultMcpUrl() + "\nargv=-ApiBaseUrl\nargv=http://127.0.0.1:8091/v1\n"
              "argv=-OutDir\nargv=" + folder + "\nkey=sk-gateway-secret\n");
    EXPECT_FALSE(RawExists(dir_ / "pwned"));
    // The launcher is exactly the detail builder's output: a shell script that execs /bin/sh on
    // the single-quoted script path, each quote inside written as '\''.
    const std::string launcher = ReadRaw(folder + "/run_mcp_probe.sh");
    EXPECT_EQ(launcher, detail::BuildMcpProbeLauncher(script, GetDefaultMcpUrl(), "http://127.0.0.1:8091/v1", folder,
                                                      folder + "/mcp_probe_console.txt"));
    EXPECT_EQ(launcher.rfind("#!/bin/sh\nexec /bin/sh '", 0), 0u) << launcher;
    EXPECT_NE(launcher.find("prog $(touch pwned) '\\''q'\\''"), std::string::npos) << launcher;
    // No file the probe leaves in its folder may contain the key.
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(ReadRaw(e.path().string()).find("sk-gateway-secret"), std::string::npos) << e.path();

    const ws::ProviderRecord& r = Record(kTavenrix);
    EXPECT_FALSE(r.ModelName.empty());
    // All four capability flags are set, yet WorkflowEligible stays 0, because the verdict leaves
    // the gateway unproven.
    EXPECT_EQ(r.HasFileRead + r.HasFileWrite + r.HasCommandExec + r.HasTestExec, 4);
    EXPECT_EQ(r.WorkflowEligible, 0);
    EXPECT_EQ(r.CapabilityProbeStatus.str(), "Probe Passed");
    EXPECT_EQ(r.LastStatus.str(), "MCP Passed");
    const std::string stamp = r.LastCapabilityProbeStamp.str();
    // ResultBytes 38 is the result text's length without its final CRLF (40 - 2), and ConsoleBytes
    // 18 that of "fake probe console" without its newline.
    EXPECT_EQ(ReadRaw(folder + "/parsed_result.cfg"),
              "[ProbeResult]\r\nProviderKey=TAVENRIX\r\nProbeStamp=" + stamp +
                  "\r\nEndpointChat=1\r\nMcpTools=1\r\nFileRead=1\r\nFileWrite=1\r\nCommandExec=1\r\nTestExec=1\r\n"
                  "ResultBytes=38\r\nConsoleBytes=18\r\nArtifactWarning=\r\nSummary=" + message);
    EXPECT_EQ(ReadRaw(folder + "/final_verdict.cfg"),
              "[ProbeVerdict]\r\nProviderKey=TAVENRIX\r\nEndpointChat=1\r\nMcpTools=1\r\nWorkflowEligible=0\r\n"
              "Verdict=MCP_PASSED_GATEWAY_UNPROVEN\r\nMessage=" + message);
    EXPECT_EQ(Saved(kTavenrix).LastStatus.str(), "MCP Passed");
}

TEST_F(CapabilityProbe, GatewayVerdictsOtherThanPassedFail) {
    InstallFakeScript();
    struct Case {
        const char* result;
        std::string message;
    };
    // A failed verdict, a missing one, and one padded with spaces all fail. Without a Message line
    // the message falls back to "Tavenrix MCP probe failed."
    const std::vector<Case> cases = {
        {"Verdict=FAILED\r\nMessage=tool run_command missing", "tool run_command missing"},
        {"Message=no verdict given", "no verdict given"},
        {"Verdict= failed \r\n", "Tavenrix MCP probe failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        const std::string folder = dir_ / "gateway";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        platform::SetEnvVar("FAKE_PROBE_RESULT", c.result);
        std::string message;
        // Calls RunTavenrixMcpProbe directly with a chosen folder and stamp rather than going
        // through RunCapabilityProbe.
        EXPECT_FALSE(RunTavenrixMcpProbe(folder, "12-14-2026 10:00:00", message));
        EXPECT_EQ(message, c.message);
        const ws::ProviderRecord& r = Record(kTavenrix);
        EXPECT_EQ(r.CapabilityProbeStatus.str(), "MCP Failed");
        EXPECT_EQ(r.LastStatus.str(), "MCP Failed");
        EXPECT_EQ(r.LastMessage.str(), message);
        // A failing result writes the verdict but no parsed_result.cfg.
        EXPECT_FALSE(RawExists(folder + "/parsed_result.cfg"));
        EXPECT_EQ(ReadRaw(folder + "/final_verdict.cfg"),
                  "[ProbeVerdict]\r\nProviderKey=TAVENRIX\r\nEndpointChat=1\r\nMcpTools=0\r\nWorkflowEligible=0\r\n"
                  "Verdict=FAILED\r\nMessage=" + c.message);
    }
}

TEST_F(CapabilityProbe, GatewayProbeWithoutAResultChangesNothing) {
    Record(kTavenrix).LastStatus = "Test Passed";
    Record(kTavenrix).CapabilityProbeStatus = "Not Probed";
    const std::string folder = dir_ / "gateway";
    std::filesystem::create_directories(folder);
    WriteRaw(folder + "/mcp_result.cfg", "Verdict=PASSED\r\n");  // a stale result is removed first
    std::string message;

    // With no script in Tools the probe stops and names the path, yet the stale result is already
    // gone.
    EXPECT_FALSE(RunTavenrixMcpProbe(folder, "s", message));
    EXPECT_EQ(message, "Tavenrix MCP probe script is missing: " + program_ + "/Tools/mardotel_tavenrix_mcp_probe.sh");
    EXPECT_FALSE(RawExists(folder + "/mcp_result.cfg"));

    InstallFakeScript();
    // FAKE_PROBE_RESULT is unset here, so the script runs but writes no result; the message
    // carries its console line.
    EXPECT_FALSE(RunTavenrixMcpProbe(folder, "s", message));
    EXPECT_EQ(message, "Tavenrix MCP probe did not produce a result file. fake probe console");

    // A launcher that hangs is killed at its bound and the probe goes on.
    detail::SetMcpProbeWaitsForTesting({300, 2, 10});
    // The script would sleep 30 s before writing a passing result. The short bounds stop it first,
    // so no result is read and the call ends well under 10 s.
    platform::SetEnvVar("FAKE_PROBE_HANG", "1");
    platform::SetEnvVar("FAKE_PROBE_RESULT", "Verdict=PASSED");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RunTavenrixMcpProbe(folder, "s", message));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(message, "Tavenrix MCP probe did not produce a result file. fake probe console");
    // None of the three calls produced a result, so the record's statuses stay unchanged and no
    // verdict file is written.
    EXPECT_EQ(Record(kTavenrix).LastStatus.str(), "Test Passed");
    EXPECT_EQ(Record(kTavenrix).CapabilityProbeStatus.str(), "Not Probed");
    EXPECT_FALSE(RawExists(folder + "/final_verdict.cfg"));
}

class ConnectionTest : public CapabilityProbe {
protected:
    // FAKE_AGENT_ECHO makes the agent repeat its input, and both CODEX_CLI and the record's
    // PathOrUrl point at MARDOTEL_FAKE_AGENT.
    void SetUp() override {
        CapabilityProbe::SetUp();
        platform::SetEnvVar("FAKE_AGENT_ECHO", "1");
        platform::SetEnvVar("CODEX_CLI", MARDOTEL_FAKE_AGENT);
        Record(kCodex).Enabled = 1;
        Record(kCodex).PathOrUrl = MARDOTEL_FAKE_AGENT;
    }
    // These agent variables are also restored when the test ends.
    mardotel::testing::EnvironmentScope agent_{"CODEX_CLI", "FAKE_AGENT_ECHO", "FAKE_AGENT_EXIT", "FAKE_AGENT_STDOUT",
                                               "FAKE_AGENT_STDERR"};
};

TEST_F(ConnectionTest, AgentsEchoTheTokenEndpointsListTheirModels) {
    struct Case {
        const char* what;
        int index;
        std::function<void()> setUp;
        int result;
        std::string status;
        std::string message;  // empty: not checked beyond being LastMessage
    };
    // An agent passes when it echoes the token, even on exit 124. An endpoint passes when it lists
    // its models, and a loopback address on port 1 gives a failure.
    const std::vector<Case> cases = {
        {"agent echoes", kCodex, [] {}, 1, "Test Passed", "Connection test passed."},
        {"agent times out but echoed", kCodex, [] { platform::SetEnvVar("FAKE_AGENT_EXIT", "124"); }, 1,
         "Test Passed", "Connection test passed."},
        {"agent answers otherwise", kCodex,
         [] {
             platform::UnsetEnvVar("FAKE_AGENT_ECHO");
             platform::SetEnvVar("FAKE_AGENT_STDOUT", "I refuse");
         },
         0, "Test Failed", "I refuse"},
        {"agent disabled", kCodex, [] { Record(kCodex).Enabled = 0; }, 0, "Test Failed", "Provider is disabled."},
        {"endpoint lists", kLmStudio, [] {}, 1, "Test Passed", "Connection test passed."},
        {"endpoint unreachable", kLmStudio, [] { Record(kLmStudio).PathOrUrl = "http://127.0.0.1:1/v1"; }, 0,
         "Test Failed", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the last case set. FAKE_AGENT_ECHO comes back through the SetUp call at the
        // end of the loop.
        for (const char* name : {"FAKE_AGENT_EXIT", "FAKE_AGENT_STDOUT"}) platform::UnsetEnvVar(name);
        c.setUp();
        std::string message;
        EXPECT_EQ(TestProviderConnection(c.index, message), c.result);
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message);
        }
        const ws::ProviderRecord& r = Record(c.index);
        EXPECT_EQ(r.LastStatus.str(), c.status);
        if (c.result) {
            EXPECT_FALSE(r.LastMessage.empty());
        } else {
            EXPECT_EQ(r.LastMessage.str(), message);
        }
        EXPECT_FALSE(r.LastTestStamp.empty());
        EXPECT_EQ(Saved(c.index).LastStatus.str(), c.status);
        // Rerunning SetUp restores FAKE_AGENT_ECHO and the records that Saved reloaded or that the
        // case changed.
        SetUp();
    }
}

TEST_F(ConnectionTest, OpenAiIsNeverAWorkflowProvider) {
    Record(kOpenAi).Enabled = 1;
    Record(kOpenAi).ApiKey = "sk-openai";
    // Tries a reachable and an unreachable URL: whatever the connection result, the OpenAI record
    // is forced out of workflows.
    for (const std::string& url : {server_.Url("/v1"), std::string("http://127.0.0.1:1/v1")}) {
        SCOPED_TRACE(url);
        Record(kOpenAi).PathOrUrl = url;
        Record(kOpenAi).WorkflowEligible = 1;
        Record(kOpenAi).CapabilityProbeStatus = "Probe Passed";
        std::string message;
        TestProviderConnection(kOpenAi, message);
        EXPECT_EQ(Record(kOpenAi).WorkflowEligible, 0);
        EXPECT_EQ(Record(kOpenAi).CapabilityProbeStatus.str(), "Not Applicable");
        EXPECT_EQ(Record(kOpenAi).LastCapabilityProbeMessage.str(), "OpenAI is transcribe-only in Mardotel.");
    }
}

TEST_F(ConnectionTest, TranscriptionNeedsAKey) {
    // The record's key or OPENAI_API_KEY is enough; an empty key with no variable is not.
    Record(kOpenAi).ApiKey = "";
    EXPECT_FALSE(IsTranscriptionConfigured());
    Record(kOpenAi).ApiKey = "sk-openai";
    EXPECT_TRUE(IsTranscriptionConfigured());
    Record(kOpenAi).ApiKey = "";
    platform::SetEnvVar("OPENAI_API_KEY", "sk-from-environment");
    EXPECT_TRUE(IsTranscriptionConfigured());
}

}  // namespace
}  // namespace mardotel::providers
