/*
 * Tests for the endpoint runner: CallEndpointProvider, the model listing and self-test calls, and
 * the text helpers they rely on. The EndpointRunner fixture gives each test a temporary program
 * folder with default settings and points all three endpoint records at a loopback OpenAiDouble.
 * Each test then calls the runner and checks its return code, reply and error, the files in the
 * run folder, the requests the double received, and the lines added to the app log. Serve may be
 * called again mid-test; it replaces the double and re-points the records, so any record edits
 * after it must follow it. The EndpointTexts tests call the pure helpers directly, with no
 * fixture.
 */
#include "providers/endpoint_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "providers/endpoint_models.h"
#include "providers/process_runner.h"
#include "support/loopback_server.h"
#include "support/environment_scope.h"
#include "support/hostile_server.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/settings_file.h"

namespace mardotel::providers {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::DoubleReply;
using mardotel::testing::HttpRequestRecord;
using mardotel::testing::OpenAiDouble;
using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

// Short aliases for the three endpoint-backed providers. The setup-failure test treats indices
// from kLmStudio to kOpenAi as the endpoint range when it checks for stray run folders.
constexpr int kLmStudio = ws::kProviderLmStudio;
constexpr int kTavenrix = ws::kProviderTavenrix;
constexpr int kOpenAi = ws::kProviderOpenAi;

// A well-formed EXECUTION reply: Status and Summary lines plus four named blocks, each opened by
// <<Name and closed by >>. The standard double answers with the prompt it was sent, so a prompt
// built from this text comes back and passes the EXECUTION check.
constexpr const char* kExecutionReply =
    "Status=DONE\r\nSummary=Built it\r\n<<CommandsAttempted\r\nmake\r\n>>\r\n<<FileChanges\r\n>>\r\n"
    "<<ProducedArtifacts\r\n>>\r\n<<Errors\r\n>>";

// Every file of a folder by name, read raw.
std::map<std::string, std::string> FilesIn(const std::string& folder) {
    // The map is keyed and sorted by file name, so comparing it with an expected map does not
    // depend on directory order. Only the top level is read, and directory_iterator throws if the
    // folder is missing.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadRaw(entry.path().string());
    return files;
}

// Returns full paths of every entry, files included, in directory order. A missing folder yields
// an empty list instead of throwing, so tests can assert that no run folder was made.
std::vector<std::string> FoldersIn(const std::string& folder) {
    std::vector<std::string> found;
    if (!std::filesystem::is_directory(folder)) return found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) found.push_back(entry.path().string());
    return found;
}

// A standard double whose native LM Studio listing has nothing loaded (one
// entry is "loaded" but has a blank id, which must not be taken).
DoubleReply NothingLoaded(const HttpRequestRecord& request) {
    // Only the native listing is overridden; every other target, including the chat and
    // /v1/models, falls through to the standard double. With this listing the runner falls back to
    // the first /models entry, "a".
    if (request.target == "/api/v0/models")
        return {200,
                "{\"data\":[{\"id\":\"big-model\",\"state\":\"not-loaded\"},"
                "{\"id\":\" \",\"state\":\"loaded\"}]}"};
    return OpenAiDouble::Standard(request);
}

// Default settings in a temporary program folder; the endpoints point at a
// loopback double. OPENAI_API_KEY is hidden so that only the record counts.
class EndpointRunner : public ::testing::Test {
protected:
    // InitAppSettings must run before Serve, since it resets the records that Serve then points at
    // the double. The member scopes are built before SetUp, so this reset already happens inside
    // the temporary program folder.
    void SetUp() override {
        ws::InitAppSettings();
        Serve(&OpenAiDouble::Standard);
    }
    // The records are shared state, so edits made by one test are reset here and do not carry into
    // the next.
    void TearDown() override { ws::InitAppSettings(); }

    // emplace destroys the old double before building the new one, so the new server has its own
    // URL and all three records are re-pointed at it. kOpenAi gets a key because, with the
    // environment variable hidden, it refuses to run without one (code 997).
    void Serve(OpenAiDouble::Handler handler) {
        server_.emplace(std::move(handler));
        for (int index : {kLmStudio, kTavenrix, kOpenAi}) Record(index).PathOrUrl = Base();
        Record(kOpenAi).ApiKey = "sk-test-key";
    }
    // Meta lines and log lines are compared against this exact string, so it must match what the
    // runner records for the endpoint.
    std::string Base() const { return server_->Url("/v1"); }
    // Dereferences without a check, so it is only used with indices the registry knows.
    static ws::ProviderRecord& Record(int index) { return *ws::FindProviderRecord(index); }

    // Only POSTs are chat calls; the GET model listings are left out, so an empty result means no
    // chat was sent.
    std::vector<HttpRequestRecord> Chats() const {
        std::vector<HttpRequestRecord> chats;
        for (const auto& r : server_->Requests())
            if (r.method == "POST") chats.push_back(r);
        return chats;
    }
    // Content of the last message of the last chat, or empty when no chat was made.
    std::string SentContent() const {
        const auto chats = Chats();
        return chats.empty() ? std::string() : mardotel::testing::LastMessageContent(chats.back().body);
    }
    // The log grows over every call in a test, so tests search it for a line rather than reading
    // its end.
    std::string Log() const { return ReadRaw(ws::GetAppLogPath()); }

    // The one run folder the runner made for the provider.
    std::string OnlyRunFolder(int index) const {
        // EXPECT rather than ASSERT lets the test go on; the empty-string fallback avoids calling
        // front() on an empty list.
        const auto folders = FoldersIn(ws::GetProviderOutputDir(index));
        EXPECT_EQ(folders.size(), 1u);
        return folders.empty() ? std::string() : folders.front();
    }

    // Declaration order matters: dir_ must exist before scope_ uses its path, and reverse
    // destruction ends the folder scope before the temporary folder is removed.
    TempDir dir_;
    mardotel::testing::ProgramFolderScope scope_{dir_.path()};
    // Hides OPENAI_API_KEY for the test's lifetime, so a key can only come from the record.
    mardotel::testing::EnvironmentScope environment_{"OPENAI_API_KEY"};
    // Optional so that Serve can replace the double during a test.
    std::optional<OpenAiDouble> server_;
};

// meta.txt without its time stamp, which is checked for its shape.
std::string MetaWithoutStamp(const std::string& meta) {
    // rfind takes the last stamp line; the 12 skipped characters are the CRLF plus "timestamp=".
    // When the marker is missing, the whole meta is returned so the later comparison fails and
    // shows it.
    const size_t at = meta.rfind("\r\ntimestamp=");
    EXPECT_NE(at, std::string::npos) << meta;
    if (at == std::string::npos) return meta;
    const std::string stamp = meta.substr(at + 12);
    // Only the shape is checked: two digits, two digits, four digits, then a clock time.
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{2}-\d{2}-\d{4} \d{2}:\d{2}:\d{2})"))) << stamp;
    return meta.substr(0, at);
}

// The native listing reports a loaded model, and that model beats the configured name for this
// call without being saved.
TEST_F(EndpointRunner, LoadedLmStudioModelWinsAndTheRunIsRecordedWhole) {
    Record(kLmStudio).ModelName = "my-configured-model";
    // Zero means no limit: meta reports it as omitted and request.json has no max_tokens, while
    // the body on the wire still carries the client's own 4096.
    ws::GetAppSettings().EndpointLmStudioMaxTokens = 0;
    const std::string prompt = std::string(kExecutionReply) + "\r\ncaf\xC3\xA9 \"quoted\"\r\n";
    std::string reply, error;

    ASSERT_EQ(CallEndpointProvider(kLmStudio, "EXECUTION", prompt, reply, error), 0) << error;

    EXPECT_EQ(reply, std::string(kExecutionReply) + "\r\ncaf\xC3\xA9 \"quoted\"");  // trailing breaks dropped
    EXPECT_EQ(error, "");
    EXPECT_EQ(Record(kLmStudio).ModelName.str(), "my-configured-model");
    const std::string folder = OnlyRunFolder(kLmStudio);
    // The folder name is the provider key, eight digits, six digits, and a trailing number.
    EXPECT_TRUE(std::regex_match(std::filesystem::path(folder).filename().string(),
                                 std::regex(R"(LMSTUDIO_\d{8}_\d{6}_\d+)")))
        << folder;

    const auto chats = Chats();
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0].target, "/v1/chat/completions");
    // The kLmStudio record has no key, so the runner's default key for it is sent.
    EXPECT_EQ(chats[0].Header("Authorization"), "Bearer " + ws::GetLmStudioDefaultKey());
    // No limit configured: the client sends its own, the record shows none.
    EXPECT_NE(chats[0].body.find("\"max_tokens\":4096"), std::string::npos) << chats[0].body;

    auto files = FilesIn(folder);
    // The order of fields is fixed: provider, stage, transport, endpoint, model, timeout, token
    // limit, run folder, then the stamp, which MetaWithoutStamp strips.
    EXPECT_EQ(MetaWithoutStamp(files["meta.txt"]),
              "provider=LMSTUDIO\r\nstage=EXECUTION\r\ntransport=tool-capable-endpoint-agent\r\nendpoint=" + Base() +
                  "\r\nmodel=qwen2.5-7b-instruct\r\ntimeoutSeconds=1800\r\nmaxTokens=0 (omitted from request)"
                  "\r\nrunFolder=" +
                  folder);
    files.erase("meta.txt");
    // request.json records the message exactly as sent, keys in sorted order, and without the
    // client-added max_tokens. response.json must equal what the deterministic double returns for
    // that same request.
    const std::map<std::string, std::string> expected{
        {"prompt.txt", prompt},
        {"request.json",
         "{\"messages\":[{\"content\":\"Status=DONE\\r\\nSummary=Built it\\r\\n<<CommandsAttempted\\r\\nmake\\r\\n>>\\r\\n<<FileChanges"
             "\\r\\n>>\\r\\n<<ProducedArtifacts\\r\\n>>\\r\\n<<Errors\\r\\n>>\\r\\ncaf\\u00E9 \\\"quoted\\\"\\r\\n\","
             "\"role\":\"user\"}],\"model\":\"qwen2.5-7b-instruct\",\"stream\":false}"},
        {"response.json", OpenAiDouble::Standard(chats[0]).body},
        {"result.txt", reply},
    };
    EXPECT_EQ(files, expected);

    const std::string log = Log();
    EXPECT_NE(log.find(" | LM Studio model selection | Using loaded LM Studio model: qwen2.5-7b-instruct\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" | Provider prompt | key=LMSTUDIO | stage=EXECUTION | transport=tool-capable-endpoint-agent"
                       " | endpoint=" +
                       Base() + " | model=qwen2.5-7b-instruct | runFolder=" + folder + " | ok=yes\r\n"),
              std::string::npos)
        << log;
}

TEST_F(EndpointRunner, FirstListedModelIsChosenAndSavedWhenNothingIsLoaded) {
    Serve(&NothingLoaded);
    // A padded "default" counts as no model, so the runner lists models and picks one.
    Record(kLmStudio).ModelName = " default ";
    std::string reply, error;

    ASSERT_EQ(CallEndpointProvider(kLmStudio, "discussion", "Hello board", reply, error), 0) << error;

    EXPECT_EQ(reply, "Hello board");
    EXPECT_EQ(Record(kLmStudio).ModelName.str(), "a");
    EXPECT_NE(Chats().at(0).body.find("\"model\":\"a\""), std::string::npos);
    // auth=yes although the record has no key, because the default key is still sent.
    EXPECT_NE(Log().find(" | Provider models | key=LMSTUDIO | endpoint=" + Base() +
                         " | auth=yes | result=parsed | models=2\r\n"),
              std::string::npos)
        << Log();
    // No selection line is logged, since nothing was loaded and the first listed model was taken
    // instead.
    EXPECT_EQ(Log().find("LM Studio model selection"), std::string::npos);
    // The choice reached the settings file, not only memory.
    ws::InitAppSettings();
    ws::LoadAppConfig();
    EXPECT_EQ(Record(kLmStudio).ModelName.str(), "a");
}

// For kTavenrix, an empty name or "default" becomes its default model, and the transport depends
// on the stage: a padded lowercase " transcribe " still gets the plain transport. kOpenAi swaps
// only an empty name, keeps "default" literally, and always uses the plain transport.
TEST_F(EndpointRunner, ModelTransportAndTokenLimitPerProvider) {
    struct Case {
        int index;
        const char* configured;
        const char* stage;
        const char* model;
        const char* transport;
    };
    const Case cases[] = {
        {kTavenrix, "default", "DISCUSSION", "Brelmoss_Tools+Full", "tool-capable-endpoint-agent"},
        {kTavenrix, "", " transcribe ", "Brelmoss_Tools+Full", "plain-endpoint"},
        {kTavenrix, "gateway-model", "REVIEW", "gateway-model", "tool-capable-endpoint-agent"},
        {kOpenAi, "", "EXECUTION", "gpt-4.1-mini", "plain-endpoint"},
        {kOpenAi, "default", "REVIEW", "default", "plain-endpoint"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + c.configured + " " + c.stage);
        Record(c.index).ModelName = c.configured;
        // A reply that satisfies every structured stage, so only the choices differ.
        const std::string prompt = "Decision=ACCEPT\nSummary=ok\n<<Feedback\n>>";
        std::string reply, error;
        // dir_ / name yields a path string inside the temporary folder; each case gets its own
        // folder.
        const std::string folder = dir_ / ("run" + std::to_string(n++));
        // The folder is passed with spaces around it. Reading meta.txt at the unpadded path proves
        // the runner trims it.
        ASSERT_EQ(CallEndpointProvider(c.index, c.stage, prompt, reply, error, " " + folder + " "), 0) << error;
        const std::string meta = ReadRaw(folder + "/meta.txt");
        EXPECT_NE(meta.find("\r\ntransport=" + std::string(c.transport) + "\r\n"), std::string::npos) << meta;
        EXPECT_NE(meta.find("\r\nmodel=" + std::string(c.model) + "\r\n"), std::string::npos) << meta;
        // These providers use the 4096 limit both in meta and in the recorded request, unlike
        // kLmStudio with a limit of zero.
        EXPECT_NE(meta.find("\r\nmaxTokens=4096\r\n"), std::string::npos) << meta;
        EXPECT_NE(ReadRaw(folder + "/request.json").find("\"max_tokens\":4096"), std::string::npos);
        EXPECT_NE(Chats().back().body.find("\"model\":\"" + std::string(c.model) + "\""), std::string::npos);
    }
    // The first chat is the kTavenrix default-model case, sent with its default key; the last is
    // kOpenAi, sent with the record's key.
    EXPECT_EQ(Chats().at(0).Header("Authorization"), "Bearer " + ws::GetTavenrixDefaultKey());
    EXPECT_EQ(Chats().back().Header("Authorization"), "Bearer sk-test-key");
    EXPECT_EQ(Record(kTavenrix).ModelName.str(), "gateway-model");  // defaults are never saved
}

// Return codes seen here: 0 for success, 1 when the request itself fails, 2 when a structured
// stage gets a reply missing a required part. On a code 2 refusal, result.txt is still written
// when a reply arrived.
TEST_F(EndpointRunner, StructuredRepliesAndOutcomes) {
    struct Case {
        int index;
        const char* stage;
        std::string prompt;
        int code;
        std::string error;  // "[AIU" stands for the client's own error line
        bool resultFile;
        bool responseFile;
    };
    const std::string noCommands = "Status=DONE\nSummary=half\n<<FileChanges\n>>";
    const std::string refused = "Tool-capable endpoint agent returned a non-structured response. ";
    // Rows, in order: kLmStudio EXECUTION without its commands block is refused. Lowercase names
    // on one line pass for a padded lowercase stage. A ToolPlanVersion=1 prompt passes without the
    // blocks. TRANSCRIBE is not checked. kOpenAi is not checked.
    const Case cases[] = {
        {kLmStudio, "EXECUTION", noCommands, 2, refused + "Execution response did not include <<CommandsAttempted>>.",
         true, true},
        {kTavenrix, " execution ", "status=x summary=y <<commandsattempted <<filechanges <<producedartifacts <<errors",
         0, "", true, true},
        {kLmStudio, "EXECUTION", "ToolPlanVersion=1\n" + noCommands, 0, "", true, true},
        {kLmStudio, "TRANSCRIBE", "just words", 0, "", true, true},
        {kOpenAi, "EXECUTION", noCommands, 0, "", true, true},
        {kTavenrix, "CAPABILITY_PROBE", "Status=ok\nSummary=fine", 2,
         refused + "Capability probe response did not include <<Evidence>>.", true, true},
        {kTavenrix, "TESTING", "Status=PASS\nSummary=s\n<<Assertions\n>>", 2,
         refused + "Validation response did not include Confidence=.", true, true},
        // A failed request on a structured stage is refused as unstructured, not as empty.
        {kTavenrix, "REVIEW", "status-404", 2, refused + "Review response did not include Decision=.", false, false},
        // A refusal keeps the server's message ahead of the client's reason.
        {kTavenrix, "DISCUSSION", "status-404", 1,
         "The server said: no such route (HTTP Request Failed with status:  404)", false, false},
        // The server answered, with an error: its reply is kept, the client's line is the error.
        {kTavenrix, "DISCUSSION", "error-string", 1, "[AIU", false, true},
        {kTavenrix, "DISCUSSION", "content-null", 1, "Endpoint provider returned no text.", false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + c.stage + " " + c.prompt);
        const std::string folder = dir_ / ("case" + std::to_string(n++));
        std::string reply, error;
        EXPECT_EQ(CallEndpointProvider(c.index, c.stage, c.prompt, reply, error, folder), c.code);
        // Only the client error line's shape is pinned: it starts with "[" and holds "] [AIU:".
        if (c.error == "[AIU") {
            EXPECT_EQ(error.rfind("[", 0), 0u) << error;
            EXPECT_NE(error.find("] [AIU:"), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, c.error);
        }
        auto files = FilesIn(folder);
        EXPECT_EQ(files.count("result.txt"), c.resultFile ? 1u : 0u);
        EXPECT_EQ(files["result.txt"], reply);
        // The runner's own "no text" is not a client error and gets no file.
        const bool errorFile = !error.empty() && error != "Endpoint provider returned no text.";
        EXPECT_EQ(files.count("error.txt"), errorFile ? 1u : 0u);
        EXPECT_EQ(files["error.txt"], errorFile ? error : "");
        EXPECT_EQ(files["prompt.txt"], c.prompt);
        EXPECT_EQ(files.count("response.json"), c.responseFile ? 1u : 0u);
        // meta.txt and request.json are written whenever the run folder exists, even when the
        // request fails.
        EXPECT_EQ(files.count("meta.txt") + files.count("request.json"), 2u);
    }
}

// kLmStudio prompts holding the case-sensitive ToolPlanVersion=1 get "/no_think" and a CRLF put in
// front of the sent text. A prompt that already starts with "/no_think" after leading spaces is
// left alone, and kTavenrix never gets the prefix.
TEST_F(EndpointRunner, NoThinkSwitchOnlyForLmStudioToolPlans) {
    struct Case {
        int index;
        std::string prompt;
        bool prefixed;
    };
    const Case cases[] = {
        {kLmStudio, "Plan it.\nToolPlanVersion=1\n", true},
        {kLmStudio, "   /no_think\nToolPlanVersion=1", false},
        {kLmStudio, "/NO_THINK ToolPlanVersion=1", true},  // the switch is matched exactly
        {kLmStudio, "toolplanversion=1", false},
        {kTavenrix, "ToolPlanVersion=1", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt);
        const std::string folder = dir_ / ("nothink" + std::to_string(n++));
        std::string reply, error;
        EXPECT_EQ(CallEndpointProvider(c.index, "DISCUSSION", c.prompt, reply, error, folder), 0) << error;
        const std::string sent = c.prefixed ? "/no_think\r\n" + c.prompt : c.prompt;
        EXPECT_EQ(SentContent(), sent);
        // prompt.txt keeps the caller's prompt unchanged; request.json records the sent text,
        // prefix included.
        EXPECT_EQ(ReadRaw(folder + "/prompt.txt"), c.prompt);
        EXPECT_EQ(ReadRaw(folder + "/request.json").find("/no_think\\r\\n") != std::string::npos, c.prefixed);
    }
}

// Codes seen here: 998 for a provider that is not endpoint-backed, 997 for disabled or keyless,
// 996 when no model can be found, 995 when the run folder cannot be made. None of these sends a
// chat or creates a run folder.
TEST_F(EndpointRunner, SetupFailuresWriteNoRunFile) {
    struct Case {
        const char* what;
        int index;
        int code;
        std::string error;
    };
    // A regular file named blocker makes blocker/run impossible to create as a folder.
    WriteRaw(dir_ / "blocker", "a file where a folder should go");
    const std::string blocked = dir_ / "blocker/run";
    const Case cases[] = {
        {"agent", ws::kProviderCodex, 998, "This provider is not an endpoint-backed workflow provider."},
        {"out of range", 7, 998, "This provider is not an endpoint-backed workflow provider."},
        {"disabled", kTavenrix, 997, "Provider is disabled."},
        {"no OpenAI key", kOpenAi, 997, "API key is required for this endpoint-backed provider."},
        {"no model", kLmStudio, 996, "Endpoint /models response does not contain a valid data array."},
        {"no folder", kTavenrix, 995, "Could not create provider run folder: " + blocked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from fresh settings, so the edits below are the only differences
        // between cases.
        ws::InitAppSettings();
        Serve(&NothingLoaded);
        // Set explicitly in every case, so that only the "disabled" case trips on the enabled
        // flag.
        Record(kTavenrix).Enabled = std::string(c.what) == "disabled" ? 0 : 1;
        Record(kOpenAi).ApiKey = "";
        // With no model name configured, kLmStudio must list models, and this path makes that
        // listing fail.
        Record(kLmStudio).PathOrUrl = server_->Url("/missing/v1");  // lists nothing
        // Seeded with "stale" to prove the runner clears the reply on failure.
        std::string reply = "stale", error;
        // An empty folder lets the runner choose its default place under the provider's output
        // folder.
        const std::string folder = std::string(c.what) == "no folder" ? blocked : "";
        EXPECT_EQ(CallEndpointProvider(c.index, "DISCUSSION", "hello", reply, error, folder), c.code);
        // Matched as a substring, since some of these errors carry more text after the pinned
        // part.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(reply, "");
        if (c.index >= kLmStudio && c.index <= kOpenAi) {
            EXPECT_TRUE(FoldersIn(ws::GetProviderOutputDir(c.index)).empty());
        }
        EXPECT_TRUE(Chats().empty());
    }
    EXPECT_EQ(Log().find("Provider prompt | "), std::string::npos);
}

TEST_F(EndpointRunner, ListingsAndTheSelfTest) {
    std::string models, message;
    // Trailing slashes are dropped before the call and in the message; the names are joined by
    // CRLF.
    EXPECT_TRUE(FetchProviderModels("TAVENRIX", Base() + "//", "key", models, message));
    EXPECT_EQ(models, "a\r\nb");
    EXPECT_EQ(message, "Loaded 2 models from " + Base());
    // A blank key still passes the self-test against this double.
    EXPECT_TRUE(RunEndpointSelfTest("TAVENRIX", Base() + "/", " ", message));
    EXPECT_EQ(message, "Endpoint self-test passed against " + Base() + " (2 models detected).");

    const std::string empty = server_->Url("/empty/v1");
    // A failed listing leaves models empty, and the self-test reports the very same message as the
    // listing.
    EXPECT_FALSE(FetchProviderModels("LMSTUDIO", empty, "", models, message));
    EXPECT_EQ(models, "");
    std::string selfTest;
    EXPECT_FALSE(RunEndpointSelfTest("LMSTUDIO", empty, "", selfTest));
    EXPECT_EQ(selfTest, message);
    // An empty key is logged as auth=no, and the failure reason is logged in full.
    EXPECT_NE(Log().find(" | Provider models | key=LMSTUDIO | endpoint=" + empty +
                         " | auth=no | result=failure | reason=" + message + "\r\n"),
              std::string::npos)
        << Log();
    EXPECT_NE(Log().find(" | Provider models | key=TAVENRIX | endpoint=" + Base() +
                         " | auth=yes | result=parsed | models=2\r\n"),
              std::string::npos);

    // A URL that is only spaces and slashes trims to nothing and is refused before any request.
    EXPECT_FALSE(FetchProviderModels("LMSTUDIO", " // ", "", models, message));
    EXPECT_EQ(message, "Endpoint URL is empty.");

    std::string model;
    EXPECT_TRUE(GetLoadedLmStudioModel(Base() + "/", model, message));
    EXPECT_EQ(model, "qwen2.5-7b-instruct");
    EXPECT_EQ(message, "Using loaded LM Studio model: qwen2.5-7b-instruct");
    Serve(&NothingLoaded);
    EXPECT_FALSE(GetLoadedLmStudioModel(Base(), model, message));
    EXPECT_EQ(message, "LM Studio has no loaded model in /api/v0/models.");
    // A body of spaces has no state field at all, which gives a different message than a listing
    // with nothing loaded.
    Serve([](const HttpRequestRecord&) { return DoubleReply{200, "   "}; });
    EXPECT_FALSE(GetLoadedLmStudioModel(Base(), model, message));
    EXPECT_EQ(message, "LM Studio /api/v0/models returned no model state.");
    // The model cache lives in the Config folder under the program folder set up by the fixture.
    EXPECT_EQ(GetLmStudioModelsCachePath(), dir_.path() + "/Config/LMStudio-Models.txt");
}

// The time-out bounds the whole call, model listing and chat together: a
// server that accepts and never answers holds it no longer, and the run
// ends as a time-out that names the endpoint.
TEST_F(EndpointRunner, AServerThatNeverAnswersHoldsTheCallNoLongerThanItsTimeOut) {
    // Every connection is held for 60 s without an answer, far past the 2 s limit.
    mardotel::testing::LoopbackServer silent(
        [](const HttpRequestRecord&, mardotel::testing::LoopbackConnection& connection) { connection.Wait(60000); });
    for (int index : {kLmStudio, kTavenrix}) {
        SCOPED_TRACE(ws::GetProviderKey(index));
        Record(index).PathOrUrl = silent.Url("/v1");
        // With no model name, kLmStudio lists models before the chat, so the deadline must also
        // cover the listing.
        Record(index).ModelName = "";  // LM Studio lists its models first
        std::string reply, error;
        const auto start = std::chrono::steady_clock::now();
        // The two empty arguments are the defaults passed before the 2000 ms time-out.
        EXPECT_EQ(CallEndpointProvider(index, "REVIEW", "Decision=?", reply, error, {}, {}, 2000), kRunTimedOut);
        const auto took = std::chrono::steady_clock::now() - start;
        // At least 1900 ms proves the call waited for its deadline; under 5 s proves it did not
        // wait for the server.
        EXPECT_GE(took, std::chrono::milliseconds(1900));
        EXPECT_LT(took, std::chrono::seconds(5));
        // The 2000 ms limit appears in whole seconds, after the endpoint URL.
        EXPECT_TRUE(error.ends_with(" (" + silent.Url("/v1") + ": timed out after 2 s)")) << error;
        EXPECT_TRUE(IsTimeoutOutcome(kRunTimedOut, error));
    }
}

// One deadline for the whole call, whatever the server does: a server that
// keeps showing signs of life (a byte, a header line, another interim answer,
// another event) before any idle limit runs out still loses the call at its
// deadline. For LM Studio with a model named the chat stalls; with none, the
// model lookups stall, and the two of them share the one deadline.
TEST_F(EndpointRunner, EveryStallingServerLosesTheCallAtItsDeadline) {
    using mardotel::testing::Stall;
    // One deadline for the whole call. The window checked below is from 100 ms under it to 800 ms
    // over it.
    constexpr long long kDeadlineMs = 1000;
    const struct {
        const char* what;
        int index;
        const char* model;
        bool lookupsStall;
    } targets[] = {
        {"LM Studio, model named", kLmStudio, "named-model", false},
        {"LM Studio, no model", kLmStudio, "", true},
        {"TAVENRIX", kTavenrix, "", false},
    };
    // Five ways of stalling, each tried against every target.
    for (const Stall how : {Stall::Silent, Stall::DripBody, Stall::DripHeaders, Stall::RepeatedContinue,
                            Stall::EndlessEvents}) {
        for (const auto& t : targets) {
            SCOPED_TRACE(std::string(mardotel::testing::StallName(how)) + ", " + t.what);
            mardotel::testing::LoopbackServer server(
                mardotel::testing::StallingModelServer(how, 200, 6000, t.lookupsStall));
            Record(t.index).PathOrUrl = server.Url("/v1");
            Record(t.index).ModelName = t.model;
            std::string reply, error;
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(CallEndpointProvider(t.index, "REVIEW", "Decision=?", reply, error, {}, {}, kDeadlineMs),
                      kRunTimedOut);
            const auto took = std::chrono::steady_clock::now() - start;
            EXPECT_GE(took, std::chrono::milliseconds(kDeadlineMs - 100));
            EXPECT_LT(took, std::chrono::milliseconds(kDeadlineMs + 800));
            EXPECT_TRUE(error.ends_with(" (" + server.Url("/v1") + ": timed out after 1 s)")) << error;
            // The stalled request was really made (the chat, where it was to stall).
            const auto requests = server.Requests();
            // A POST is expected exactly when the model lookups do not stall, which proves the
            // stall happened at the chat.
            EXPECT_EQ(std::any_of(requests.begin(), requests.end(),
                                  [](const HttpRequestRecord& r) { return r.method == "POST"; }),
                      !t.lookupsStall);
        }
    }
}

TEST_F(EndpointRunner, WhenNothingListensTheMessageGivesTheUrlAndReasonButNeverTheKey) {
    std::string url;
    {
        // The server is destroyed at the end of this block, so nothing listens at its URL by the
        // time of the call.
        mardotel::testing::LoopbackServer gone([](const HttpRequestRecord&, mardotel::testing::LoopbackConnection&) {});
        url = gone.Url("/v1");
    }
    Record(kTavenrix).PathOrUrl = url;
    // A known key is set so that the error and the log can be searched for it.
    Record(kTavenrix).ApiKey = "sk-never-shown-4242";
    std::string reply, error;
    EXPECT_NE(CallEndpointProvider(kTavenrix, "DISCUSSION", "Hello", reply, error), 0);
    EXPECT_NE(error.find(" (" + url + ": connection refused)"), std::string::npos) << error;
    EXPECT_EQ(error.find("sk-never-shown-4242"), std::string::npos) << error;
    EXPECT_EQ(Log().find("sk-never-shown-4242"), std::string::npos);
}

// A server that quotes the key back: nothing the run keeps or passes on
// holds it, and the run folder is its owner's only.
TEST_F(EndpointRunner, AnEchoedKeyIsMaskedInEverythingKeptFromTheReply) {
    const std::string key = "sk-echoed-secret-0123456789";
    // Run with both a successful reply and a failed one, since the key must be masked in either
    // case.
    for (const int status : {200, 401}) {
        SCOPED_TRACE(status);
        mardotel::testing::LoopbackServer echo(mardotel::testing::KeyEchoingChat(status));
        Record(kTavenrix).PathOrUrl = echo.Url("/v1");
        Record(kTavenrix).ApiKey = key;
        Record(kTavenrix).ModelName = "echo-model";
        std::string reply, error;
        const int code = CallEndpointProvider(kTavenrix, "DISCUSSION", "Hello", reply, error);
        // Only the 200 reply returns code 0.
        EXPECT_EQ(code == 0, status == 200) << error;
        // The call really sent the key, and the server really quoted it.
        ASSERT_FALSE(echo.Requests().empty());
        EXPECT_EQ(echo.Requests().back().Header("Authorization"), "Bearer " + key);
        if (status == 200) {
            // The echoed key reaches the reply as "***".
            EXPECT_NE(reply.find("your key is ***"), std::string::npos) << reply;
        }
        EXPECT_EQ(reply.find(key), std::string::npos);
        EXPECT_EQ(error.find(key), std::string::npos) << error;
        EXPECT_EQ(Log().find(key), std::string::npos);
        // remove_all at the end of each pass leaves only this pass's folder, so back() picks it.
        const std::string run = FoldersIn(ws::GetProviderOutputDir(kTavenrix)).back();
        // The run folder allows its owner everything and others nothing; each file gets owner read
        // and write only.
        EXPECT_EQ(std::filesystem::status(run).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
        const auto files = FilesIn(run);
        if (status == 200) {
            EXPECT_TRUE(files.count("response.json")) << run;
        }
        for (const auto& [name, text] : files) {
            EXPECT_EQ(text.find(key), std::string::npos) << name;
            EXPECT_EQ(std::filesystem::status(run + "/" + name).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
                << name;
        }
        std::filesystem::remove_all(run);
    }
}

// Failures below HTTP keep the client's line and add what the transport
// said, with the endpoint's URL and never the key.
TEST_F(EndpointRunner, TransportFailuresNameTheirReason) {
    // Answers in plain HTTP at once, whatever comes: a TLS client gets no
    // handshake it can use.
    mardotel::testing::LoopbackServer plain(
        [](const HttpRequestRecord&, mardotel::testing::LoopbackConnection& c) {
            // Sends an HTTP answer without reading the request, so a TLS client gets plain text
            // where a handshake should be.
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
        },
        {.readRequest = false});
    // 3u << 20 is 3,145,728 bytes, which is 3 MiB, above the 1 MiB limit used in the second case.
    mardotel::testing::LoopbackServer big(mardotel::testing::OversizedReply(3u << 20));
    std::string tlsUrl = plain.Url("/v1");
    // Replaces the leading "http" with "https", keeping the same host and port.
    tlsUrl.replace(0, 4, "https");
    const struct {
        const char* what;
        std::string url;
        int megabytes;
        std::string reason;
    } cases[] = {
        {"TLS to a plain server", tlsUrl, 64, ": TLS failure"},
        {"a reply above the bound", big.Url("/v1"), 1, ": reply larger than the limit of 1 MiB (Limit.MaxReplyMegabytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Record(kTavenrix).PathOrUrl = c.url;
        Record(kTavenrix).ApiKey = "sk-never-shown-4242";
        Record(kTavenrix).ModelName = "some-model";
        // 64 MiB in the TLS case so size plays no part there; 1 MiB in the other case so the 3 MiB
        // reply is over the limit.
        ws::GetAppSettings().LimitMaxReplyMegabytes = c.megabytes;
        std::string reply, error;
        EXPECT_NE(CallEndpointProvider(kTavenrix, "DISCUSSION", "Hello", reply, error), 0);
        EXPECT_TRUE(error.ends_with(" (" + c.url + c.reason + ")")) << error;
        EXPECT_EQ(error.find("sk-never-shown-4242"), std::string::npos) << error;
        // The log's ok=no line carries the same URL and reason as the error.
        EXPECT_NE(Log().find(" | ok=no (" + c.url + c.reason + ")"), std::string::npos) << Log();
    }
}

TEST(EndpointTexts, NativeStateScan) {
    // Scanned as text: "state" values read loosely, the id of the entry's own brace.
    struct Case {
        std::string body;
        bool found;
        std::string model;
    };
    // The state check is case-insensitive: "Loaded", "LOADED" and "_loaded_" count, while
    // "not-loaded" and "loading" do not. An entry with a blank id is skipped. With no opening
    // brace before the state, the scan starts from the beginning of the text. An empty body finds
    // nothing and clears the model to "".
    const Case cases[] = {
        {R"({"data":[{"id":"m1","state":"not-loaded"},{"id":"m2","type":"llm","state":"loaded"}]})", true, "m2"},
        {R"({"data":[{"state" : "Loaded", "id" : "after-state"}]})", true, "after-state"},
        {R"({"data":[{"id":"","state":"loaded"},{"id":"m3","state":"LOADED"}]})", true, "m3"},
        {R"({"data":[{"id":"m1","state":"_loaded_"}]})", true, "m1"},
        {R"({"data":[{"id":"m1","state":1,"loaded":true}]})", true, "m1"},  // not a string: the next quoted text
        {R"({"data":[{"id":"m1","state":"loading"}]})", false, ""},
        {R"("state":"loaded","id":"no-brace")", true, "no-brace"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::string model = "stale";
        EXPECT_EQ(FindLoadedLmStudioModel(c.body, model), c.found) << c.body;
        EXPECT_EQ(model, c.model) << c.body;
    }

    const std::string text = R"({"a":{"id": "x1"},"b":"id","id":5})";
    // The search starts at the given position and allows a space after the colon. The value ends
    // at its first quote with no unescaping, and a start past the end returns "".
    EXPECT_EQ(FindJsonStringField(text, 1, "id"), "x1");
    EXPECT_EQ(FindJsonStringField(text, 16, "id"), "");  // "id" as a value, then no ":" with two quotes after
    EXPECT_EQ(FindJsonStringField(text, 1, "none"), "");
    EXPECT_EQ(FindJsonStringField("\"id\":\"unterminated", 1, "id"), "");
    EXPECT_EQ(FindJsonStringField("\"id\":\"a\\\"b\"", 1, "id"), "a\\");  // no unescaping
    EXPECT_EQ(FindJsonStringField(text, 99, "id"), "");

    // Returns one past the last '{' before the position, or 0 if there is none. For "{a{b}" the
    // braces sit at 0 and 2, so position 5 or 3 gives 3, and position 2 gives 1. Positions past
    // the end are clamped.
    EXPECT_EQ(FindOpenBraceBefore("{a{b}", 5), 3u);
    EXPECT_EQ(FindOpenBraceBefore("{a{b}", 3), 3u);
    EXPECT_EQ(FindOpenBraceBefore("{a{b}", 2), 1u);
    EXPECT_EQ(FindOpenBraceBefore("{a{b}", 500), 3u);
    EXPECT_EQ(FindOpenBraceBefore("ab", 2), 0u);
    EXPECT_EQ(FindOpenBraceBefore("{", 0), 0u);

    // Spaces, a trailing slash and a final /v1 in any case are dropped before /api/v0/models is
    // added. Any other path is kept, and an empty URL gives the local default address.
    const std::pair<const char*, const char*> urls[] = {
        {"http://h:1/v1/", "http://h:1/api/v0/models"},
        {" http://h:1/V1 ", "http://h:1/api/v0/models"},
        {"http://h:1", "http://h:1/api/v0/models"},
        {"http://h:1/v2", "http://h:1/v2/api/v0/models"},
        {"", "http://127.0.0.1:1234/api/v0/models"},
    };
    for (const auto& [url, native] : urls) EXPECT_EQ(GetLmStudioNativeModelsUrl(url), native) << url;
}

TEST(EndpointTexts, LookupsAndOutcomeTests) {
    // Matches whole lines only. Case, surrounding spaces, and the difference between '-', '_' and
    // inner spaces make no difference, so "llama3-8b" matches "Llama_3 8B" but "llama" matches
    // nothing.
    const std::string list = "qwen2.5-7b-instruct\r\nLlama_3 8B\r\n";
    EXPECT_TRUE(ListContainsLine(list, " QWEN2.5-7B_instruct "));
    EXPECT_TRUE(ListContainsLine(list, "llama3-8b"));
    EXPECT_FALSE(ListContainsLine(list, "llama"));
    EXPECT_FALSE(ListContainsLine(list, "  "));
    EXPECT_FALSE(ListContainsLine("", "x"));

    struct Case {
        int code;
        const char* text;
        bool timeout;
    };
    // Code 124 alone counts as a time-out. Otherwise the text decides: time-out, time_out, "time
    // out" and timedout count in any case, while "time limit" and "timer" do not.
    const Case outcomes[] = {
        {124, "", true},         {0, "Request Timed-Out", true}, {1, "TIME_OUT reached", true},
        {0, "time out", true},   {2, "timedout", true},         {0, "time limit", false},
        {99, "", false},         {1, "timer stopped", false},   {0, "", false},
    };
    for (const Case& c : outcomes) EXPECT_EQ(IsTimeoutOutcome(c.code, c.text), c.timeout) << c.code << c.text;

    // The stage name is trimmed and case-folded before the check.
    EXPECT_TRUE(StageNeedsStructuredResponse(" capability_probe "));
    EXPECT_FALSE(StageNeedsStructuredResponse("DISCUSSION"));
    std::string missing = "stale";
    // A stage that needs no structure always validates and clears the missing-part text.
    EXPECT_TRUE(ValidateStructuredResponse("DISCUSSION", "", missing));
    EXPECT_EQ(missing, "");
    EXPECT_FALSE(ValidateStructuredResponse("review", "summary=x <<feedback", missing));
    EXPECT_EQ(missing, "Review response did not include Decision=.");
    // A provider that is not endpoint-backed gets the plain transport even for EXECUTION.
    EXPECT_EQ(GetEndpointTransport(ws::kProviderCodex, "EXECUTION"), "plain-endpoint");
}

}  // namespace
}  // namespace mardotel::providers
