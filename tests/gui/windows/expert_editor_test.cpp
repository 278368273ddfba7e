// The expert editor under the scripted host, drafting on a loopback model
// double as LM Studio and dictating on the silent audio device and the
// speech-to-text double: its three modes, drafts that fill only empty
// fields and sharpening that replaces, the validation order, what a save
// writes, the transcript at the caret, and each failure's status line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "boards/expert_library.h"
#include "gui/shell/worker_slot.h"
#include "gui/windows/dictation.h"
#include "gui/windows/expert_editor.h"
#include "providers/eligible_provider.h"
#include "windows_fixture.h"
#include "workspace/text_file.h"

namespace mardotel::gui {
namespace {

using testing::Click;
using testing::DialogStep;
using testing::Look;
using testing::Type;
namespace ws = mardotel::workspace;

// A reply that fills every field: key=value lines plus <<Field ... >> blocks, all with CRLF line
// ends. The model double returns it as the chat content.
const char* const kWholeDraft =
    "Name=Data Steward\r\nDomain=Data quality\r\nBoardRole=DATA_STEWARD\r\nShortSummary=Guards the data.\r\n"
    "<<PurposeText\r\nKeep data clean.\r\n>>\r\n<<StrengthsText\r\nSpots bad rows.\r\n>>\r\n"
    "<<BlindSpotsText\r\nUI.\r\n>>\r\n<<EvaluationStyleText\r\nStrict.\r\n>>\r\n<<OutputStyleText\r\nLists.\r\n>>\r\n"
    "<<DefinitionText\r\nYou are the data steward.\r\n>>";

class ExpertEditorWindow : public testing::WindowsTest {
protected:
    // Loads the six seed experts, then makes LM Studio eligible and points it at the loopback
    // model, so drafting requests reach the double.
    void SetUp() override {
        WindowsTest::SetUp();
        boards::LoadExpertLibrary();
        testing::MakeProviderEligible(ws::kProviderLmStudio, "");
        ws::FindProviderRecord(ws::kProviderLmStudio)->PathOrUrl = model.Url("/v1");
    }
    // Scripts the editor window only and opens it in the given mode; the return is 1 after a save
    // and 0 otherwise.
    int Edit(int mode, const std::string& id, std::vector<DialogStep> steps) {
        host.ScriptFor(kExpertEditorTitle, std::move(steps));
        return ShowExpertEditor(mode, id, "");
    }
    // Dereferenced without a check, so the editor window must have run in this test.
    const testing::DialogRun& Run() const { return *host.LastRun(kExpertEditorTitle); }
    // Every status line in the order written, starting with the one shown on opening.
    std::vector<std::string> Statuses() const {
        std::vector<std::string> lines;
        for (const auto& [id, text] : Run().textLog)
            if (id == kExpertStatusId) lines.push_back(text);
        return lines;
    }
    // at() throws if the item recorded no text, which fails the test instead of returning an empty
    // string.
    std::string Box(int id) const { return Run().texts.at(id); }
    // Only POSTs count as chat requests; the double also answers other methods through its
    // standard handler.
    int ChatRequests() const {
        int n = 0;
        for (const auto& r : model.Requests()) n += r.method == "POST" ? 1 : 0;
        return n;
    }
    std::string IndexFile() const { return ws::ReadTextFile(boards::GetExpertLibraryIndexPath()); }

    // Read at each POST, so a script step can change the next draft while the window is open.
    std::string reply = kWholeDraft;
    testing::OpenAiDouble model{[this](const testing::HttpRequestRecord& r) {
        if (r.method != "POST") return testing::OpenAiDouble::Standard(r);
        return testing::ChatContentReply(reply);
    }};
};

TEST_F(ExpertEditorWindow, NewExpertShapeCaptionsAndColours) {
    // An empty script closes the window without saving, so the result is 0.
    EXPECT_EQ(Edit(kExpertEditorNew, "E000001", {}), 0);
    const testing::DialogRun& run = Run();
    EXPECT_EQ(run.shown.width, 1040);
    EXPECT_EQ(run.shown.height, 720);
    EXPECT_EQ(Box(kExpertHeadingId), "New Expert");
    EXPECT_EQ(Statuses(), std::vector<std::string>{"manual edit"});
    // Mode 1 ignores the identifier and starts empty.
    EXPECT_EQ(Box(kExpertIdBoxId), "");
    EXPECT_FALSE(run.items.at(kExpertIdBoxId).item.style & platform::kItemReadOnly);
    EXPECT_EQ(ExpertEditor().Record.OriginType.str(), "manual");
    // Shorthand for an item's laid-out height.
    const auto height = [&run](int id) { return run.items.at(id).item.height; };
    EXPECT_EQ(height(kExpertHeaderBandId), 48);
    EXPECT_EQ(height(kExpertFormPanelId), 598);
    EXPECT_EQ(height(kExpertFooterBandId), 30);
    EXPECT_EQ(height(kExpertSeedBoxId), 96);
    EXPECT_EQ(height(kExpertDefinitionBoxId), 96);
    for (int id : {kExpertPurposeBoxId, kExpertStrengthsBoxId, kExpertBlindSpotsBoxId, kExpertEvaluationBoxId,
                   kExpertOutputBoxId, kExpertDefinitionBoxId}) {
        EXPECT_EQ(run.items.at(id).item.kind, platform::DialogItemKind::MultiEdit) << id;
        // Two boxes plus a 12-pixel gap must span at least the 992 pixels between 24-pixel
        // margins, so each box is at least 490 pixels wide.
        EXPECT_GE(run.items.at(id).item.width * 2 + 12, 1040 - 2 * 24) << id;
        if (id != kExpertDefinitionBoxId) {
            EXPECT_EQ(height(id), 72) << id;
        }
    }
    // No item may extend past the 1040 by 720 window.
    for (const auto& [id, item] : run.items) {
        EXPECT_LE(item.item.left + item.item.width, 1040) << id;
        EXPECT_LE(item.item.top + item.item.height, 720) << id;
    }
    EXPECT_EQ(run.items.at(kExpertSharpenId).item.text, "KI-Nachschaerfen");
    EXPECT_EQ(run.items.at(kExpertStrengthsCaptionId).item.text, "Staerken");
    EXPECT_EQ(run.items.at(kExpertSaveId).item.text, "Speichern");
    EXPECT_EQ(run.items.at(kExpertCancelId).item.text, "Abbrechen");
    const struct {
        int id;
        platform::Rgb text, back;
    } colours[] = {{kExpertHeaderBandId, kBlueText, kBlueBack},   {kExpertDescriptionId, kBlueText, kBlueBack},
                   {kExpertFormPanelId, kAmberText, kAmberBack},  {kExpertSeedCaptionId, kAmberText, kAmberBack},
                   {kExpertDefinitionCaptionId, kAmberText, kAmberBack}, {kExpertStatusId, kGreenText, kGreenBack},
                   {kExpertFooterBandId, kGreenText, kGreenBack}, {kExpertClearId, kAmberText, kButtonFace},
                   {kExpertCancelId, kAmberText, kButtonFace}};
    for (const auto& c : colours) {
        EXPECT_EQ(run.items.at(c.id).textColor, c.text) << c.id;
        EXPECT_EQ(run.items.at(c.id).backColor, c.back) << c.id;
    }
    // The seed box is left without custom colours.
    EXPECT_FALSE(run.items.at(kExpertSeedBoxId).colored);
}

TEST_F(ExpertEditorWindow, DraftFillsEmptyFieldsOnlyAndSaveWritesFileAndIndex) {
    std::string afterFirst;
    EXPECT_EQ(Edit(kExpertEditorNew, "",
                   {Type(kExpertNameBoxId, "Mine"), Type(kExpertSeedBoxId, "Someone who guards the data."),
                    Click(kExpertDraftId), Look([&](platform::DialogWindow& w) { afterFirst = w.ItemText(kExpertDomainBoxId); }),
                    Look([this](platform::DialogWindow&) {
                        // The second reply only offers fields that are already filled, so the
                        // second draft changes nothing.
                        reply = "Name=Other\r\nDomain=Other domain\r\n<<DefinitionText\r\nOther.\r\n>>";
                    }),
                    Click(kExpertDraftId), Click(kExpertSaveId)}),
              1);
    // The first draft filled the empty domain but kept the typed name "Mine".
    EXPECT_EQ(afterFirst, "Data quality");
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"manual edit", "drafting", "draft applied", "drafting",
                                                    "draft applied"}));
    EXPECT_EQ(ChatRequests(), 2);
    const boards::Expert& saved = ExpertEditor().Record;
    EXPECT_EQ(saved.Name.str(), "Mine");  // typed before the draft
    EXPECT_EQ(saved.Domain.str(), "Data quality");
    EXPECT_EQ(saved.DefinitionText.str(), "You are the data steward.");
    EXPECT_EQ(saved.StrengthsText.str(), "Spots bad rows.");
    // The next free identifier after the six seeds is E000007.
    EXPECT_EQ(saved.ExpertID.str(), "E000007");
    EXPECT_EQ(saved.OriginType.str(), "manual");
    const std::string file = ws::ReadTextFile(boards::GetExpertLibraryFilePath("E000007"));
    EXPECT_NE(file.find("Name=Mine\r\n"), std::string::npos) << file;
    // The index line holds id, name, domain, role and summary separated by "|", then a trailing 0.
    EXPECT_NE(IndexFile().find("E000007|Mine|Data quality|DATA_STEWARD|Guards the data.|0"), std::string::npos)
        << IndexFile();
    EXPECT_EQ(boards::GetExpertCount(), 7);
}

// A reply with no fields still leads to "draft applied": the fallbacks come from the description.
// The name becomes "Custom Expert", the summary is its first sentence, and the role is an
// uppercase, underscored form.
TEST_F(ExpertEditorWindow, AnUnusableReplyStillDraftsFromTheDescription) {
    reply = "Sorry, I cannot help with that.";
    Edit(kExpertEditorNew, "", {Type(kExpertSeedBoxId, "A strict security reviewer. Checks input."),
                                Click(kExpertDraftId)});
    EXPECT_EQ(Statuses().back(), "draft applied");
    EXPECT_EQ(Box(kExpertNameBoxId), "Custom Expert");
    EXPECT_EQ(Box(kExpertSummaryBoxId), "A strict security reviewer.");
    EXPECT_EQ(Box(kExpertRoleBoxId).rfind("A_STRICT_SECURITY_REVIEWER_", 0), 0u);
    EXPECT_FALSE(Box(kExpertDefinitionBoxId).empty());
    // Drafting does not assign an identifier; one is only given on save.
    EXPECT_EQ(Box(kExpertIdBoxId), "");
}

TEST_F(ExpertEditorWindow, SharpeningReplacesWhatTheModelReturnedAndKeepsTheId) {
    reply = "Name=Sharper Architect\r\n<<DefinitionText\r\nYou review harder.\r\n>>";
    // The lowercase identifier is opened and shown as "E000001".
    EXPECT_EQ(Edit(kExpertEditorEdit, "e000001",
                   {Type(kExpertSeedBoxId, "stricter"), Click(kExpertSharpenId), Click(kExpertSaveId)}),
              1);
    EXPECT_EQ(Box(kExpertHeadingId), "Edit Expert");
    // In edit mode the identifier box is read-only, so a save overwrites that same expert.
    EXPECT_TRUE(Run().items.at(kExpertIdBoxId).item.style & platform::kItemReadOnly);
    EXPECT_EQ(Box(kExpertIdBoxId), "E000001");
    const boards::Expert& e = *boards::GetLibraryExpert(boards::FindExpertIndexById("E000001"));
    EXPECT_EQ(e.Name.str(), "Sharper Architect");
    EXPECT_EQ(e.DefinitionText.str(), "You review harder.");
    EXPECT_EQ(e.OriginType.str(), "seed");  // an edited expert keeps its origin
    // The fallbacks of the description replace the rest (a stored block
    // reads back with LF line ends).
    EXPECT_EQ(e.PurposeText.str(), "Represent the following user-described perspective in the board:\nstricter");
    // Still six experts: the save replaced one rather than adding one.
    EXPECT_EQ(boards::GetExpertCount(), 6);
    // The prompt carried the expert as it stood.
    const auto requests = model.Requests();
    ASSERT_FALSE(requests.empty());
    // The sharpening prompt includes the current fields under "Existing expert context:",
    // beginning with the stored name.
    EXPECT_NE(testing::LastMessageContent(requests.back().body).find("Existing expert context:\r\nName=Architect\r\n"),
              std::string::npos);
}

TEST_F(ExpertEditorWindow, DuplicateSavesANewExpertWhateverTheIdBoxHolds) {
    // Duplicate mode assigns the next free identifier and ignores the typed "E000001". The copy's
    // name gains " Copy", and the expert at library index 1 keeps its own name.
    EXPECT_EQ(Edit(kExpertEditorDuplicate, "E000002", {Type(kExpertIdBoxId, "E000001"), Click(kExpertSaveId)}), 1);
    EXPECT_EQ(Box(kExpertHeadingId), "New Expert");
    EXPECT_EQ(ExpertEditor().Record.ExpertID.str(), "E000007");
    const boards::Expert& copy = *boards::GetLibraryExpert(boards::FindExpertIndexById("E000007"));
    EXPECT_EQ(copy.Name.str(), "Implementation Engineer Copy");
    EXPECT_EQ(copy.OriginType.str(), "duplicate");
    EXPECT_EQ(boards::GetLibraryExpert(1)->Name.str(), "Architect");
}

TEST_F(ExpertEditorWindow, TypedIdentifiersAreSavedAsTyped) {
    const struct {
        const char* id;
        int saved;
        const char* status;
        int count;
    } cases[] = {
        {"E000050", 1, nullptr, 7},
        {"E000003", 1, nullptr, 6},  // replaces that expert
        {"../outside", 0, "Could not save expert file.", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Edit(kExpertEditorNew, "",
                       {Type(kExpertIdBoxId, c.id), Type(kExpertNameBoxId, "Typed"), Type(kExpertDomainBoxId, "D"),
                        Type(kExpertRoleBoxId, "R"), Type(kExpertDefinitionBoxId, "Def"), Click(kExpertSaveId)}),
                  c.saved);
        if (c.status) {
            EXPECT_EQ(Statuses().back(), c.status);
        }
        EXPECT_EQ(boards::GetExpertCount(), c.count);
        if (c.saved) {
            EXPECT_EQ(boards::GetLibraryExpert(boards::FindExpertIndexById(c.id))->Name.str(), "Typed");
        }
        // Back to the six seeds for the next case.
        for (const char* id : {"E000050"}) {
            std::string m;
            // A positive index means found; only E000050 is deleted, since E000003 was overwritten
            // and the failed save added nothing.
            if (boards::FindExpertIndexById(id) > 0) boards::DeleteExpert(id, m);
        }
    }
}

TEST_F(ExpertEditorWindow, ValidationNamesTheFirstMissingField) {
    const struct {
        int blank;
        const char* message;
    } cases[] = {
        {kExpertNameBoxId, "Name is required."},
        {kExpertDomainBoxId, "Fachgebiet / domain is required."},
        {kExpertRoleBoxId, "Board-Rolle is required."},
        {kExpertDefinitionBoxId, "Volltext-Definition is required."},
    };
    const std::string index = IndexFile();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<DialogStep> steps;
        // Every other required field gets "x", so only the blanked field can fail.
        for (int id : {kExpertNameBoxId, kExpertDomainBoxId, kExpertRoleBoxId, kExpertDefinitionBoxId})
            if (id != c.blank) steps.push_back(Type(id, "x"));
        // Blanks alone count as missing; every field after the first missing one is left too.
        steps.push_back(Type(c.blank, "   "));
        steps.push_back(Click(kExpertSaveId));
        // A failed save keeps the window open, so the result is 0 once the script runs out.
        EXPECT_EQ(Edit(kExpertEditorNew, "", steps), 0);
        EXPECT_EQ(Statuses().back(), std::string("save validation failed: ") + c.message);
        EXPECT_FALSE(Run().ended);  // still open until the script ran out
    }
    // Neither the index nor the count changed after four failed saves.
    EXPECT_EQ(IndexFile(), index);
    EXPECT_EQ(boards::GetExpertCount(), 6);
}

TEST_F(ExpertEditorWindow, TranscribeInsertsAtTheCaretDraftsAtOnceAndLeavesNoRecording) {
    // The recording lasts three seconds and then stops, which gives the speech double a file to
    // transcribe.
    host.ScriptFor(kRecordAudioTitle, {testing::Tick(kRecordAudioTimerId, 3000), Click(kRecordStopId)});
    // "ä" is two bytes and the line break two: the caret after them is 4.
    EXPECT_EQ(Edit(kExpertEditorNew, "",
                   {Type(kExpertSeedBoxId, "\xc3\xa4\r\nrest"),
                    Look([](platform::DialogWindow& w) { w.SetSelection(kExpertSeedBoxId, 1, 4); }),
                    Click(kExpertTranscribeId)}),
              0);
    const std::string seed = Box(kExpertSeedBoxId);
    EXPECT_EQ(seed.rfind("\xc3\xa4\r\nheard mardotel_dictate_", 0), 0u) << seed;
    EXPECT_EQ(seed.substr(seed.size() - 4), "rest");
    EXPECT_EQ(ExpertEditor().SeedDescription, seed);
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"manual edit", "transcribing", "drafting", "draft applied"}));
    EXPECT_EQ(Box(kExpertNameBoxId), "Data Steward");
    // One chat request, whose prompt includes the transcript.
    EXPECT_EQ(ChatRequests(), 1);
    EXPECT_NE(testing::LastMessageContent(model.Requests().back().body).find("heard mardotel_dictate_"),
              std::string::npos);
    // The recording file is deleted after transcription.
    EXPECT_TRUE(TempNames().empty());
}

TEST_F(ExpertEditorWindow, EachFailureShowsItsStatusAndKeepsTheForm) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::vector<DialogStep> steps;
        std::string status;
    };
    // Each case fails at a different step: no seed to draft from, a disabled provider, a cancelled
    // recording, a refused transcription, or a transcript that arrives and then a refused draft.
    std::vector<Case> cases = {
        {"no description", [] {}, {Type(kExpertNameBoxId, "Kept"), Click(kExpertDraftId)},
         "There is no expert description to draft from."},
        {"no provider", [] { ws::FindProviderRecord(ws::kProviderLmStudio)->Enabled = 0; },
         {Type(kExpertNameBoxId, "Kept"), Type(kExpertSeedBoxId, "a reviewer"), Click(kExpertSharpenId)},
         "LM Studio is not workflow-eligible for EXPERTBOARD."},
        {"recording cancelled", [this] { host.ScriptFor(kRecordAudioTitle, {Click(kRecordCancelId)}); },
         {Type(kExpertNameBoxId, "Kept"), Click(kExpertTranscribeId)}, "Recording canceled."},
        {"transcription refused",
         [this] {
             UseTranscriptionAddress(server.Url("/unauthorized/v1"));
             host.ScriptFor(kRecordAudioTitle, {testing::Tick(kRecordAudioTimerId, 1000), Click(kRecordStopId)});
         },
         {Type(kExpertNameBoxId, "Kept"), Click(kExpertTranscribeId)}, "401"},
        {"transcript in, draft refused",
         [this] {
             ws::FindProviderRecord(ws::kProviderLmStudio)->Enabled = 0;
             host.ScriptFor(kRecordAudioTitle, {testing::Tick(kRecordAudioTimerId, 1000), Click(kRecordStopId)});
         },
         {Type(kExpertNameBoxId, "Kept"), Click(kExpertTranscribeId)},
         "LM Studio is not workflow-eligible for EXPERTBOARD."},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Provider and transcription address are reset each pass, because cases disable or move
        // them.
        ws::FindProviderRecord(ws::kProviderLmStudio)->Enabled = 1;
        UseTranscriptionAddress(server.Url("/v1"));
        c.setUp();
        EXPECT_EQ(Edit(kExpertEditorNew, "", c.steps), 0);
        const std::string last = Statuses().back();
        // The failing step's own message (a refusal in full, an HTTP error by its status).
        if (c.status == "401") {
            // An HTTP failure is reported by its status number, without the key.
            EXPECT_NE(last.find("status  401"), std::string::npos) << last;
            EXPECT_EQ(last.find(testing::kTranscribeKey), std::string::npos);
        } else {
            EXPECT_EQ(last, c.status);
        }
        EXPECT_NE(last, "draft applied");
        EXPECT_NE(last, "transcribing");
        EXPECT_EQ(Box(kExpertNameBoxId), "Kept");
        // An empty domain shows that no draft was applied.
        EXPECT_EQ(Box(kExpertDomainBoxId), "");
        // The provider-disabled cases fail before any request is sent, so no case reaches the
        // model.
        EXPECT_EQ(ChatRequests(), 0);
        // No voice recording stays behind, whatever the outcome.
        EXPECT_TRUE(TempNames().empty());
        // The transcript was still inserted into the empty seed before the draft was refused.
        if (std::string(c.name) == "transcript in, draft refused") {
            EXPECT_EQ(Box(kExpertSeedBoxId).rfind("heard mardotel_dictate_", 0), 0u);
        }
    }
}

TEST_F(ExpertEditorWindow, ClearEmptiesTheSeed) {
    Edit(kExpertEditorNew, "", {Type(kExpertSeedBoxId, "some seed"), Click(kExpertClearId)});
    EXPECT_EQ(Box(kExpertSeedBoxId), "");
    EXPECT_EQ(ExpertEditor().SeedDescription, "");
    EXPECT_EQ(Statuses().back(), "Seed description cleared.");
}

TEST_F(ExpertEditorWindow, WithoutAKeyTranscribeIsDisabledFromTheStart) {
    ws::FindProviderRecord(ws::kProviderOpenAi)->ApiKey = "";
    Edit(kExpertEditorNew, "", {Click(kExpertTranscribeId)});
    // With no OpenAI key, the button starts disabled and the host drops the scripted click on it.
    EXPECT_FALSE(Run().items.at(kExpertTranscribeId).enabled);
    EXPECT_EQ(Run().dropped, std::vector<int>{kExpertTranscribeId});
    EXPECT_EQ(Statuses().back(), "Transcribe disabled until an OpenAI API key is available.");
}

TEST_F(ExpertEditorWindow, ModelCallsWaitForARunningJob) {
    // Static, so the captureless worker lambda can read it.
    static std::atomic<bool> hold;
    hold = true;
    // The "Busy" window opened by the launch is closed by its close box.
    host.ScriptFor("Busy", {testing::CloseBox()});
    LaunchWorker(
        [](std::string&) {
            while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return 1;
        },
        {}, "Busy", "a", "b");
    ASSERT_TRUE(IsWorkerBusy());
    Edit(kExpertEditorNew, "", {Type(kExpertSeedBoxId, "a reviewer"), Click(kExpertDraftId), Click(kExpertSharpenId),
                                Click(kExpertTranscribeId)});
    // Release the worker and wait for it to finish, so no job outlives the test.
    hold = false;
    WaitForWorker();
    // Draft, sharpen and transcribe each report the busy message instead of starting.
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"manual edit", kWorkerBusyMessage, kWorkerBusyMessage,
                                                    kWorkerBusyMessage}));
    EXPECT_EQ(ChatRequests(), 0);
    // The Record Audio window never opened, because transcribing was refused before recording
    // began.
    EXPECT_EQ(host.LastRun(kRecordAudioTitle), nullptr);
}

}  // namespace
}  // namespace mardotel::gui
