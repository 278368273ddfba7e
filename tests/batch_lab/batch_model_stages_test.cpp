// The model stages of a batch on LM Studio played by the loopback double:
// the model filter with its board step, the transformation with its board
// review, retries and limits, the merge, the final review and the status
// texts. Prompts are compared whole; the stage keys of the calls come from
// the route lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "batch_lab/batch_lists.h"
#include "batch_lab/batch_paths.h"
#include "batch_lab/batch_prompts.h"
#include "batch_lab/batch_review.h"
#include "batch_lab/batch_stage_call.h"
#include "batch_lab/batch_texts.h"
#include "batch_lab/batch_transform.h"
#include "batch_lab/batch_words.h"
#include "batch_lab/model_filter.h"
#include "batch_model_fixture.h"
#include "boards/board_prompt_inputs.h"
#include "project/project_status.h"
#include "providers/stage_resolution.h"
#include "workspace/cfg_format.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::batch_lab {
namespace {

namespace ws = mardotel::workspace;
using namespace testing;

using Keys = std::vector<std::string>;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char kFilterLine[] = "You are the Mardotel Batch Lab filter.";
const char kFilterBoardLine[] = "You are the Mardotel Batch Lab board reviewer for stage FILTER.";
const char kTransformBoardLine[] = "You are the Mardotel Batch Lab board reviewer for stage TRANSFORM.";
const char kGood[] = "A clean standalone summary of the notes.";

// Each test starts from a fresh loaded project holding one batch, Docs, over source_, with LM
// Studio played by the double; StageKeys sees only the calls made since that batch was created.
class BatchModelStages : public BatchModelTest {};

TEST_F(BatchModelStages, FilterMarksEachItemAndNeverStops) {
    std::string message;
    // Nothing has been scanned yet, so the filter fails before any call.
    EXPECT_FALSE(RunLlmFilter(message));
    EXPECT_EQ(message, "The raw list is empty.");

    // a.txt is 12 bytes with its line break, which the prompt's FileSize shows; its snippet drops
    // the break.
    Items({{"a.txt", "alpha notes\n"}, {"b.txt", "beta"}, {"c.txt", "gamma"}, {"d.txt", "delta"}});
    // One reply per item: a clean KEEP, a decision written in lower case, a reply without a
    // Decision line, and a server error.
    SetAnswer([](const std::string& prompt) {
        if (Has(prompt, "Item: ITEM_000001")) return ChatReply("Decision=KEEP\r\nReason=useful");
        if (Has(prompt, "Item: ITEM_000002")) return ChatReply("decision=drop\r\nReason=duplicate");
        if (Has(prompt, "Item: ITEM_000003")) return ChatReply("I think this one is fine");
        return ServerError();
    });
    // Neither the unparsable reply nor the failed call stops the run; only KEEP items are counted,
    // so 1 of 4.
    ASSERT_TRUE(RunLlmFilter(message)) << message;
    EXPECT_EQ(message, "LLM filter kept 1 items.");
    // Every filter call, failed ones included, routes under the DISCUSSION stage key.
    EXPECT_EQ(StageKeys(), Keys(4, "DISCUSSION"));
    struct Expect {
        const char* status;
        const char* reason;
    };
    const Expect expect[] = {{"KEEP", "useful"},
                             {"DROP", "duplicate"},
                             {"REVIEW", "Could not parse the filter response."},
                             {"REVIEW", nullptr}};
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Item(i).FilterStatus.str(), expect[i - 1].status);
        if (expect[i - 1].reason) {
            EXPECT_EQ(Item(i).FilterReason.str(), expect[i - 1].reason);
        }
        // The provider is recorded even for item 4, whose call failed.
        EXPECT_EQ(Item(i).LastProvider.str(), "LMSTUDIO");
    }
    // A failed call leaves a non-blank reason, and that same text is the item's response artifact.
    EXPECT_FALSE(ws::IsBlank(Item(4).FilterReason.str()));
    EXPECT_EQ(Artifact(4, "filter_response.md"), Item(4).FilterReason.str());
    // The response artifact is the reply as it came, with its CRLF and lower case kept.
    EXPECT_EQ(Artifact(2, "filter_response.md"), "decision=drop\r\nReason=duplicate");

    // The whole first prompt: fixed lines joined by CRLF, the project summary, then the item's
    // fields and its snippet, which ends without a line break.
    const std::string expected =
        "You are the Mardotel Batch Lab filter.\r\n"
        "Decide whether the item should be KEEP, DROP, or REVIEW for downstream AI processing.\r\n"
        "Base your decision on usefulness, relevance, and likely training value.\r\n"
        "Return ONLY this format:\r\nDecision=KEEP or DROP or REVIEW\r\nReason=one concise reason\r\n\r\n"
        "Project Context:\r\n" +
        project::BuildProjectContextSummary() + "\r\n\r\nBatch: Batch_0001\r\nItem: ITEM_000001\r\nSourcePath: " +
        source_ + "/a.txt\r\nRelativePath: a.txt\r\nExtension: .txt\r\nFileSize: 12\r\n\r\nSnippet:\r\nalpha notes";
    EXPECT_EQ(Artifact(1, "filter_request.md"), expected);
    // Decision rows hold the ID, relative path, status, reason and provider, split by |.
    EXPECT_TRUE(Has(BatchFile("31_Filter_Decisions.csv"), "\r\nITEM_000002|b.txt|DROP|duplicate|LMSTUDIO|"));

    // ACTIVE takes only the kept items; the dropped one stays as it was.
    SimpleFilter().SourceMode = "active";
    SetAnswer([](const std::string&) { return ChatReply("Decision=REVIEW\r\nReason=second pass"); });
    ASSERT_TRUE(RunLlmFilter(message)) << message;
    EXPECT_EQ(StageKeys(), Keys{"DISCUSSION"});
    EXPECT_EQ(Item(1).FilterStatus.str(), "REVIEW");
    EXPECT_EQ(Item(2).FilterStatus.str(), "DROP");
    EXPECT_EQ(message, "LLM filter kept 0 items.");

    // A blank template file falls back to the default, which is not written back.
    SimpleFilter().SourceMode = "RAW";
    WriteRaw(GetFilterPromptFilePath(), "  \r\n");
    ASSERT_TRUE(RunLlmFilter(message));
    EXPECT_TRUE(Prompts().empty() || Prompts()[0].starts_with(kFilterLine));
    EXPECT_EQ(ReadRaw(GetFilterPromptFilePath()), "  \r\n");
}

TEST_F(BatchModelStages, FilterBoardImprovesOrAsksOneRetry) {
    BoardWithMember();
    Items({{"a.txt", "alpha"}});
    struct Case {
        const char* what;
        const char* board;
        const char* action;
        std::function<DoubleReply()> boardReply;
        const char* retryReply;
        Keys keys;
        const char* status;
        std::string reason;
    };
    // The first filter call alone: the board step was skipped, so the board's failing reply is
    // never asked for.
    const Keys filterOnly = {"DISCUSSION"};
    // After a board RETRY the filter is asked again, and that second decision wins. IMPROVE_RESULT
    // takes the board's own decision, and the action may also be written as its display text. NONE
    // actions, NONE or DEFAULT boards and a blank board skip the step. An empty reason means only
    // that some reason must be set.
    const std::vector<Case> cases = {
        {"retry asked, the retry decides", "CURRENT", "RETRY_WITH_REASON",
         [] { return ChatReply("Decision=RETRY\r\nReason=look closer"); }, "Decision=DROP\r\nReason=on second look",
         {"DISCUSSION", "BATCHREVIEW", "DISCUSSION"}, "DROP", "on second look"},
        {"accepted", "CURRENT", "RETRY_WITH_REASON", [] { return ChatReply("Decision=ACCEPT\r\nReason=fine"); }, "",
         {"DISCUSSION", "BATCHREVIEW"}, "KEEP", "first look"},
        {"no decision line keeps it", "CURRENT", "Retry With Reason", [] { return ChatReply("Looks fine to us."); },
         "", {"DISCUSSION", "BATCHREVIEW"}, "KEEP", "first look"},
        {"improved", "CURRENT", "IMPROVE_RESULT", [] { return ChatReply("Decision=review\r\nReason=board says"); },
         "", {"DISCUSSION", "BATCHREVIEW"}, "REVIEW", "board says"},
        {"improvement unparsable", "CURRENT", "IMPROVE_RESULT", [] { return ChatReply("no idea"); }, "",
         {"DISCUSSION", "BATCHREVIEW"}, "REVIEW", "The board improvement response could not be parsed."},
        {"retry unparsable", "CURRENT", "RETRY_WITH_REASON", [] { return ChatReply("Decision=RETRY"); },
         "still thinking", {"DISCUSSION", "BATCHREVIEW", "DISCUSSION"}, "REVIEW",
         "The retry filter response could not be parsed."},
        {"board call fails", "CURRENT", "RETRY_WITH_REASON", [] { return ServerError(); }, "",
         {"DISCUSSION", "BATCHREVIEW"}, "REVIEW", ""},
        {"action NONE", "CURRENT", "NONE", [] { return ServerError(); }, "", filterOnly, "KEEP", "first look"},
        {"board NONE", "NONE", "RETRY_WITH_REASON", [] { return ServerError(); }, "", filterOnly, "KEEP",
         "first look"},
        {"DEFAULT has no members", "DEFAULT", "RETRY_WITH_REASON", [] { return ServerError(); }, "", filterOnly,
         "KEEP", "first look"},
        {"blank board", "", "RETRY_WITH_REASON", [] { return ServerError(); }, "", filterOnly, "KEEP", "first look"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Batch().FilterBoardRef = c.board;
        Batch().FilterBoardAction = c.action;
        // Board prompts begin with the board line and a retry prompt carries a Board Feedback
        // block. Anything else is the first filter call, which keeps the item.
        SetAnswer([&c](const std::string& prompt) {
            if (prompt.starts_with(kFilterBoardLine)) return c.boardReply();
            if (Has(prompt, "\r\n\r\nBoard Feedback:\r\n")) return ChatReply(c.retryReply);
            return ChatReply("Decision=KEEP\r\nReason=first look");
        });
        std::string message;
        ASSERT_TRUE(RunLlmFilter(message)) << message;
        // Read before StageKeys, which clears the recorded prompts.
        const std::vector<std::string> prompts = Prompts();
        EXPECT_EQ(StageKeys(), c.keys);
        EXPECT_EQ(Item(1).FilterStatus.str(), c.status);
        if (!c.reason.empty()) {
            EXPECT_EQ(Item(1).FilterReason.str(), c.reason);
        } else {
            EXPECT_FALSE(ws::IsBlank(Item(1).FilterReason.str()));
        }
        EXPECT_EQ(Item(1).LastProvider.str(), "LMSTUDIO");
        // Three calls mean a retry: filter, board, then the filter prompt again with the feedback
        // appended.
        if (c.keys.size() == 3) {
            ASSERT_EQ(prompts.size(), 3u);
            // The board's reason is the feedback, blank when it gave none.
            const std::string feedback = ws::GetCfgValue(c.boardReply().body.find("look closer") != std::string::npos
                                                             ? "Reason=look closer"
                                                             : "",
                                                         "Reason", "");
            EXPECT_EQ(prompts[2], prompts[0] + "\r\n\r\nBoard Feedback:\r\n" + feedback);
        }
    }
}

TEST_F(BatchModelStages, FilterBoardPromptWhole) {
    BoardWithMember();
    Items({{"a.txt", "alpha"}});
    Batch().FilterBoardRef = "CURRENT";
    Batch().FilterBoardAction = "RETRY_WITH_REASON";
    SetAnswer([](const std::string& prompt) {
        return ChatReply(prompt.starts_with(kFilterBoardLine) ? "Decision=ACCEPT" : "Decision=KEEP\r\nReason=ok");
    });
    std::string message;
    ASSERT_TRUE(RunLlmFilter(message));
    const std::vector<std::string> prompts = Prompts();
    // An ACCEPT ends the step: one filter call and one board call.
    ASSERT_EQ(prompts.size(), 2u);
    // The board prompt quotes the original prompt and the raw stage result between its
    // instructions and the fixed return format.
    EXPECT_EQ(prompts[1], std::string(kFilterBoardLine) +
                              "\r\nDecide whether the stage result is acceptable or should be retried with sharper "
                              "instructions.\r\nBoard Members:\r\n" +
                              boards::FormatBoardMembersForPrompt("CURRENT") + "\r\nOriginal Prompt:\r\n" +
                              prompts[0] +
                              "\r\n\r\nStage Result:\r\nDecision=KEEP\r\nReason=ok\r\n\r\nReturn ONLY this format:\r\n"
                              "Decision=ACCEPT or RETRY\r\nReason=one concise retry reason or approval note");
    // The board's raw reply is kept as its own artifact.
    EXPECT_EQ(Artifact(1, "filter_board_review.md"), "Decision=ACCEPT");
}

TEST_F(BatchModelStages, TransformWritesOutputsAndTracksRunStates) {
    Items({{"a.txt", "alpha"}, {"b.txt", "beta"}, {"notes/c.txt", "gamma"}});
    // Dropped after the scan, so an active run leaves item 3 alone.
    Item(3).FilterStatus = "DROP";
    // Atomic because the double answers on its own thread while the test changes the flag.
    std::atomic<bool> failSecond{true};
    SetAnswer([&failSecond](const std::string& prompt) {
        if (Has(prompt, "ItemID: ITEM_000002") && failSecond) return ServerError();
        // 14 is the length of "RelativePath: ", so a prompt holding "RelativePath: a.txt" before
        // its CR gets the reply "out of a.txt".
        const size_t at = prompt.find("RelativePath: ") + 14;
        return ChatReply("out of " + prompt.substr(at, prompt.find('\r', at) - at));
    });
    std::string message;
    ASSERT_TRUE(RunBatchTransform("active", false, message)) << message;
    // Two calls were made, but only the item that finished is counted.
    EXPECT_EQ(message, "Processed 1 items.");
    EXPECT_EQ(StageKeys(), Keys(2, "BATCHTRANSFORM"));
    const std::string files = project_ + "/70_Batches/Batch_0001/60_Item_Outputs/files/";
    EXPECT_EQ(Item(1).RunStatus.str(), "DONE");
    // Outputs mirror the relative path under files/, with .out.txt appended.
    EXPECT_EQ(Item(1).OutputPath.str(), files + "a.txt.out.txt");
    EXPECT_EQ(ReadRaw(files + "a.txt.out.txt"), "out of a.txt");  // no board: written as it came
    EXPECT_EQ(Item(1).LastProvider.str(), "LMSTUDIO");
    EXPECT_EQ(Item(2).RunStatus.str(), "FAILED");
    // A failure counts one retry, and the error text is also the response artifact.
    EXPECT_EQ(Item(2).RetryCount, 1);
    EXPECT_FALSE(ws::IsBlank(Item(2).LastError.str()));
    EXPECT_EQ(Artifact(2, "transform_response.md"), Item(2).LastError.str());
    EXPECT_EQ(Item(3).RunStatus.str(), "PENDING") << "not kept, not taken";
    EXPECT_TRUE(Has(BatchFile("50_Item_Status.csv"), "\r\nITEM_000002|b.txt|FAILED|")) << BatchFile("50_Item_Status.csv");

    // A normal run takes the failed item again, then nothing is left.
    failSecond = false;
    ASSERT_TRUE(RunBatchTransform("ACTIVE", false, message));
    EXPECT_EQ(message, "Processed 1 items.");
    EXPECT_EQ(Item(2).RunStatus.str(), "DONE");
    EXPECT_EQ(Item(2).RetryCount, 1);
    EXPECT_EQ(Item(2).LastError.str(), "");
    // With both kept items DONE, nothing is left to process.
    ASSERT_TRUE(RunBatchTransform("ACTIVE", false, message));
    EXPECT_EQ(message, "Processed 0 items.");
    // Discards the keys and prompts so far, so the next check sees the RAW run alone.
    StageKeys();
    // RAW takes the dropped item too, and its output lands in a matching notes/ subfolder.
    ASSERT_TRUE(RunBatchTransform("RAW", false, message));
    EXPECT_EQ(message, "Processed 1 items.");
    EXPECT_EQ(StageKeys(), Keys{"BATCHTRANSFORM"});
    EXPECT_EQ(ReadRaw(files + "notes/c.txt.out.txt"), "out of notes/c.txt");

    // The default template, filled, is what was asked.
    EXPECT_EQ(Artifact(3, "transform_request.md"),
              "Transform the source file into a clean output artifact for downstream retraining or normalization.\r\n"
              "Preserve meaning, avoid inventing facts, and keep the output useful as a standalone transformed "
              "text.\r\nWrite ONLY the transformed output.\r\n\r\nProject Context:\r\n" +
                  project::BuildProjectContextSummary() + "\r\n\r\nBatchID: Batch_0001\r\nItemID: ITEM_000003\r\n" +
                  "SourcePath: " + source_ + "/notes/c.txt\r\nRelativePath: notes/c.txt\r\nExtension: .txt\r\n" +
                  "FileSize: 5\r\nOutputPath: " + files + "notes/c.txt.out.txt\r\n\r\nSnippet:\r\ngamma\r\n\r\n" +
                  "Full File Text:\r\ngamma");
}

TEST_F(BatchModelStages, RetryRunsAndTheirLimits) {
    Items({{"a.txt", "alpha"}});
    // Every call fails, so the first run leaves the item FAILED with one retry counted.
    SetAnswer([](const std::string&) { return ServerError(); });
    std::string message;
    ASSERT_TRUE(RunBatchTransform("RAW", false, message));
    ASSERT_EQ(Item(1).RunStatus.str(), "FAILED");
    ASSERT_EQ(Item(1).RetryCount, 1);
    StageKeys();

    struct Case {
        int maxRetries;
        int retryCount;
        const char* status;
        int requests;
    };
    // Retry runs only. When RetryCount has reached a positive MaxItemRetries, the item is skipped
    // without a call. Below that limit, or with a bound of 0 or less, the item is asked again and
    // the failure adds one.
    const Case cases[] = {
        {1, 1, "SKIPPED", 0},  // at the limit: skipped, not asked
        {2, 1, "FAILED", 1},   // below it: asked again, fails again
        {0, 5, "FAILED", 1},   // 0: no bound
        {-1, 9, "FAILED", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxRetries);
        Batch().MaxItemRetries = c.maxRetries;
        // Reset in each case, since the skipped case changes the status.
        Item(1).RunStatus = "FAILED";
        Item(1).RetryCount = c.retryCount;
        ASSERT_TRUE(RunBatchTransform("RAW", true, message));
        EXPECT_EQ(Item(1).RunStatus.str(), c.status);
        EXPECT_EQ(StageKeys().size(), static_cast<size_t>(c.requests));
        if (c.requests == 0) {
            EXPECT_EQ(Item(1).LastError.str(), "Skipped because MaxItemRetries was reached.");
        } else {
            EXPECT_EQ(Item(1).RetryCount, c.retryCount + 1);
        }
    }
    // A retry run leaves pending and skipped items alone; a normal run takes them.
    Item(1).RunStatus = "SKIPPED";
    ASSERT_TRUE(RunBatchTransform("RAW", true, message));
    EXPECT_TRUE(StageKeys().empty());
    SetAnswer([](const std::string&) { return ChatReply(kGood); });
    ASSERT_TRUE(RunBatchTransform("RAW", false, message));
    EXPECT_EQ(Item(1).RunStatus.str(), "DONE");
}

TEST_F(BatchModelStages, TransformBoardReviewAndRetry) {
    BoardWithMember();
    Items({{"a.txt", "alpha"}});
    struct Case {
        const char* what;
        const char* action;
        int maxRetries, retryCountBefore;
        const char* model;     // the first reply
        const char* board;     // the board's reply ("" = server error)
        const char* retry;     // the retry's reply ("" = server error)
        Keys keys;
        const char* status;
        std::string output;    // the output file, or the item's LastError
        int retryCountAfter;
    };
    const std::string qualityRetry = "Retry result still failed quality review: ";
    const std::vector<Case> cases = {
        {"accepted as it is", "RETRY_WITH_REASON", 1, 0, kGood, "Decision=ACCEPT\r\nReason=ok", "",
         {"BATCHTRANSFORM", "BATCHREVIEW"}, "DONE", kGood, 0},
        {"TODO overrides the board's accept", "RETRY_WITH_REASON", 1, 0, "A summary with a TODO left in it.",
         "Decision=ACCEPT", kGood, {"BATCHTRANSFORM", "BATCHREVIEW", "BATCHTRANSFORM"}, "DONE", kGood, 1},
        {"retry asked at the limit", "RETRY_WITH_REASON", 1, 1, kGood, "Decision=RETRY\r\nReason=sharper", kGood,
         {"BATCHTRANSFORM", "BATCHREVIEW"}, "FAILED", "Board requested retry but MaxItemRetries was reached.", 2},
        {"retry still too short", "RETRY_WITH_REASON", 0, 3, kGood, "Decision=RETRY", "Done.",
         {"BATCHTRANSFORM", "BATCHREVIEW", "BATCHTRANSFORM"}, "FAILED",
         qualityRetry + "The output is too short to be a useful standalone transformed artifact.", 5},
        {"retry call fails", "RETRY_WITH_REASON", 2, 0, kGood, "Decision=RETRY", "",
         {"BATCHTRANSFORM", "BATCHREVIEW", "BATCHTRANSFORM"}, "FAILED", "", 2},
        {"board call fails", "RETRY_WITH_REASON", 1, 0, kGood, "", "", {"BATCHTRANSFORM", "BATCHREVIEW"}, "FAILED",
         "", 1},
        {"improved", "IMPROVE_RESULT", 1, 0, "Short.",
         "Decision=IMPROVED\r\nSummary=better\r\n<<FinalOutput\r\nline one\r\nline two\r\n>>", "",
         {"BATCHTRANSFORM", "BATCHREVIEW"}, "DONE", "line one\nline two", 0},
        {"no improvement block keeps the output", "IMPROVE_RESULT", 1, 0, "Short.", "Decision=IMPROVED", "",
         {"BATCHTRANSFORM", "BATCHREVIEW"}, "DONE", "Short.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Batch().TransformBoardRef = "CURRENT";
        Batch().TransformBoardAction = c.action;
        Batch().MaxItemRetries = c.maxRetries;
        Item(1).RunStatus = "PENDING";
        Item(1).RetryCount = c.retryCountBefore;
        // An empty board or retry text in the case makes that call a server error.
        SetAnswer([&c](const std::string& prompt) {
            if (prompt.starts_with(kTransformBoardLine)) return *c.board ? ChatReply(c.board) : ServerError();
            if (prompt.starts_with("The previous transform result was rejected"))
                return *c.retry ? ChatReply(c.retry) : ServerError();
            return ChatReply(c.model);
        });
        std::string message;
        ASSERT_TRUE(RunBatchTransform("RAW", false, message)) << message;
        // Read before StageKeys clears them.
        const std::vector<std::string> prompts = Prompts();
        EXPECT_EQ(StageKeys(), c.keys);
        EXPECT_EQ(Item(1).RunStatus.str(), c.status);
        EXPECT_EQ(Item(1).RetryCount, c.retryCountAfter);
        EXPECT_EQ(Item(1).LastProvider.str(), "LMSTUDIO");
        // DONE items are checked by their output file, others by LastError, or only for some error
        // when the case gives none.
        if (std::string(c.status) == "DONE") {
            EXPECT_EQ(ReadRaw(Item(1).OutputPath.str()), c.output);
        } else if (!c.output.empty()) {
            EXPECT_EQ(Item(1).LastError.str(), c.output);
        } else {
            EXPECT_FALSE(ws::IsBlank(Item(1).LastError.str()));
        }
        // The retry prompt leads with the rejection text, quotes the first prompt and gives fixed
        // placeholder feedback, since the board accepted without a reason.
        if (c.what == std::string("TODO overrides the board's accept")) {
            ASSERT_EQ(prompts.size(), 3u);
            EXPECT_EQ(prompts[2],
                      "The previous transform result was rejected by the Mardotel board.\r\n"
                      "Board feedback is authoritative and overrides any conflicting instruction in the original "
                      "prompt.\r\nProduce a useful standalone transformed artifact. Do not return placeholders or "
                      "trivial filler.\r\n\r\nOriginal Prompt:\r\n" +
                          prompts[0] +
                          "\r\n\r\nBoard Feedback:\r\nThe output still looks like a placeholder instead of a usable "
                          "transformed artifact.\r\n\r\nReturn ONLY the corrected transformed output.");
            // The retry's reply is kept under its own artifact name.
            EXPECT_EQ(Artifact(1, "transform_retry_response.md"), kGood);
            EXPECT_TRUE(prompts[1].ends_with(
                "\r\nReturn ONLY this format:\r\nDecision=ACCEPT or RETRY\r\nReason=one concise retry reason or "
                "approval note"));
        }
    }
}

TEST_F(BatchModelStages, OutputThatCannotBeWrittenFailsTheItem) {
    Items({{"a.txt", "alpha"}});
    Item(1).LastProvider = "EARLIER";
    // A folder made inside the output path turns the output file's path into a folder, so writing
    // the output fails.
    ASSERT_TRUE(ws::EnsureFolder(project_ + "/70_Batches/Batch_0001/60_Item_Outputs/files/a.txt.out.txt/x"));
    std::string message;
    ASSERT_TRUE(RunBatchTransform("RAW", false, message));
    EXPECT_EQ(Item(1).RunStatus.str(), "FAILED");
    EXPECT_EQ(Item(1).LastError.str(), "Could not write the transformed output.");
    EXPECT_EQ(Item(1).RetryCount, 1);
    // The call itself succeeded, yet the earlier provider stays, so a failed write does not record
    // this call's provider.
    EXPECT_EQ(Item(1).LastProvider.str(), "EARLIER");
}

// An item turned, after the scan, into something that is no regular file
// inside the source is never read or sent: it fails (filter: REVIEW) with the
// reason and counts as failed; the items beside it run as usual. What the
// stages write of an item's text is its owner's alone.
TEST_F(BatchModelStages, ItemsSwappedAfterTheScanAreNeverSent) {
    // A file outside the source whose text must never reach a prompt; out.txt becomes a link to
    // it.
    WriteRaw(tmp / "Config/Mardotel.cfg", "ApiKey=sk-very-secret");
    Items({{"fifo.txt", "one"}, {"zero.txt", "two"}, {"out.txt", "three"}, {"folder.txt", "four"},
           {"ok.txt", "fine text"}});
    const struct {
        const char* name;
        std::function<void(const std::string&)> swap;
    } swaps[] = {
        {"fifo.txt", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"zero.txt", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"out.txt", [this](const std::string& p) { std::filesystem::create_symlink(tmp / "Config/Mardotel.cfg", p); }},
        {"folder.txt", [](const std::string& p) { std::filesystem::create_directory(p); }},
    };
    for (const auto& s : swaps) {
        const std::string path = source_ + "/" + s.name;
        // The scanned file is removed first, since none of the swaps replaces an existing path.
        std::filesystem::remove(path);
        s.swap(path);
    }
    // One reply serves both stages: it starts with a KEEP decision and carries the good summary
    // for the transform.
    SetAnswer([](const std::string&) { return ChatReply("Decision=KEEP\r\nReason=ok " + std::string(kGood)); });
    std::string message;
    ASSERT_TRUE(RunLlmFilter(message)) << message;
    ASSERT_TRUE(RunBatchTransform("RAW", false, message)) << message;
    EXPECT_EQ(message, "Processed 1 items.");
    // Only ok.txt reaches the model, in both stages.
    for (const std::string& prompt : Prompts()) {
        EXPECT_FALSE(Has(prompt, "sk-very-secret"));
        EXPECT_TRUE(Has(prompt, "ok.txt")) << prompt;
    }
    // The scan order is not assumed; the ok item is found by its path.
    int ok = 0;
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(Item(i).RelativePath.str());
        if (Item(i).RelativePath.str() == "ok.txt") {
            ok = i;
            EXPECT_EQ(Item(i).RunStatus.str(), "DONE");
            continue;
        }
        const std::string reason = Item(i).RelativePath.str() + " is not a regular file inside the source folder.";
        EXPECT_EQ(Item(i).FilterStatus.str(), "REVIEW");
        EXPECT_EQ(Item(i).FilterReason.str(), reason);
        EXPECT_EQ(Item(i).RunStatus.str(), "FAILED");
        EXPECT_EQ(Item(i).LastError.str(), reason);
        // The refusal counts as a failure, so RetryCount reaches 1.
        EXPECT_EQ(Item(i).RetryCount, 1);
        EXPECT_EQ(Artifact(i, "transform_request.md"), "");
    }
    ASSERT_NE(ok, 0);
    EXPECT_EQ(FormatBatchCounts(), "Raw=5 | Keep=1 | Drop=0 | Review=4 | Done=1 | Failed=4 | Skipped=0");
    for (const char* artifact : {"filter_request.md", "filter_response.md", "transform_request.md",
                                 "transform_response.md"}) {
        // Each artifact of the sent item is readable and writable by its owner alone.
        struct stat st {};
        const std::string path = project_ + "/70_Batches/Batch_0001/60_Item_Outputs/" + Item(ok).ItemID.str() + "/" +
                                 artifact;
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << artifact;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << artifact;
    }
}

// An item's files are flushed together; one that does not reach the disk
// fails the item rather than leaving it DONE. The next item is unaffected.
TEST_F(BatchModelStages, AnItemWhoseFilesAreNotFlushedFails) {
    Items({{"a.txt", "alpha"}, {"b.txt", "beta"}});
    // The injected flush fault falls on the first item's files. It is cleared right after the run
    // so that later writes work.
    platform::InjectFileFault(platform::FileOp::Flush, 1);
    std::string message;
    ASSERT_TRUE(RunBatchTransform("RAW", false, message)) << message;
    platform::ClearFileFaults();
    EXPECT_EQ(Item(1).RunStatus.str(), "FAILED");
    EXPECT_EQ(Item(1).LastError.str(), "Could not write the transformed output.");
    EXPECT_EQ(Item(2).RunStatus.str(), "DONE");
    EXPECT_EQ(message, "Processed 1 items.");
}

// The lists are saved between items once a second has passed, so a run
// killed on an item loses that item alone; the item in progress is never
// saved as RUNNING.
TEST_F(BatchModelStages, TransformSavesItsProgressAsItGoes) {
    Items({{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}});
    std::string seenAtThird;
    // Items 1 and 2 each take 600 ms, so more than a second has passed before item 3 is asked. The
    // status list is read from disk during that third call.
    SetAnswer([this, &seenAtThird](const std::string& prompt) {
        if (Has(prompt, "ItemID: ITEM_000003")) seenAtThird = BatchFile("50_Item_Status.csv");
        else std::this_thread::sleep_for(std::chrono::milliseconds(600));
        return ChatReply(kGood);
    });
    std::string message;
    ASSERT_TRUE(RunBatchTransform("RAW", false, message));
    EXPECT_TRUE(Has(seenAtThird, "\r\nITEM_000001|a.txt|DONE|")) << seenAtThird;
    EXPECT_TRUE(Has(seenAtThird, "\r\nITEM_000002|b.txt|DONE|")) << seenAtThird;
    EXPECT_TRUE(Has(seenAtThird, "\r\nITEM_000003|c.txt|PENDING|")) << seenAtThird;
    // Item 3 was in progress when the list was read, yet it shows PENDING.
    EXPECT_FALSE(Has(seenAtThird, "RUNNING"));
    EXPECT_TRUE(Has(BatchFile("50_Item_Status.csv"), "\r\nITEM_000003|c.txt|DONE|"));
}

TEST_F(BatchModelStages, MergeJoinsTheDoneOutputs) {
    std::string message;
    // No items at all and no DONE items give two different refusals.
    EXPECT_FALSE(MergeBatchOutputs(message));
    EXPECT_EQ(message, "No batch items are available.");
    Items({{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}});
    EXPECT_FALSE(MergeBatchOutputs(message));
    EXPECT_EQ(message, "No completed outputs are available to merge.");

    SetAnswer([](const std::string& prompt) {
        // 8 is the length of "ItemID: " and 11 that of an ID such as ITEM_000001; each output ends
        // in a line break.
        return ChatReply("Output " + prompt.substr(prompt.find("ItemID: ") + 8, 11) + "\nsecond line\n");
    });
    ASSERT_TRUE(RunBatchTransform("RAW", false, message));
    // A DONE item whose output file is gone is skipped in the merge.
    std::filesystem::remove(Item(2).OutputPath.str());  // left out without notice
    ASSERT_TRUE(MergeBatchOutputs(message)) << message;
    const std::string merged = project_ + "/70_Batches/Batch_0001/70_Merged/merged_output.txt";
    EXPECT_EQ(message, "Merged outputs written to " + merged);
    // Each part is a ### heading with the relative path, then the output without its final line
    // break, with inner LF kept. A blank CRLF line splits the parts.
    EXPECT_EQ(ReadRaw(merged),
              "### a.txt\r\nOutput ITEM_000001\nsecond line\r\n\r\n### c.txt\r\nOutput ITEM_000003\nsecond line");
    EXPECT_EQ(Batch().LastMergedPath.str(), merged);
    // The merge message is also saved, escaped, as LastSummary in the batch state.
    EXPECT_EQ(ws::UnescapeFieldText(ws::GetCfgValue(BatchFile("00_Batch_State.cfg"), "LastSummary", "")), message);
    // Only the three transform calls: merging asks no model.
    EXPECT_TRUE(StageKeys().size() == 3u);
}

TEST_F(BatchModelStages, FinalReviewKeepsTheReplyAndTheVerdict) {
    Items({{"a.txt", "alpha"}, {"b.txt", "beta"}});
    Item(2).FilterStatus = "DROP";
    // The decision is in lower case, the Summary holds a |, and the Feedback block has CRLF lines.
    const std::string reply =
        "Decision=approve\r\nSummary=Good | ship it\r\n<<Feedback\r\nKeep the tone.\r\nTrim b.\r\n>>";
    SetAnswer([&reply](const std::string&) { return ChatReply(reply); });
    std::string message;
    ASSERT_TRUE(RunBatchFinalReview(message)) << message;
    // The message is the Summary value as given.
    EXPECT_EQ(message, "Good | ship it");
    EXPECT_EQ(StageKeys(), Keys{"BATCHREVIEW"});
    const std::string merged = project_ + "/70_Batches/Batch_0001/70_Merged/";
    EXPECT_EQ(ReadRaw(merged + "Final_Review.md"), reply);
    // The cfg keeps the decision as written, escapes | as \p, records the provider and joins the
    // feedback lines with LF.
    EXPECT_EQ(ReadRaw(merged + "Final_Review.cfg"),
              "[BatchFinalReview]\r\nBatchID=Batch_0001\r\nDecision=approve\r\nSummary=Good \\p ship it\r\n"
              "ProviderKey=LMSTUDIO\r\n<<Feedback\r\nKeep the tone.\nTrim b.\r\n>>");
    EXPECT_EQ(Batch().FinalReviewPath.str(), merged + "Final_Review.md");
    // The summary lists each item with its filter state, run state and path; item 2 is listed even
    // though it was dropped.
    EXPECT_EQ(BuildBatchFinalReviewPrompt(BuildBatchSummaryForReview()),
              "You are the Mardotel Batch Lab final reviewer.\r\n"
              "Review the batch processing summary and decide whether the batch is acceptable, needs retry work, "
              "or is blocked.\r\nReturn ONLY this format:\r\nDecision=APPROVE or RETRY or BLOCKED\r\n"
              "Summary=one concise sentence\r\n<<Feedback\r\nspecific follow-up guidance\r\n>>\r\n\r\n"
              "Project Context:\r\n" +
                  project::BuildProjectContextSummary() +
                  "\r\n\r\nBatch Summary:\r\nBatch: Docs\r\nRaw Items: 2\r\nActive Items: 2\r\n"
                  "ITEM_000001 | KEEP | PENDING | a.txt\r\nITEM_000002 | DROP | PENDING | b.txt\r\n");

    // Without a Summary line: the first line in the file, the default as summary.
    SetAnswer([](const std::string&) { return ChatReply("\r\n  Looks fine overall.\r\nDecision=RETRY"); });
    // Without a Summary line the cfg takes the first non-blank line, trimmed, and the message
    // falls back to a default; the Feedback block stays empty.
    ASSERT_TRUE(RunBatchFinalReview(message));
    EXPECT_EQ(message, "Final review complete.");
    EXPECT_EQ(ReadRaw(merged + "Final_Review.cfg"),
              "[BatchFinalReview]\r\nBatchID=Batch_0001\r\nDecision=RETRY\r\nSummary=Looks fine overall.\r\n"
              "ProviderKey=LMSTUDIO\r\n<<Feedback\r\n\r\n>>");
    // "Summary=" with nothing behind it is an empty summary.
    SetAnswer([](const std::string&) { return ChatReply("Decision=APPROVE\r\nSummary="); });
    ASSERT_TRUE(RunBatchFinalReview(message));
    // An empty Summary value is used as it is, not replaced by the default.
    EXPECT_EQ(message, "");

    // A failed call writes nothing.
    SetAnswer([](const std::string&) { return ServerError(); });
    const std::string before = ReadRaw(merged + "Final_Review.cfg");
    // The failed call returns false with a message and leaves the previous cfg as it was.
    EXPECT_FALSE(RunBatchFinalReview(message));
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(ReadRaw(merged + "Final_Review.cfg"), before);
}

TEST_F(BatchModelStages, StatusTexts) {
    Items({{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}});
    Item(1).RunStatus = "DONE";
    Item(2).FilterStatus = "DROP";
    Item(2).RunStatus = "FAILED";
    // UNSET is counted under none of Keep, Drop or Review.
    Item(3).FilterStatus = "UNSET";
    EXPECT_EQ(FormatBatchCounts(), "Raw=3 | Keep=1 | Drop=1 | Review=0 | Done=1 | Failed=1 | Skipped=0");
    // Rows are filter state, run state and path; index 4 is past the three items and gives an
    // empty row.
    EXPECT_EQ(FormatBatchItemRow(2), "DROP | FAILED | b.txt");
    EXPECT_EQ(FormatBatchItemRow(4), "");

    // Index 0 means nothing is selected; items are numbered from 1.
    SelectedBatchItemIndex() = 0;
    EXPECT_EQ(FormatSelectedItemDetails(),
              "Select an item to inspect its source path, filter state, output path, and latest error.");
    SelectedBatchItemIndex() = 1;
    Item(1).LastError = "none yet";
    // Fields not set yet, such as Output and Last Provider, show as empty values.
    EXPECT_EQ(FormatSelectedItemDetails(),
              "Item: ITEM_000001\r\nRelative Path: a.txt\r\nSource Path: " + source_ +
                  "/a.txt\r\nExtension: .txt | Size=5\r\nFilter: KEEP | Included by source rules.\r\nRun: DONE\r\n"
                  "Output: \r\nLast Provider: \r\nLast Error: none yet\r\n\r\nSnippet:\r\nalpha");

    // An ineligible transform provider shows as unresolved with the resolver's reason.
    Batch().TransformProviderRouteKey = "CODEX";  // not eligible here
    Batch().ReviewBoardAction = "IMPROVE_RESULT";
    const std::string folder = project_ + "/70_Batches/Batch_0001";
    providers::RouteResolution lm;
    std::string error;
    // The filter route is expected under DISCUSSION on LM Studio with the current board; a
    // non-zero return means it resolved.
    ASSERT_NE(ResolveBatchStageRoute("DISCUSSION", "LMSTUDIO", "CURRENT", lm, error), 0);
    // Each board line gives the board's display name and its action's display text; only the
    // review board has an action here.
    EXPECT_EQ(FormatBatchStatusText(),
              "Batch: Docs\r\nBatch ID: Batch_0001\r\nSource Folder: " + source_ + "\r\nOutput Root: " + folder +
                  "/60_Item_Outputs/files\r\nCounts: " + FormatBatchCounts() +
                  "\r\nFilter Route: " + providers::FormatRouteResolutionSummary(lm) +
                  "\r\nTransform Route: unresolved | The selected provider is not workflow-eligible.\r\n"
                  "Review Route: " + providers::FormatRouteResolutionSummary([] {
                      providers::RouteResolution r;
                      std::string e;
                      ResolveBatchStageRoute("BATCHREVIEW", "LMSTUDIO", "CURRENT", r, e);
                      return r;
                  }()) +
                  "\r\nFilter Board: " + boards::GetBoardRefDisplayName("CURRENT") + " | None\r\nTransform Board: " +
                  boards::GetBoardRefDisplayName("CURRENT") + " | None\r\nReview Board: " +
                  boards::GetBoardRefDisplayName("CURRENT") + " | Improve Result\r\nMerged Output: " + folder +
                  "/70_Merged/merged_output.txt\r\nLast Summary: " + Batch().LastSummary.str());

    // Before any batch was opened: "(none)", every route from an empty key
    // (local first).
    ResetAll();
    Batch() = BatchRecord{};
    const std::string none = FormatBatchStatusText();
    EXPECT_TRUE(none.starts_with("Batch: (none)\r\nBatch ID: \r\nSource Folder: \r\nOutput Root: \r\n"
                                 "Counts: Raw=0 | Keep=0 | Drop=0 | Review=0 | Done=0 | Failed=0 | Skipped=0\r\n"))
        << none;
    EXPECT_TRUE(Has(none, "\r\nTransform Route: " + providers::FormatRouteResolutionSummary([] {
                              providers::RouteResolution r;
                              std::string e;
                              ResolveBatchStageRoute("BATCHTRANSFORM", "", "", r, e);
                              return r;
                          }()) + "\r\n"))
        << none;
    EXPECT_FALSE(Has(none, "Last Summary"));
}

// A route that resolves to nothing asks no one: the items carry the
// resolver's reason and no provider.
TEST_F(BatchModelStages, UnresolvedRoutesAskNoOne) {
    Items({{"a.txt", "alpha"}});
    Item(1).LastProvider = "EARLIER";
    // Without an agent command CODEX is not eligible, so none of the three stages has a route.
    Batch().FilterProviderRouteKey = "CODEX";  // no agent command here: not eligible
    Batch().TransformProviderRouteKey = "CODEX";
    Batch().ReviewProviderRouteKey = "CODEX";
    const std::string notEligible = "The selected provider is not workflow-eligible.";
    std::string message;
    ASSERT_TRUE(RunLlmFilter(message));
    EXPECT_EQ(Item(1).FilterStatus.str(), "REVIEW");
    EXPECT_EQ(Item(1).FilterReason.str(), notEligible);
    // An unresolved filter clears the earlier provider, unlike the failed write above, which kept
    // it.
    EXPECT_EQ(Item(1).LastProvider.str(), "");
    EXPECT_EQ(Artifact(1, "filter_response.md"), notEligible);
    ASSERT_TRUE(RunBatchTransform("RAW", false, message));
    EXPECT_EQ(Item(1).RunStatus.str(), "FAILED");
    EXPECT_EQ(Item(1).LastError.str(), notEligible);
    // The missing route counts as a failed try.
    EXPECT_EQ(Item(1).RetryCount, 1);
    EXPECT_FALSE(RunBatchFinalReview(message));
    EXPECT_EQ(message, notEligible);
    EXPECT_TRUE(Prompts().empty());
    // Route lines are written only when a provider was chosen.
    EXPECT_TRUE(StageKeys().empty()) << "no route line without a provider";
}

// A stage whose closing save fails reports the save's message.
TEST_F(BatchModelStages, AStateThatCannotBeSavedFailsTheStage) {
    Items({{"a.txt", "alpha"}});
    SetAnswer([](const std::string&) { return ChatReply("Decision=KEEP\r\nReason=ok"); });
    std::string message;
    // A transform runs first and leaves a DONE output, so the merge gets as far as its save.
    ASSERT_TRUE(RunBatchTransform("RAW", false, message));
    const std::string state = project_ + "/70_Batches/Batch_0001/00_Batch_State.cfg";
    std::filesystem::remove(state);
    // A folder at the state file's path makes every closing save fail.
    ASSERT_TRUE(ws::EnsureFolder(state + "/blocker"));  // a folder where the file belongs
    const std::pair<const char*, std::function<bool()>> stages[] = {
        {"filter", [&] { return RunLlmFilter(message); }},
        {"transform", [&] { return RunBatchTransform("RAW", false, message); }},
        {"merge", [&] { return MergeBatchOutputs(message); }},
        {"final review", [&] { return RunBatchFinalReview(message); }},
    };
    for (const auto& [what, run] : stages) {
        SCOPED_TRACE(what);
        message.clear();
        EXPECT_FALSE(run());
        // Every stage passes on the same message from the failed save.
        EXPECT_EQ(message, "Could not save the batch state: Is a directory.");
    }
}

}  // namespace
}  // namespace mardotel::batch_lab
