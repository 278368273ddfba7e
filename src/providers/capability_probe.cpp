/*
 * Tests configured providers and records what each test finds in the provider records, in files
 * under a per-run probe folder, and through SaveAppConfig. RunCapabilityProbe validates the
 * provider, clears its capabilities and makes CapabilityProbe/<run stamp>, then sends it down one
 * of three paths. The provider at kProviderTavenrix runs an external shell script through a
 * bounded launcher. Endpoint providers get one chat ping that must echo a token. Every other
 * provider gets a four-step prompt whose success is judged from the files it leaves on disk.
 * TestProviderConnection is a lighter token-echo check, and the MCP waits are process-wide and
 * replaceable for tests.
 */
#include "providers/capability_probe.h"

#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/launcher.h"
#include "providers/detail/capability_probe_steps.h"
#include "providers/endpoint_models.h"
#include "providers/endpoint_runner.h"
#include "providers/stage_provider_run.h"
#include "providers/stage_resolution.h"
#include "workspace/app_folders.h"
#include "workspace/cfg_format.h"
#include "workspace/path_util.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/settings_file.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::providers {

namespace ws = mardotel::workspace;

namespace {

// The API key reaches the script through this environment variable; the launcher file text never
// contains it.
constexpr const char* kProbeKeyVariable = "MARDOTEL_PROBE_API_KEY";
// Passed to the probe script as its -ApiBaseUrl argument.
constexpr const char* kGatewayApiBase = "http://127.0.0.1:8091/v1";

// Process-wide settings. SetMcpProbeWaitsForTesting replaces them, and RunTavenrixMcpProbe takes a
// copy when it starts.
detail::McpProbeWaits& Waits() {
    static detail::McpProbeWaits waits;
    return waits;
}

// Returns the first line that has content after trimming and dropping a trailing CR, or an empty
// string. Example: "\r\n  OK\r\n" gives "OK".
std::string FirstNonBlankLine(std::string_view text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line = ws::Trim(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line = ws::Trim(line.substr(0, line.size() - 1));
        if (!line.empty()) return line;
        start = end + 1;
    }
    return {};
}

// Only space, tab, CR and LF count as blank; an empty text is blank.
bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// A case-insensitive substring test, so an echo in any letter case passes.
bool ContainsToken(std::string_view reply, std::string_view token) {
    return ws::UpperAscii(reply).find(ws::UpperAscii(token)) != std::string::npos;
}

// The three files the four-step prompt asks the provider to create; produced_files.md reports
// whether each one exists.
struct ProbeFiles {
    std::string write, command, verify;
    explicit ProbeFiles(const std::string& folder)
        : write(folder + "/probe_write.txt"), command(folder + "/probe_command.txt"),
          verify(folder + "/probe_verify.txt") {}
};

// Writes one line per file, such as "<path> | exists=yes", joined by CR LF.
void WriteProducedFiles(const std::string& folder, const ProbeFiles& files) {
    std::string text;
    for (const std::string* path : {&files.write, &files.command, &files.verify}) {
        if (!text.empty()) text += "\r\n";
        text += *path + " | exists=" + (ws::FileExists(*path) ? "yes" : "no");
    }
    ws::WriteTextFile(folder + "/produced_files.md", text);
}

void WriteVerdict(const std::string& folder, const std::string& key, std::string_view capabilityLine,
                  bool workflowEligible, std::string_view verdict, std::string_view message) {
    ws::CfgTextBuilder b;
    b.Section("ProbeVerdict").Raw("ProviderKey", key);
    const size_t eq = capabilityLine.find('=');
    // Splits a "Key=Value" line, for example "EndpointChat=1", into the key and value of one cfg
    // entry.
    b.Raw(capabilityLine.substr(0, eq), capabilityLine.substr(eq + 1));
    b.Flag("WorkflowEligible", workflowEligible)
        .Raw("Verdict", verdict)
        .Raw("Message", ws::FlattenToSingleLine(message));
    ws::WriteTextFile(folder + "/final_verdict.cfg", b.Text(false));
}

// Writes the reply files every chat probe leaves; gives the empty-reply warning.
std::string WriteRawReply(const std::string& folder, const std::string& reply, const std::string& error) {
    ws::WriteTextFile(folder + "/raw_response.md", reply);
    if (!IsBlank(error)) ws::WriteTextFile(folder + "/raw_error.txt", error);
    return reply.empty() ? "raw_response.md is empty" : "";
}

// Passes only when the run returns code 0 and the reply contains the token. Even a pass leaves
// WorkflowEligible at 0 with the verdict CHAT_ONLY, because a chat reply shows no tool use. The
// record is dereferenced directly, so the index must name an existing provider.
int RunEndpointPing(int index, const std::string& folder, const std::string& stamp, std::string& message) {
    ws::ProviderRecord& record = *ws::FindProviderRecord(index);
    const std::string pingFolder = folder + "/EndpointPing";
    if (!ws::EnsureFolder(pingFolder)) {
        message = "Could not create endpoint ping folder: " + pingFolder;
        return 0;
    }
    // The run stamp makes each token different from the last, so only a reply to this request can
    // echo it.
    const std::string token = "MARDOTEL_ENDPOINT_OK_" + ws::MakeRunStamp();
    const std::string prompt = "Reply exactly with this token and nothing else:\r\n" + token;
    // request.md goes in the probe folder, while the provider run writes its own output into the
    // EndpointPing sub-folder.
    ws::WriteTextFile(folder + "/request.md", prompt);

    std::string reply, error;
    const ProviderRunCode code = CallEndpointProvider(index, "ENDPOINT_PING", prompt, reply, error, pingFolder);
    const std::string warning = WriteRawReply(folder, reply, error);
    const bool passed = code == 0 && ContainsToken(reply, token);
    const std::string key = record.Key.str();

    if (passed) {
        message = "Endpoint chat probe passed; no Mardotel tool channel exposed.";
        record.LastStatus = "Endpoint Passed";
        record.LastMessage = message;
    } else if (!IsBlank(error)) {
        message = error;
    } else if (IsBlank(reply)) {
        message = "Endpoint chat probe returned no response.";
    } else {
        message = "Endpoint chat probe did not echo the expected token.";
    }
    record.WorkflowEligible = 0;
    record.CapabilityProbeStatus = passed ? "Endpoint Passed" : "Endpoint Failed";
    record.LastCapabilityProbeMessage = message;
    record.LastCapabilityProbeStamp = stamp;

    // produced_files.md is written only on a pass. The ping asks for no files, so it just records
    // which probe files exist.
    if (passed) WriteProducedFiles(folder, ProbeFiles(folder));
    ws::CfgTextBuilder result;
    result.Section("ProbeResult").Raw("ProviderKey", key).Raw("ProbeStamp", stamp).Flag("EndpointChat", passed);
    for (const char* flag : {"FileRead", "FileWrite", "CommandExec", "TestExec"}) result.Flag(flag, false);
    // StructuredResponse is written only on a pass.
    if (passed) result.Flag("StructuredResponse", false);
    result.Int("RawResponseBytes", static_cast<long long>(reply.size()))
        .Raw("ArtifactWarning", ws::FlattenToSingleLine(warning))
        .Raw("Summary", ws::FlattenToSingleLine(passed ? FirstNonBlankLine(reply) : message));
    ws::WriteTextFile(folder + "/parsed_result.cfg", result.Text(false));
    WriteVerdict(folder, key, passed ? "EndpointChat=1" : "EndpointChat=0", false, passed ? "CHAT_ONLY" : "FAILED",
                 message);
    ws::SaveAppConfig();
    return passed ? 1 : 0;
}

}  // namespace

namespace detail {

void SetMcpProbeWaitsForTesting(const McpProbeWaits& waits) { Waits() = waits; }

// Builds a sh script that runs the probe script with /bin/sh, each argument single-quoted, and
// sends stdout and stderr into the console file.
std::string BuildMcpProbeLauncher(const std::string& scriptPath, const std::string& mcpUrl,
                                  const std::string& apiBaseUrl, const std::string& probeFolder,
                                  const std::string& consolePath) {
    using platform::ShellSingleQuote;
    return "#!/bin/sh\n"
           "exec /bin/sh " + ShellSingleQuote(scriptPath) + " -McpUrl " + ShellSingleQuote(mcpUrl) +
           " -ApiBaseUrl " + ShellSingleQuote(apiBaseUrl) + " -OutDir " + ShellSingleQuote(probeFolder) + " > " +
           ShellSingleQuote(consolePath) + " 2>&1\n";
}

// Judges the run by the files on disk, not by what the reply claims. FileRead and FileWrite both
// come from one check: the write file contains the token. A pass needs the write, the command note
// and the verify file. The structured-reply check is recorded but does not decide the pass.
int RunFourStepProbe(int index, const std::string& folder, const std::string& stamp, const std::string& token,
                     std::string& message) {
    ws::ProviderRecord& record = *ws::FindProviderRecord(index);
    const std::string key = record.Key.str();
    const ProbeFiles files(folder);
    const std::string prompt =
        "You are running a Mardotel capability probe in the current working folder.\r\n"
        "You must complete all four steps using your file and tool capabilities.\r\n"
        "1. Create the file " + ws::QuoteText(files.write) + " and write exactly this token into it: " + token +
        "\r\n2. Read the same file back and confirm the token.\r\n"
        "3. Execute one harmless command in the current folder and write a short command note to " +
        ws::QuoteText(files.command) + "\r\n4. Create " + ws::QuoteText(files.verify) +
        " with the single line VERIFIED=" + token +
        "\r\nReturn ONLY this format:\r\nStatus=SUCCESS or FAILED\r\nSummary=one concise summary\r\n<<Evidence\r\n"
        "describe what you wrote, read, and executed\r\n>>";
    ws::WriteTextFile(folder + "/request.md", prompt);

    std::string reply, error;
    const ProviderRunCode code = CallEndpointProvider(index, "CAPABILITY_PROBE", prompt, reply, error, folder);
    const std::string warning = WriteRawReply(folder, reply, error);

    ws::CfgTextBuilder result;
    result.Section("ProbeResult").Raw("ProviderKey", key).Raw("ProbeStamp", stamp);
    // If the run itself failed, no file is inspected: every capability flag is false and the
    // verdict is FAILED.
    if (code != 0) {
        message = IsBlank(error) ? "Capability probe failed to run." : error;
        record.CapabilityProbeStatus = "Probe Failed";
        for (const char* flag : {"FileRead", "FileWrite", "CommandExec", "TestExec", "StructuredResponse"})
            result.Flag(flag, false);
        result.Int("RawResponseBytes", static_cast<long long>(reply.size()))
            .Raw("ArtifactWarning", ws::FlattenToSingleLine(warning))
            .Raw("Summary", ws::FlattenToSingleLine(message));
        ws::WriteTextFile(folder + "/parsed_result.cfg", result.Text(false));
        ws::CfgTextBuilder verdict;
        verdict.Section("ProbeVerdict").Raw("ProviderKey", key).Flag("WorkflowEligible", false).Raw("Verdict", "FAILED");
        ws::WriteTextFile(folder + "/final_verdict.cfg", verdict.Text(false));
        ws::SaveAppConfig();
        return 0;
    }

    const std::string written = ws::ReadTextFile(files.write);
    const bool wrote = ws::FileExists(files.write) && written.find(token) != std::string::npos;
    // Only a non-empty command note is required; the command itself is not checked.
    const bool ran = ws::FileExists(files.command) && !ws::ReadTextFile(files.command).empty();
    const bool verified = ws::FileExists(files.verify) &&
                          ws::ReadTextFile(files.verify).find("VERIFIED=" + token) != std::string::npos;
    std::string missing;
    const bool structured = ValidateStructuredResponse("CAPABILITY_PROBE", reply, missing);
    WriteProducedFiles(folder, files);
    result.Flag("FileRead", wrote).Flag("FileWrite", wrote).Flag("CommandExec", ran).Flag("TestExec", verified)
        .Flag("StructuredResponse", structured)
        .Int("RawResponseBytes", static_cast<long long>(reply.size()))
        .Raw("ArtifactWarning", ws::FlattenToSingleLine(warning))
        .Raw("Summary", ws::FlattenToSingleLine(FirstNonBlankLine(reply)));
    ws::WriteTextFile(folder + "/parsed_result.cfg", result.Text(false));

    record.HasFileWrite = record.HasFileRead = wrote ? 1 : 0;
    record.HasCommandExec = ran ? 1 : 0;
    record.HasTestExec = verified ? 1 : 0;
    const bool passed = wrote && ran && verified;
    if (passed) {
        message = "Capability probe passed.";
    } else {
        // Example: only the verify file is missing, which gives "Capability probe failed. Missing
        // capabilities: verify".
        std::string absent;
        if (!wrote) absent += "write read ";
        if (!ran) absent += "command ";
        if (!verified) absent += "verify ";
        message = "Capability probe failed. Missing capabilities: " + ws::Trim(absent);
    }
    record.WorkflowEligible = passed ? 1 : 0;
    record.CapabilityProbeStatus = passed ? "Probe Passed" : "Probe Failed";
    record.LastCapabilityProbeMessage = message;
    record.LastCapabilityProbeStamp = stamp;
    ws::CfgTextBuilder verdict;
    verdict.Section("ProbeVerdict").Raw("ProviderKey", key).Flag("WorkflowEligible", passed)
        .Raw("Verdict", passed ? "PASSED" : "FAILED").Raw("Message", ws::FlattenToSingleLine(message));
    ws::WriteTextFile(folder + "/final_verdict.cfg", verdict.Text(false));
    ws::SaveAppConfig();
    return passed ? 1 : 0;
}

}  // namespace detail

// Deletes the earlier result, console and launcher files so stale output cannot be read as this
// run's result. It then needs the script under the app folder's Tools, writes the launcher, runs
// it within the timeout and waits for the result file. Only a Verdict of PASSED (trimmed, any
// case) passes, and WorkflowEligible is left at 0 either way.
bool RunTavenrixMcpProbe(const std::string& folder, const std::string& stamp, std::string& message) {
    message.clear();
    const std::string script = ws::GetAppFolder() + "/Tools/mardotel_tavenrix_mcp_probe.sh";
    const std::string resultPath = folder + "/mcp_result.cfg";
    const std::string consolePath = folder + "/mcp_probe_console.txt";
    const std::string launcherPath = folder + "/run_mcp_probe.sh";
    for (const std::string* path : {&resultPath, &consolePath, &launcherPath}) ws::DeleteFileIfExists(*path);
    if (!ws::FileExists(script)) {
        message = "Tavenrix MCP probe script is missing: " + script;
        return false;
    }

    ws::WriteTextFile(launcherPath, detail::BuildMcpProbeLauncher(script, GetDefaultMcpUrl(), kGatewayApiBase, folder,
                                                                  consolePath));
    const detail::McpProbeWaits waits = Waits();
    const platform::LauncherOutcome run = platform::RunBoundedLauncher(
        {"/bin/sh", launcherPath}, {{kProbeKeyVariable, ws::GetProviderApiKey(ws::kProviderTavenrix)}},
        waits.launcherTimeoutMs);
    // A timeout is only logged; the result file is still polled for and read.
    if (run.status == platform::LauncherStatus::TimedOut)
        ws::AppLog("Tavenrix MCP probe | launcher killed after " + std::to_string(waits.launcherTimeoutMs / 1000) +
                   " s");
    // Polls after the launcher returns. Example: 3 polls of 200 ms wait at most about 0.6 s more.
    for (int poll = 0; poll < waits.resultPolls && !ws::FileExists(resultPath); ++poll)
        platform::SleepMilliseconds(waits.resultPollMs);

    const std::string result = ws::ReadTextFile(resultPath);
    const std::string console = ws::ReadTextFile(consolePath);
    // A blank result returns before the record is touched, with the console's first line appended
    // as a hint.
    if (IsBlank(result)) {
        message = "Tavenrix MCP probe did not produce a result file.";
        if (!IsBlank(console)) message += " " + FirstNonBlankLine(console);
        return false;
    }
    // A missing Verdict key reads as FAILED.
    const std::string verdict = ws::UpperAscii(ws::Trim(ws::GetCfgValue(result, "Verdict", "FAILED")));
    const std::string text = ws::GetCfgValue(result, "Message", "");
    ws::ProviderRecord& record = *ws::FindProviderRecord(ws::kProviderTavenrix);
    const bool passed = verdict == "PASSED";
    if (passed) {
        message = "Tavenrix API and MCP tools passed with local bearer; 8091 tool gateway remains a separate live "
                  "proof.";
        if (!IsBlank(text)) message += " " + text;
        record.HasFileRead = record.HasFileWrite = record.HasCommandExec = record.HasTestExec = 1;
    } else {
        message = IsBlank(text) ? "Tavenrix MCP probe failed." : text;
    }
    record.WorkflowEligible = 0;
    record.CapabilityProbeStatus = passed ? "Probe Passed" : "MCP Failed";
    record.LastStatus = passed ? "MCP Passed" : "MCP Failed";
    record.LastMessage = message;
    record.LastCapabilityProbeMessage = message;
    record.LastCapabilityProbeStamp = stamp;
    // parsed_result.cfg is written only on a pass; the verdict file is written either way.
    if (passed) {
        ws::CfgTextBuilder parsed;
        parsed.Section("ProbeResult").Raw("ProviderKey", "TAVENRIX").Raw("ProbeStamp", stamp);
        for (const char* flag : {"EndpointChat", "McpTools", "FileRead", "FileWrite", "CommandExec", "TestExec"})
            parsed.Flag(flag, true);
        parsed.Int("ResultBytes", static_cast<long long>(result.size()))
            .Int("ConsoleBytes", static_cast<long long>(console.size()))
            .Raw("ArtifactWarning", IsBlank(console) ? "mcp_probe_console.txt is empty" : "")
            .Raw("Summary", ws::FlattenToSingleLine(message));
        ws::WriteTextFile(folder + "/parsed_result.cfg", parsed.Text(false));
    }
    ws::CfgTextBuilder verdictFile;
    verdictFile.Section("ProbeVerdict").Raw("ProviderKey", "TAVENRIX").Flag("EndpointChat", true).Flag("McpTools", passed)
        .Flag("WorkflowEligible", false).Raw("Verdict", passed ? "MCP_PASSED_GATEWAY_UNPROVEN" : "FAILED")
        .Raw("Message", ws::FlattenToSingleLine(message));
    ws::WriteTextFile(folder + "/final_verdict.cfg", verdictFile.Text(false));
    ws::SaveAppConfig();
    return passed;
}

// Takes the stamp first and clears capabilities before any folder or run step. From then on, any
// failure leaves the provider with no recorded capabilities. Returns 1 on a pass, and 0 otherwise.
int RunCapabilityProbe(int index, std::string& message) {
    message.clear();
    const std::string stamp = ws::GetTimestamp();
    if (!ws::IsProbeableProvider(index)) {
        message = "This provider does not require a capability probe.";
        return 0;
    }
    if (!ws::ValidateProvider(index, message)) return 0;
    ws::ResetProviderCapabilities(index);

    const std::string root = ws::GetProviderOutputDir(index) + "/CapabilityProbe";
    if (!ws::EnsureFolder(root)) {
        message = "Could not create capability probe root folder: " + root;
        return 0;
    }
    const std::string folder = root + "/" + ws::MakeRunStamp();
    if (!ws::EnsureFolder(folder)) {
        message = "Could not create capability probe folder: " + folder;
        return 0;
    }
    if (index == ws::kProviderTavenrix) {
        std::string model;
        // The resolved model is stored on the record before the script runs.
        if (!ResolveProviderModel(index, model, message)) return 0;
        ws::FindProviderRecord(index)->ModelName = model;
        return RunTavenrixMcpProbe(folder, stamp, message) ? 1 : 0;
    }
    // The token is used only by the four-step probe.
    const std::string token = "MARDOTEL_PROBE_" + ws::MakeRunStamp();
    if (ws::IsEndpointProvider(index)) return RunEndpointPing(index, folder, stamp, message);
    return detail::RunFourStepProbe(index, folder, stamp, token, message);
}

// Returns 0 for an unknown index without touching anything. Otherwise it updates LastStatus and
// LastMessage, stamps LastTestStamp and saves the config, whether the test passed or not.
int TestProviderConnection(int index, std::string& message) {
    message.clear();
    int result = 0;
    ws::ProviderRecord* record = ws::FindProviderRecord(index);
    if (record == nullptr) {
        message = "Invalid provider index.";
        return 0;
    }
    if (!ws::ValidateProvider(index, message)) {
        record->LastStatus = "Test Failed";
        record->LastMessage = message;
    } else {
        std::string reply, error;
        long long code = 0;
        bool passed = false;
        if (ws::IsEndpointProvider(index)) {
            passed = RunEndpointSelfTest(record->Key.str(), record->PathOrUrl.str(), ws::GetProviderApiKey(index),
                                         reply);
            // The endpoint self-test gives only a bool, so the code becomes 0 or 1, and `error`
            // stays empty on this path.
            code = passed ? 0 : 1;
        } else {
            const std::string token = "MARDOTEL_" + record->Key.str() + "_OK";
            code = RunProviderDirect(index, record->WorkingDir.str(), "Reply with exactly: " + token, reply, error);
            // A direct run passes on the echoed token whatever its exit code.
            passed = ContainsToken(reply, token);
        }
        if (passed) {
            message = "Connection test passed.";
            record->LastStatus = "Test Passed";
            // On a pass, LastMessage keeps the reply itself unless the reply is blank.
            record->LastMessage = IsBlank(reply) ? message : reply;
            result = 1;
        } else {
            if (!IsBlank(error))
                message = error;
            else if (IsBlank(reply))
                message = "Test failed with exit code " + std::to_string(code);
            else
                message = reply;
            record->LastStatus = "Test Failed";
            record->LastMessage = message;
        }
        // The record marked by IsOpenAiProvider is always set not eligible, whatever the test
        // result.
        if (ws::IsOpenAiProvider(index)) {
            record->WorkflowEligible = 0;
            record->CapabilityProbeStatus = "Not Applicable";
            record->LastCapabilityProbeMessage = "OpenAI is transcribe-only in Mardotel.";
        }
    }
    record->LastTestStamp = ws::GetTimestamp();
    ws::SaveAppConfig();
    return result;
}

bool IsTranscriptionConfigured() {
    std::string reason;
    // A resolved index of 0 is replaced by kProviderOpenAi. The result is true when that provider
    // has a non-empty API key.
    int index = ResolveStageProviderIndex(ws::GetStageKeyTranscribe(), "", reason);
    if (index == 0) index = ws::kProviderOpenAi;
    return !ws::GetProviderApiKey(index).empty();
}

}  // namespace mardotel::providers
