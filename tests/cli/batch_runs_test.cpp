// Batches from the command line: the built program run as a child in a
// temporary program folder, its batch steps on LM Studio played by the
// loopback double, which answers by prompt and records every request. The
// batch files, status and summary are read back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <regex>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "cli/batch_runs.h"
#include "cli/program_child.h"
#include "providers/eligible_provider.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"

namespace mardotel::cli {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::DoubleReply;
using mardotel::testing::ProgramRun;
using mardotel::testing::ReadRaw;
using mardotel::testing::TerminalCopy;
using mardotel::testing::WriteRaw;

// True when part occurs anywhere in text; an empty part always matches, because find of an empty
// string succeeds at position 0.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Shorthand so each answer below reads as just the content the model should return.
DoubleReply Reply(const std::string& content) { return mardotel::testing::ChatContentReply(content); }

// Splits on CRLF only, since the program's logs and batch files use CRLF; a lone "\n" stays inside
// a line. A trailing CRLF yields a final empty entry, so "a\r\nb\r\n" gives {"a", "b", ""}, and an
// empty string gives {""}.
std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        const size_t end = s.find("\r\n", start);
        // When no further CRLF exists, npos as the length takes the rest of the string as the last
        // line.
        lines.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        // Skip both characters of the CRLF separator.
        start = end + 2;
    }
    return lines;
}

// Every file below a folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    // Keyed by full path, so comparing two snapshots catches any added, removed or changed file.
    std::map<std::string, std::string> files;
    // The iterator constructor throws if the folder does not exist, so callers take a snapshot
    // only after the batch folder has been created.
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files[e.path().string()] = ReadRaw(e.path().string());
    return files;
}

// Source files item01.txt, item02.txt, ... (`count` of them).
void WriteItems(const std::string& folder, int count, const std::string& text = "text") {
    // The tens and units digits are written separately, so i=7 gives "item07.txt" with content
    // "text 7" and i=10 gives "item10.txt"; names keep two digits and sort in order up to 99.
    for (int i = 1; i <= count; ++i)
        WriteRaw(folder + "/item" + std::to_string(i / 10) + std::to_string(i % 10) + ".txt", text + " " + std::to_string(i));
}

// The ItemIDs of the DONE rows of a 50_Item_Status.csv.
std::set<std::string> DoneItems(const std::string& status) {
    // The ItemID is the text before the first '|' of each row whose fields include DONE.
    std::set<std::string> done;
    for (const std::string& line : Lines(status))
        if (Has(line, "|DONE|")) done.insert(line.substr(0, line.find('|')));
    return done;
}

// Each test gets a fresh temporary program folder and a loopback double whose replies the test
// swaps at will; every request's prompt is recorded for later checks.
class BatchRuns : public ::testing::Test {
protected:
    // Settings are saved before any run, so every child program reaches LM Studio through the
    // double's /v1 URL with a fixed model name.
    void SetUp() override {
        ASSERT_TRUE(mardotel::testing::SaveProgramSettings(dir_, [this] {
            // Dereferenced without a check, so the LM Studio record is expected to exist in the
            // registry.
            ws::ProviderRecord& lm = *ws::FindProviderRecord(ws::kProviderLmStudio);
            mardotel::testing::MakeProviderEligible(ws::kProviderLmStudio, "");
            lm.PathOrUrl = server_.Url("/v1");
            lm.ModelName = "double-model";
        }));
    }

    ProgramRun Run(std::vector<std::string> args) {
        // Every run through this helper targets project P; the test that needs project Q calls
        // RunProgramCopy directly.
        args.insert(args.begin(), {"--project", "P"});
        return mardotel::testing::RunProgramCopy(dir_, std::move(args));
    }
    // The log of the most recent CLI run, which the tests compare byte for byte.
    std::string Last() const { return ReadRaw(dir_ / "Build/Logs/Mardotel-CLI-last.txt"); }
    // Defaults to Batch_0001, the ID the first batch of a project receives.
    std::string BatchFolder(const std::string& id = "Batch_0001") const {
        return dir_ / ("TargetWorkspaces/P/70_Batches/" + id);
    }
    std::string BatchFile(const std::string& name) const { return ReadRaw(BatchFolder() + "/" + name); }
    // Takes and clears the recorded prompts, so each call sees only the requests made since the
    // previous call; a bare Prompts() call discards earlier requests.
    std::vector<std::string> Prompts() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> p = prompts_;
        prompts_.clear();
        return p;
    }
    // Locked because the server thread reads answer_ for each request while the test thread may
    // replace it.
    void SetAnswer(std::function<DoubleReply(const std::string&)> answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = std::move(answer);
    }
    // Counts without clearing, so the test can poll while a child program is still running.
    size_t Asked() {
        std::lock_guard<std::mutex> lock(mutex_);
        return prompts_.size();
    }

    mardotel::testing::TempDir dir_;
    // Declared after dir_ so the temporary folder exists when this path is built, because members
    // initialize in declaration order.
    std::string docs_ = dir_ / "docs";
    // mutex_, prompts_ and answer_ come before server_, so they exist before the double can answer
    // a request and outlive it, because members are destroyed in reverse order.
    std::mutex mutex_;
    std::vector<std::string> prompts_;
    // By default the reply echoes the prompt back as the model's content.
    std::function<DoubleReply(const std::string&)> answer_ = [](const std::string& p) { return Reply(p); };
    mardotel::testing::OpenAiDouble server_{[this](const mardotel::testing::HttpRequestRecord& r) {
        // Model listings and the like get the double's standard answers.
        if (r.target.find("/chat/completions") == std::string::npos) return mardotel::testing::OpenAiDouble::Standard(r);
        // Only the last message's content is recorded and matched, since that carries the item
        // being asked about.
        const std::string prompt = mardotel::testing::LastMessageContent(r.body);
        // The answer is copied under the lock and called outside it. A slow or blocking answer,
        // such as the 250 ms sleeps or the 30 s wait below, therefore never stalls Asked, Prompts
        // or SetAnswer on the test thread.
        std::function<DoubleReply(const std::string&)> answer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            prompts_.push_back(prompt);
            answer = answer_;
        }
        return answer(prompt);
    }};
};

TEST_F(BatchRuns, WholeBatchStageByStage) {
    WriteRaw(docs_ + "/a.md", "alpha notes");
    WriteRaw(docs_ + "/b.txt", "beta notes");
    WriteRaw(docs_ + "/skip.log", "not listed");
    WriteRaw(docs_ + "/sub/c.md", "gamma notes");
    // The name is given as two separate arguments and shows as "Nightly Docs". The folder's
    // trailing slash is dropped in the output, skip.log is excluded by the extension list, and
    // sub/c.md is still found, giving 3 files.
    ProgramRun run = Run({"--stage", "batch_create_list", "--batch-name", "Nightly", "Docs", "--batch-source-folder",
                          docs_ + "/", "--batch-include-ext", ".md;.txt"});
    ASSERT_EQ(run.code, 0) << Last();
    const std::string lm = ws::RouteKeyToDisplay("LMSTUDIO");
    // Lines of the log; fixed positions are checked first, then the batch block is located by its
    // heading.
    const std::vector<std::string> lines = Lines(Last());
    ASSERT_EQ(lines[0], "CLI stage completed: BATCH_CREATE_LIST");
    EXPECT_EQ(lines[8], "Status: Scanned 3 files from " + docs_);
    const auto block = std::find(lines.begin(), lines.end(), "Batch:");
    ASSERT_NE(block, lines.end()) << Last();
    const std::vector<std::string> expected = {
        "Batch:",
        "Name=Nightly Docs",
        "ID=Batch_0001",
        "Source=" + docs_,
        "Counts=Raw=3 | Keep=3 | Drop=0 | Review=0 | Done=0 | Failed=0 | Skipped=0",
        "Filter Route=" + lm + " | Current Project Board | None",
        "Transform Route=" + lm + " | Current Project Board | None",
        "Review Route=" + lm + " | Current Project Board | None",
        "",
        "Resolved Routes:",
    };
    // Ensures enough lines follow the heading before dereferencing block + i in the loop below.
    ASSERT_GE(lines.end() - block, static_cast<long>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(*(block + static_cast<long>(i)), expected[i]) << i;
    EXPECT_EQ(*(block - 1), "") << "after the boards block";
    // Standard output carries the same summary as the log, in its terminal form.
    EXPECT_EQ(run.out, TerminalCopy(Last()));
    // Creating the list asks the model nothing.
    EXPECT_TRUE(Prompts().empty());

    // The model filter from a template file; the batch found by its name, loosely.
    WriteRaw(dir_ / "filter.md", "Decide {{RelativePath}}");
    SetAnswer([](const std::string& p) {
        return Reply(Has(p, "b.txt") ? "Decision=DROP\r\nReason=beta is noise" : "Decision=KEEP\r\nReason=ok");
    });
    // "nightly-docs" still finds "Nightly Docs", so name matching ignores case and treats '-' like
    // a space.
    run = Run({"--stage", "batch_filter", "--batch-name", "nightly-docs", "--batch-filter-llm-prompt-file",
               dir_ / "filter.md"});
    ASSERT_EQ(run.code, 0) << Last();
    // Items are asked in path order with forward slashes, one request each.
    EXPECT_EQ(Prompts(), (std::vector<std::string>{"Decide a.md", "Decide b.txt", "Decide sub/c.md"}));
    EXPECT_TRUE(Has(Last(), "\r\nStatus: LLM filter kept 2 items.\r\n")) << Last();
    EXPECT_TRUE(Has(Last(), "\r\nCounts=Raw=3 | Keep=2 | Drop=1 | Review=0 | Done=0 |")) << Last();
    // The template is stored in the batch folder as given, not with a path filled in.
    EXPECT_EQ(BatchFile("40_Filter_Prompt.md"), "Decide {{RelativePath}}");

    // The run takes the kept items (no run target: ACTIVE).
    SetAnswer([](const std::string& p) {
        // Extracts the text between "RelativePath: " (14 characters) and "\r\nExtension". For
        // "...RelativePath: sub/c.md\r\nExtension..." the reply is "Transformed sub/c.md", so each
        // output file names its own item.
        return Reply("Transformed " + p.substr(p.find("RelativePath: ") + 14, p.find("\r\nExtension") -
                                                                               p.find("RelativePath: ") - 14));
    });
    // Without a run target the active list is used, which after filtering holds a.md and sub/c.md,
    // hence exactly 2 requests.
    run = Run({"--stage", "batch_run", "--batch-name", "Nightly", "Docs"});
    ASSERT_EQ(run.code, 0) << Last();
    EXPECT_EQ(Prompts().size(), 2u);
    EXPECT_TRUE(Has(Last(), "\r\nStatus: Processed 2 items.\r\n")) << Last();
    // Outputs mirror the item's relative path with ".out.txt" appended.
    EXPECT_EQ(ReadRaw(BatchFolder() + "/60_Item_Outputs/files/sub/c.md.out.txt"), "Transformed sub/c.md");

    // --batch-load-latest picks Batch_0001 without a name; merging asks the model nothing.
    run = Run({"--stage", "batch_merge", "--batch-load-latest"});
    ASSERT_EQ(run.code, 0) << Last();
    // Each output is headed "### path", outputs are separated by a blank line, and there is no
    // trailing CRLF.
    EXPECT_EQ(BatchFile("70_Merged/merged_output.txt"),
              "### a.md\r\nTransformed a.md\r\n\r\n### sub/c.md\r\nTransformed sub/c.md");
    EXPECT_TRUE(Has(Last(), "\r\nStatus: Merged outputs written to " + BatchFolder() + "/70_Merged/merged_output.txt"))
        << Last();
    EXPECT_TRUE(Prompts().empty());
}

TEST_F(BatchRuns, OptionsStayAndRefusalsChangeNothing) {
    WriteRaw(docs_ + "/a.txt", "alpha");
    // Free-text forms are accepted here: "retry" and "Improve Result" are stored as
    // RETRY_WITH_REASON and IMPROVE_RESULT, and "raw-list" becomes SourceMode=RAW.
    ProgramRun run = Run({"--stage", "batch_list", "--batch-name", "Quarterly", "Sales", "Notes",
                          "--batch-source-folder", docs_, "--batch-provider-filter", "board_default",
                          "--batch-board-action-transform", "retry", "--batch-board-action-filter",
                          "Improve Result", "--batch-run-target", "raw-list", "--batch-exclude-mask", "*.tmp"});
    ASSERT_EQ(run.code, 0) << Last();
    EXPECT_TRUE(Has(Last(), "\r\nName=Quarterly Sales Notes\r\n")) << Last();
    // BOARD_DEFAULT is accepted as the filter route, though the transform route refuses it below.
    EXPECT_TRUE(Has(Last(), "\r\nFilter Route=" + ws::RouteKeyToDisplay("BOARD_DEFAULT") +
                                " | Current Project Board | Improve Result\r\n"))
        << Last();
    const std::string state = BatchFile("00_Batch_State.cfg");
    for (const char* line : {"\r\nFilterProviderRouteKey=BOARD_DEFAULT\r\n", "\r\nTransformBoardAction=RETRY_WITH_REASON\r\n",
                             "\r\nFilterBoardAction=IMPROVE_RESULT\r\n"})
        EXPECT_TRUE(Has(state, line)) << line;
    EXPECT_TRUE(Has(BatchFile("30_Filter_Rules.cfg"), "\r\nSourceMode=RAW")) << BatchFile("30_Filter_Rules.cfg");
    EXPECT_TRUE(Has(BatchFile("10_Source_Config.cfg"), "\r\nExcludeMasks=*.tmp\r\n"));

    // Refused values: exit 1 with the sentence, nothing written.
    WriteRaw(dir_ / "empty.md", " \r\n");
    struct Case {
        std::vector<std::string> option;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{"--batch-provider-transform", "BOARD_DEFAULT"}, "Invalid batch transform provider route: BOARD_DEFAULT"},
        {{"--batch-provider-review", "nobody"}, "Invalid batch review provider route: nobody"},
        {{"--batch-board-review", "DEFAULT"}, "Invalid batch review board: DEFAULT"},
        {{"--batch-board-filter", "no such preset"}, "Invalid batch filter board: no such preset"},
        {{"--batch-board-action-transform", "approve"}, "Invalid batch transform board action: approve"},
        {{"--batch-filter-llm-prompt-file", dir_ / "empty.md"}, "Could not read batch filter prompt file."},
        {{"--batch-transform-prompt-file", dir_ / "missing.md"}, "Could not read batch transform prompt file."},
    };
    // Taken once; every refused call must leave the batch folder exactly as it is now.
    const auto before = Snapshot(BatchFolder());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // --batch-include-ext .md would also change the source config, so an unchanged snapshot
        // shows that one bad option discards the whole call's options.
        std::vector<std::string> args = {"--stage", "batch_run", "--batch-name", "Quarterly Sales Notes",
                                         "--batch-include-ext", ".md"};
        args.insert(args.end(), c.option.begin(), c.option.end());
        run = Run(args);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(Last(), "CLI failed to apply batch options.\r\n" + c.reason);
        EXPECT_EQ(Snapshot(BatchFolder()), before);
    }
    EXPECT_TRUE(Prompts().empty());

    // A later run without the options keeps them; --batch-recursive never clears.
    run = Run({"--stage", "batch_list", "--batch-name", "quarterly sales notes", "--batch-recursive"});
    ASSERT_EQ(run.code, 0) << Last();
    run = Run({"--stage", "batch_list", "--batch-name", "quarterly sales notes"});
    ASSERT_EQ(run.code, 0) << Last();
    EXPECT_TRUE(Has(BatchFile("10_Source_Config.cfg"), "\r\nRecursive=1\r\n"));
    // The transform action from the first call survives runs that do not mention it.
    EXPECT_TRUE(Has(BatchFile("00_Batch_State.cfg"), "\r\nTransformBoardAction=RETRY_WITH_REASON\r\n"));

    // No rules and no template: the filter stage refuses.
    run = Run({"--stage", "batch_filter", "--batch-name", "quarterly sales notes"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(Last(), "Batch filter stage failed.\r\nDefine simple filter criteria or provide "
                      "--batch-filter-llm-prompt-file.");
    // A simple contains-rule is enough to let the filter stage run; no item contains "zzz", so
    // none is kept.
    run = Run({"--stage", "batch_filter", "--batch-name", "quarterly sales notes", "--batch-filter-contains", "zzz"});
    ASSERT_EQ(run.code, 0) << Last();
    EXPECT_TRUE(Has(Last(), "\r\nStatus: Simple filter kept 0 items.\r\n")) << Last();

    // A project without batches: --batch-load-latest creates the first one.
    run = mardotel::testing::RunProgramCopy(dir_, {"--project", "Q", "--stage", "batch_merge", "--batch-load-latest"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(Last(), "Batch merge stage failed.\r\nNo batch items are available.");
    EXPECT_TRUE(mardotel::testing::RawExists(dir_ / "TargetWorkspaces/Q/70_Batches/Batch_0001/00_Batch_State.cfg"));
}

// Item failures never fail the stage; odd items and odd replies end up in
// the item states.
TEST_F(BatchRuns, RepliesOfEveryKindAndOddItems) {
    WriteRaw(docs_ + "/garbage.txt", "one");
    WriteRaw(docs_ + "/error.txt", "two");
    WriteRaw(docs_ + "/long-error.txt", "two and a half");
    WriteRaw(docs_ + "/empty-reply.txt", "three");
    std::string binary;
    // All 256 byte values, so the file cannot be read as text.
    for (int c = 0; c < 256; ++c) binary += static_cast<char>(c);
    WriteRaw(docs_ + "/blob.bin", binary);
    // Single high bytes that are not valid UTF-8, to see that such text is still sent.
    WriteRaw(docs_ + "/latin1.txt", "caf\xE9 cr\xE8me");
    // The order of checks matters: "long-error.txt" contains "error.txt", so testing error.txt
    // first would give the long-error item the 500 reply instead of its 503.
    SetAnswer([](const std::string& p) -> DoubleReply {
        if (Has(p, "garbage.txt")) return Reply("\x01\x02 }{ not what was asked");
        // A 2000-character server message; the status row below keeps only 400 of those characters
        // followed by "...".
        if (Has(p, "long-error.txt")) return {503, "{\"message\":\"" + std::string(2000, 'm') + "\"}"};
        if (Has(p, "error.txt")) return {500, "{\"error\":{\"message\":\"model crashed\"}}"};
        if (Has(p, "empty-reply.txt")) return Reply("");
        // The default reply takes the 10 characters after "RelativePath: ", e.g. "blob.bin\r\n"
        // for blob.bin.
        return Reply("Fine output for " + p.substr(p.find("RelativePath: ") + 14, 10));
    });
    ProgramRun run =
        Run({"--stage", "batch_run", "--batch-source-folder", docs_, "--batch-run-target", "RAW", "--batch-name", "B"});
    EXPECT_EQ(run.code, 1);  // no items yet: the list comes first
    EXPECT_EQ(Last(), "Batch run stage failed.\r\nThe raw list is empty.");
    run = Run({"--stage", "batch_create_list", "--batch-name", "B"});
    ASSERT_EQ(run.code, 0) << Last();
    // Discards anything recorded while the list was created.
    Prompts();
    run = Run({"--stage", "batch_run", "--batch-name", "B", "--batch-run-target", "raw"});
    ASSERT_EQ(run.code, 0) << Last();
    const std::vector<std::string> prompts = Prompts();
    // One request per item, failing ones included, with no repeats for the three that fail.
    ASSERT_EQ(prompts.size(), 6u);
    const std::string status = BatchFile("50_Item_Status.csv");
    EXPECT_TRUE(Has(status, "|garbage.txt|DONE|")) << status;
    // Even an output of control bytes and stray braces is stored unchanged and counts as DONE.
    EXPECT_EQ(ReadRaw(BatchFolder() + "/60_Item_Outputs/files/garbage.txt.out.txt"), "\x01\x02 }{ not what was asked");
    // A refusal keeps the server's own message, cut to fit the field, not
    // the model client's internal line.
    EXPECT_TRUE(Has(status, "|error.txt|FAILED||LMSTUDIO|The server said: model crashed (HTTP Request Failed with "
                            "status:  500)|1|"))
        << status;
    EXPECT_TRUE(Has(status, "|long-error.txt|FAILED||LMSTUDIO|The server said: " + std::string(400, 'm') +
                                "... (HTTP Request Failed with status:  503)|1|"))
        << status;
    EXPECT_TRUE(Has(status, "|blob.bin|DONE|")) << status;
    EXPECT_TRUE(Has(status, "|latin1.txt|DONE|")) << status;
    // Binary content reaches the prompt only as a placeholder, in both the snippet and the full
    // text, while the non-UTF-8 text file is still sent as text.
    for (const std::string& p : prompts) {
        if (Has(p, "RelativePath: blob.bin")) {
            EXPECT_TRUE(Has(p, "\r\nSnippet:\r\n(non-text content omitted)\r\n\r\nFull File Text:\r\n"
                               "(non-text content omitted)"));
        }
        if (Has(p, "RelativePath: latin1.txt")) {
            EXPECT_TRUE(Has(p, "\r\nFull File Text:\r\ncaf")) << p;
        }
    }
    EXPECT_TRUE(Has(Last(), "\r\nCounts=Raw=6 | Keep=6 | Drop=0 | Review=0 | Done=")) << Last();
    EXPECT_TRUE(Has(status, "|empty-reply.txt|FAILED||LMSTUDIO|Endpoint provider returned no text.|1|")) << status;
    // Done=3 is garbage, blob.bin and latin1.txt; Failed=3 is error, long-error and empty-reply;
    // the stage itself still exits 0.
    EXPECT_TRUE(Has(Last(), "\r\nCounts=Raw=6 | Keep=6 | Drop=0 | Review=0 | Done=3 | Failed=3 | Skipped=0\r\n"))
        << Last();
}

// A run killed part way is asked again only for what it had not finished.
TEST_F(BatchRuns, KilledRunResumesWithoutAskingFinishedItems) {
    WriteItems(docs_, 10);
    ProgramRun run = Run({"--stage", "batch_create_list", "--batch-name", "K", "--batch-source-folder", docs_});
    ASSERT_EQ(run.code, 0) << Last();
    // Each reply takes 250 ms, so the kill lands while the run is in the middle of its items.
    SetAnswer([](const std::string&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        return Reply("A long enough transformed output text.");
    });
    const pid_t pid = mardotel::testing::StartProgramCopy(
        dir_, {"--project", "P", "--stage", "batch_run", "--batch-name", "K", "--batch-run-target", "raw"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits for the seventh request, or 30 s at most, before killing.
    while (Asked() < 7 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // SIGKILL cannot be caught, so only what the run had already written is on disk.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    mardotel::testing::FinishProgramCopy(dir_, pid);

    const std::string saved = BatchFile("50_Item_Status.csv");
    EXPECT_FALSE(Has(saved, "RUNNING")) << saved;
    std::set<std::string> done;
    for (const std::string& line : Lines(saved))
        if (Has(line, "|DONE|")) done.insert(line.substr(0, line.find('|')));
    // With 7 requests made, at least 3 finished items must have been recorded before the kill; a
    // full 10 would mean the kill came too late to test anything.
    EXPECT_GE(done.size(), 3u) << saved;
    EXPECT_LT(done.size(), 10u) << saved;

    Prompts();
    SetAnswer([](const std::string&) { return Reply("A long enough transformed output text."); });
    run = Run({"--stage", "batch_run", "--batch-name", "K", "--batch-run-target", "raw"});
    ASSERT_EQ(run.code, 0) << Last();
    const std::vector<std::string> asked = Prompts();
    EXPECT_EQ(asked.size(), 10 - done.size());
    for (const std::string& p : asked) {
        // The ItemID is the 11 characters after "ItemID: " (8 characters) in the prompt.
        const std::string id = p.substr(p.find("ItemID: ") + 8, 11);
        EXPECT_EQ(done.count(id), 0u) << id << " was finished before the kill";
    }
    // The earlier finished items and the new ones together make all 10.
    EXPECT_TRUE(Has(Last(), "| Done=10 |")) << Last();
}

// A downloaded tree that points at the program's settings: the links that
// lead out of the source are left out and named; a file turned into a FIFO
// after the list was made fails without a request.
TEST_F(BatchRuns, NothingOutsideTheSourceReachesTheModel) {
    WriteRaw(docs_ + "/a.txt", "alpha");
    WriteRaw(docs_ + "/b.txt", "beta");
    // Both links lead into the program's Config folder, outside the source folder.
    std::filesystem::create_symlink(dir_ / "Config/Mardotel.cfg", docs_ + "/settings.txt");
    std::filesystem::create_directory_symlink(dir_ / "Config", docs_ + "/config");
    ProgramRun run = Run({"--stage", "batch_create_list", "--batch-name", "L", "--batch-source-folder", docs_});
    ASSERT_EQ(run.code, 0) << Last();
    // The links are counted as left out and named in sorted order, and only the 2 real files are
    // listed.
    EXPECT_TRUE(Has(Last(), "\r\nStatus: Scanned 2 files from " + docs_ +
                                "\r\nLeft out 2 entries: 2 links to outside the source folder (config, settings.txt)."))
        << Last();
    std::filesystem::remove(docs_ + "/b.txt");
    // Opening a FIFO for reading blocks until a writer appears, so the run must reject it without
    // reading it; the test finishing at all shows that it does.
    ASSERT_EQ(::mkfifo((docs_ + "/b.txt").c_str(), 0644), 0);
    run = Run({"--stage", "batch_run", "--batch-name", "L", "--batch-run-target", "raw"});
    ASSERT_EQ(run.code, 0) << Last();
    const std::vector<std::string> asked = Prompts();
    // b.txt fails before any request, leaving a.txt as the only one asked.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(Has(asked[0], "RelativePath: a.txt")) << asked[0];
    EXPECT_TRUE(Has(BatchFile("50_Item_Status.csv"), "|b.txt|FAILED||")) << BatchFile("50_Item_Status.csv");
    EXPECT_TRUE(Has(BatchFile("50_Item_Status.csv"), "|b.txt is not a regular file inside the source folder.|1|"));
    EXPECT_TRUE(Has(Last(), "| Done=1 | Failed=1 |")) << Last();
}

// The project on a small file system that fills up while the run writes: the
// run stops at the first write the disk refuses and says why, with what it
// finished recorded; once there is room again the next run asks only the rest.
TEST_F(BatchRuns, AFullDiskStopsTheRunAndTheRerunAsksOnlyTheRest) {
    const std::string workspaces = dir_ / "TargetWorkspaces";
    std::filesystem::create_directories(workspaces);
    // Mounting needs privileges the test process may lack; the test is then skipped rather than
    // failed.
    if (::mount("tmpfs", workspaces.c_str(), "tmpfs", 0, "size=4m,mode=0700") != 0)
        GTEST_SKIP() << "A small file system cannot be mounted here: " << std::strerror(errno);
    // Unmounts on every exit path, including a failed ASSERT; MNT_DETACH lets the unmount succeed
    // even while files are still open.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{workspaces};

    constexpr int kItems = 40;
    // 40 items of 3000 bytes each, so their outputs need far more room than is left below.
    WriteItems(docs_, kItems, std::string(3000, 'x'));
    ProgramRun run = Run({"--stage", "batch_create_list", "--batch-name", "F", "--batch-source-folder", docs_});
    ASSERT_EQ(run.code, 0) << Last();
    // Room for the lists' reserve and a dozen items, the rest taken.
    struct statvfs fsInfo {};
    ASSERT_EQ(::statvfs(workspaces.c_str(), &fsInfo), 0);
    // About 400 KiB stays free. If, for example, 3.9 MiB is available after the list, the filler
    // takes roughly 3.5 MiB of it.
    const long long room = 400 * 1024;
    const long long fill = static_cast<long long>(fsInfo.f_bavail) * static_cast<long long>(fsInfo.f_frsize) - room;
    ASSERT_GT(fill, 0);
    {
        const int fd = ::open((workspaces + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // posix_fallocate reserves real blocks, so the space is taken at once rather than left as
        // a sparse file.
        ASSERT_EQ(::posix_fallocate(fd, 0, fill), 0);
        ::close(fd);
    }
    Prompts();
    // Each reply is over 2000 bytes, so the outputs soon exhaust the remaining room.
    SetAnswer([](const std::string&) { return Reply(std::string(2000, 'y') + " a transformed text"); });
    run = Run({"--stage", "batch_run", "--batch-name", "F", "--batch-run-target", "raw"});
    EXPECT_EQ(run.code, 1);
    const std::string last = Last();
    EXPECT_TRUE(last.starts_with("Batch run stage failed.\r\nCould not ")) << last;
    EXPECT_TRUE(Has(last, ": No space left on device. The run stopped there after processing ")) << last;
    EXPECT_TRUE(Has(last, " items, which are recorded; the next run asks only the rest.")) << last;
    const size_t askedFirst = Prompts().size();
    const std::set<std::string> done = DoneItems(BatchFile("50_Item_Status.csv"));
    EXPECT_GT(done.size(), 0u);
    EXPECT_LT(done.size(), static_cast<size_t>(kItems));
    // Nothing was asked after the write that failed.
    EXPECT_LE(askedFirst, done.size() + 1);
    // The count in the message equals the number of DONE rows on disk.
    EXPECT_TRUE(Has(last, "after processing " + std::to_string(done.size()) + " items")) << last;

    // Removing the filler frees the space for the rerun.
    std::filesystem::remove(workspaces + "/filler");
    run = Run({"--stage", "batch_run", "--batch-name", "F", "--batch-run-target", "raw"});
    ASSERT_EQ(run.code, 0) << Last();
    const std::vector<std::string> asked = Prompts();
    EXPECT_EQ(asked.size(), kItems - done.size());
    for (const std::string& p : asked) {
        const std::string id = p.substr(p.find("ItemID: ") + 8, 11);
        EXPECT_EQ(done.count(id), 0u) << id << " was recorded as done";
    }
    EXPECT_TRUE(Has(Last(), "| Done=" + std::to_string(kItems) + " |")) << Last();
}

// On a terminal a batch run shows how far it is, at most once a second, also
// while one reply keeps it waiting; through a pipe it prints what it always
// printed.
TEST_F(BatchRuns, ProgressShowsOnATerminalAndNotThroughAPipe) {
    WriteItems(docs_, 6);
    ProgramRun run = Run({"--stage", "batch_create_list", "--batch-name", "T", "--batch-source-folder", docs_});
    ASSERT_EQ(run.code, 0) << Last();
    // Items 1 to 3 finish after 300 ms each, then item04 keeps the run waiting 6.5 s.
    SetAnswer([](const std::string& p) {
        // The fourth item keeps the run waiting for its reply.
        std::this_thread::sleep_for(std::chrono::milliseconds(Has(p, "item04.txt") ? 6500 : 300));
        return Reply("A long enough transformed output text.");
    });
    const auto start = std::chrono::steady_clock::now();
    run = mardotel::testing::RunProgramCopyOnTerminal(
        dir_, {"--project", "P", "--stage", "batch_run", "--batch-name", "T", "--batch-run-target", "raw"});
    // The elapsed time bounds how many once-a-second progress lines may appear.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(run.code, 0) << run.err << Last();
    std::vector<std::string> shown;
    // Collects each progress line up to its '\n'; if none follows, find returns npos and substr
    // takes the rest.
    for (size_t at = run.err.find("Batch transform: "); at != std::string::npos;
         at = run.err.find("Batch transform: ", at + 1))
        shown.push_back(run.err.substr(at, run.err.find('\n', at) - at));
    // A line shows done/total, optionally followed by the current item or by the item being waited
    // for with its seconds.
    const std::regex line(R"(Batch transform: [0-6]/6 done(, now item0[1-6]\.txt|, item0[1-6]\.txt waiting \d+ s)?)");
    for (const std::string& l : shown) EXPECT_TRUE(std::regex_match(l, line)) << l;
    EXPECT_GE(shown.size(), 3u) << run.err;
    // At most one line per elapsed second, plus one.
    EXPECT_LE(shown.size(), static_cast<size_t>(seconds.count()) + 1) << run.err;
    // The first reminder falls due at 5 s; a loaded machine may print it a
    // second late.
    EXPECT_TRUE(std::regex_search(run.err, std::regex("Batch transform: 3/6 done, item04\\.txt waiting [56] s\n")))
        << run.err;
    // While progress shows, the per-request provider lines stay off the terminal.
    EXPECT_FALSE(Has(run.err, "batchtransform: ")) << "no provider call lines meanwhile:\n" << run.err;
    EXPECT_TRUE(Has(Last(), "| Done=6 |")) << Last();

    // Through a pipe: the summary and nothing else.
    run = Run({"--stage", "batch_run", "--batch-name", "T", "--batch-run-target", "raw"});
    ASSERT_EQ(run.code, 0) << Last();
    // Through a pipe nothing goes to stderr, and stdout is only the summary.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, TerminalCopy(Last()));
}

// Ctrl-C during a batch run names the stage and the item it was on.
TEST_F(BatchRuns, AnInterruptedRunNamesItsBatchStep) {
    WriteItems(docs_, 3);
    ProgramRun run = Run({"--stage", "batch_create_list", "--batch-name", "I", "--batch-source-folder", docs_});
    ASSERT_EQ(run.code, 0) << Last();
    // item02's reply blocks until released (or 30 s), keeping the child on item 2 when it is
    // interrupted.
    std::mutex held;
    std::condition_variable release;
    bool released = false;
    SetAnswer([&](const std::string& p) {
        if (Has(p, "item02.txt")) {
            std::unique_lock<std::mutex> lock(held);
            release.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
        }
        return Reply("A long enough transformed output text.");
    });
    const pid_t pid = mardotel::testing::StartProgramCopy(
        dir_, {"--project", "P", "--stage", "batch_run", "--batch-name", "I", "--batch-run-target", "raw"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The second request arriving means the run is waiting on item02.
    while (Asked() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Unlike SIGKILL, SIGINT lets the program report where it stopped.
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    run = mardotel::testing::FinishProgramCopy(dir_, pid);
    {
        // Released only after the child is gone, so the server thread is not left waiting 30 s on
        // locals that this test body owns.
        std::lock_guard<std::mutex> lock(held);
        released = true;
    }
    release.notify_all();
    // 130 is 128 plus SIGINT's number 2, the usual exit code for a run ended by Ctrl-C.
    EXPECT_EQ(run.code, 130);
    EXPECT_EQ(Last(), "Run interrupted by SIGINT in step BATCH_RUN / transform of item 2 of 3 (item02.txt).");
}

TEST(BatchRunWords, RunTargetsAndBoardActions) {
    // Case, spaces, '-' and '_' are ignored when recognising the raw list.
    for (const char* raw : {"RAW", "raw-list", "RAW_LIST", " Raw List "}) EXPECT_EQ(ResolveBatchRunTarget(raw), "RAW");
    // Anything not recognised as raw, including the misspelling "rwa" and empty or blank text,
    // falls back to ACTIVE.
    for (const char* active : {"ACTIVE", "active-list", "rwa", "", "  "})
        EXPECT_EQ(ResolveBatchRunTarget(active), "ACTIVE") << active;
    // Unknown text, empty text and the partial "retry with" all give an empty word, which is what
    // the CLI refuses as an invalid board action.
    const std::pair<const char*, const char*> actions[] = {
        {"none", "NONE"},         {"None", "NONE"},
        {"improve", "IMPROVE_RESULT"}, {"Improve Result", "IMPROVE_RESULT"}, {"improve-result", "IMPROVE_RESULT"},
        {"retry", "RETRY_WITH_REASON"}, {"Retry With Reason", "RETRY_WITH_REASON"},
        {"RETRY_WITH_REASON", "RETRY_WITH_REASON"}, {"approve", ""}, {"", ""}, {"retry with", ""},
    };
    for (const auto& [text, word] : actions) EXPECT_EQ(ParseBatchBoardAction(text), word) << text;
}

}  // namespace
}  // namespace mardotel::cli
