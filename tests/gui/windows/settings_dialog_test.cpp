// The Settings dialog under the scripted host: what each page shows, what
// each control reads back into the settings record and when, the saves, and
// the background jobs on real worker threads against the loopback model
// server double.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "../shell/gui_fixture.h"
#include "../shell/worker_steps.h"
#include "gui/shell/worker_slot.h"
#include "gui/windows/settings_dialog.h"
#include "platform/fs.h"
#include "platform/thread.h"
#include "providers/endpoint_models.h"
#include "support/hostile_server.h"
#include "support/loopback_server.h"
#include "support/openai_double.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/run_context.h"
#include "workspace/settings_file.h"
#include "workspace/text_file.h"

namespace mardotel::gui {
namespace {

namespace ws = mardotel::workspace;
using testing::Choose;
using testing::Click;
using testing::CloseBox;
using testing::DialogStep;
using testing::Focus;
using testing::Look;
using testing::SetCheck;
using testing::Tick;
using testing::Type;

// The scripted host matches its steps and runs to the dialog by this title.
constexpr const char* kTitle = "Mardotel Settings";

// Returns the live record by index (1 to kProviderCount here), so edits made through it change the
// process's settings.
ws::ProviderRecord& Record(int index) { return *ws::FindProviderRecord(index); }

// Every dialog test starts from default settings that are also written to the file, so Saved()
// reads defaults until a save happens.
class SettingsDialogTest : public testing::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ws::InitAppSettings();
        ws::SaveAppConfig();
    }
    void TearDown() override {
        // Waiting first means a background job still running cannot write into the record after it
        // is reset.
        WaitForWorker();
        // Some tests switch saving off. This puts it back before the next test's SaveAppConfig in
        // SetUp.
        ws::Instance().NoSaveConfig = false;
        ws::InitAppSettings();
        GuiTest::TearDown();
    }
    // Queues the steps for the dialog's title and expects a return of 0 however the steps end it.
    void Run(std::vector<DialogStep> steps) {
        host.ScriptFor(kTitle, std::move(steps));
        EXPECT_EQ(ShowSettingsDialog(), 0);
    }
    const testing::DialogRun& LastRun() { return *host.LastRun(kTitle); }
    // at() throws if the run recorded no text for the status, and the test then fails.
    std::string Status() { return LastRun().texts.at(kSettingsStatusId); }
    // The settings file as a fresh start reads it back, without touching the
    // process's record.
    static ws::AppSettings Saved() {
        // Copies the live record, rebuilds it from the file, keeps that copy and restores the live
        // one. The caller sees the file's contents, and the process record ends as it began.
        const ws::AppSettings now = ws::GetAppSettings();
        ws::InitAppSettings();
        ws::LoadAppConfig();
        ws::AppSettings saved = ws::GetAppSettings();
        ws::GetAppSettings() = now;
        return saved;
    }
};

TEST_F(SettingsDialogTest, OpensOnGeneralCentredOverTheDashboard) {
    // A distinct non-null handle serves as the dashboard's key in the host's window table.
    auto* const dashboard = reinterpret_cast<platform::WindowHandle>(0x10);
    host.otherWindows[dashboard] = {20, 20, 1080, 736};
    MainWindowHandle() = dashboard;
    // Provider 9 is outside the range, and opening the dialog moves the selection to 1, as checked
    // below.
    ws::GetAppSettings().SelectedProvider = 9;
    Run({});
    const testing::DialogRun& run = LastRun();
    EXPECT_EQ(run.shown.width, 1010);
    EXPECT_EQ(run.shown.height, 640);
    EXPECT_EQ(run.parent, dashboard);
    EXPECT_EQ(run.shown.left, 35);
    EXPECT_EQ(Status(), "General: set roots, timeout seconds, and safe queue worker caps. Workers are clamped to 1..4.");
    EXPECT_TRUE(run.items.at(TimeoutBoxId(0)).shown);
    EXPECT_FALSE(run.items.at(kProviderPathId).shown);
    EXPECT_FALSE(run.items.at(RouteListId(0)).shown);
    // The dialog writes the corrected selection back into the settings record.
    EXPECT_EQ(ws::GetAppSettings().SelectedProvider, 1);
    EXPECT_EQ(run.items.at(kSettingsGeneralButtonId).backColor, platform::MakeRgb(232, 241, 249));
    EXPECT_EQ(run.items.at(kSettingsMainPanelId).backColor, kAmberBack);
    EXPECT_EQ(run.items.at(kProviderTestId).backColor, kButtonFace);
    EXPECT_EQ(run.items.at(kSettingsStatusId).backColor, kGreenBack);
    // A blank MCP URL shows the default endpoint.
    EXPECT_EQ(run.texts.at(kGeneralMcpUrlId), "http://127.0.0.1:5555/mcp");
}

TEST_F(SettingsDialogTest, PagesShowTheirHintsAndRowsPerProvider) {
    struct Row {
        int provider;
        bool key, probe, list;
        const char* pathCaption;
        const char* modelText;
    };
    // CLI tools show "Executable Path" with "CLI default", while endpoints show "Endpoint URL". LM
    // Studio (4) lists models instead of showing text.
    const Row rows[] = {
        {1, false, false, false, "Executable Path", "CLI default"},
        {2, false, false, false, "Executable Path", "CLI default"},
        {3, false, false, false, "Executable Path", "CLI default"},
        {4, true, true, true, "Endpoint URL", ""},
        {5, false, true, false, "Endpoint URL", "Default"},
        {6, true, false, false, "Endpoint URL", "gpt-4o-mini-transcribe"},
    };
    // A separate run for each provider. The status hint belongs to the Providers page whichever
    // provider is selected.
    for (const Row& row : rows) {
        Run({Click(kSettingsProvidersButtonId), Click(kSettingsFirstProviderId + row.provider - 1),
             Look([&](platform::DialogWindow& window) {
                 EXPECT_EQ(window.IsItemShown(kProviderKeyId), row.key) << row.provider;
                 EXPECT_EQ(window.IsItemShown(kProviderProbeId), row.probe) << row.provider;
                 EXPECT_EQ(window.IsItemShown(kProviderProbeStatusId), row.probe) << row.provider;
                 EXPECT_EQ(window.IsItemShown(kProviderModelListId), row.list) << row.provider;
                 EXPECT_EQ(window.IsItemShown(kProviderRefreshId), row.list) << row.provider;
                 EXPECT_EQ(window.IsItemShown(kProviderModelTextId), !row.list) << row.provider;
                 EXPECT_EQ(window.ItemText(kProviderPathCaptionId), row.pathCaption);
                 if (!row.list) {
                     EXPECT_EQ(window.ItemText(kProviderModelTextId), row.modelText);
                 }
                 EXPECT_EQ(window.ItemText(kProviderSelectedId),
                           "Selected Provider: " + Record(row.provider).DisplayName.str());
             })});
        EXPECT_EQ(Status(), "Providers: local tool agents must pass a capability probe before workflow stages may use them.");
    }
    Run({Click(kSettingsRoutingButtonId)});
    EXPECT_EQ(Status(), "Stage Routing: use Auto (Local First), explicit agents, and board defaults where supported.");
    EXPECT_FALSE(LastRun().items.at(kProviderPathId).shown);
    // Route list 8 is one of the Stage Routing page's lists.
    EXPECT_TRUE(LastRun().items.at(RouteListId(8)).shown);
    // Reopening starts on General, with the last provider still selected.
    Run({Look([](platform::DialogWindow& window) {
        EXPECT_FALSE(window.IsItemShown(kProviderPathId));
        EXPECT_EQ(window.ItemText(kProviderSelectedId), "Selected Provider: " + Record(6).DisplayName.str());
    })});
}

TEST_F(SettingsDialogTest, CloseKeepsRoutesAndProviderFieldsButDropsGeneralEdits) {
    const int before = ws::GetAppSettings().TimeoutProviderDefaultSeconds;
    ws::SetStageRoute("DISCUSSION", "AUTO_LOCAL");
    ws::SaveAppConfig();
    // Sequence: a timeout is typed on General, route 3 (DISCUSSION) is chosen as entry 1 on
    // Routing, the Providers switch reads Routing, a working folder is typed, and Close is
    // clicked.
    Run({Type(TimeoutBoxId(0), "1200"), Click(kSettingsRoutingButtonId), Choose(RouteListId(3), 1),
         Click(kSettingsProvidersButtonId), Type(kProviderWorkDirId, "/work/codex"), Click(kSettingsCloseId)});
    // The General edit was never read, because no page switch or save followed while General was
    // shown.
    EXPECT_EQ(ws::GetAppSettings().TimeoutProviderDefaultSeconds, before);
    // The route entered the process record when the page switch read it, but nothing wrote it to
    // the file, as the next check shows.
    EXPECT_EQ(ws::GetStageRoute("DISCUSSION"), "BOARD_DEFAULT");
    // The working folder was read by the page button after it? No: it was
    // typed after the last button, so Close leaves it unread.
    EXPECT_NE(Record(1).WorkingDir.str(), "/work/codex");
    EXPECT_EQ(Saved().Routes[3].str(), "AUTO_LOCAL");
    // A later "Save Provider" writes the route.
    Run({Click(kSettingsProvidersButtonId), Click(kProviderSaveId)});
    EXPECT_EQ(Status(), Record(1).DisplayName.str() + " configuration saved.");
    EXPECT_EQ(Saved().Routes[3].str(), "BOARD_DEFAULT");
}

TEST_F(SettingsDialogTest, RouteListsReadOnAnyNotification) {
    ws::SetStageRoute("REVIEW", "AUTO_LOCAL");
    Run({Click(kSettingsRoutingButtonId), Look([](platform::DialogWindow& window) {
             // Selecting without a notification changes the list but has not yet told the dialog.
             window.SelectEntry(RouteListId(5), 1);  // chosen without a notification yet
         }),
         Focus(RouteListId(5))});
    EXPECT_EQ(Status(), "Resolved provider view refreshed.");
    EXPECT_EQ(ws::GetStageRoute("REVIEW"), "BOARD_DEFAULT");
    const std::string resolved = LastRun().texts.at(kRoutingResolvedId);
    EXPECT_EQ(resolved, BuildResolvedRoutesText());
    // Eight line breaks mean nine lines, and the text must not end with a trailing CR LF.
    EXPECT_EQ(std::count(resolved.begin(), resolved.end(), '\n'), 8);
    EXPECT_NE(resolved.substr(resolved.size() - 2), "\r\n");
    EXPECT_EQ(resolved.rfind("Definition: ", 0), 0u);
    // With no provider configured, routes resolve to nothing and say so.
    EXPECT_NE(resolved.find(" (unresolved: "), std::string::npos);  // nothing is configured
}

// Routes stored for LM Studio before it was probed: its lists show it as
// itself, not ready, and "Save All" after a change elsewhere keeps every
// route the user left alone; one the user changed is saved as chosen.
TEST_F(SettingsDialogTest, SaveAllKeepsUntouchedRoutesToProvidersNotReady) {
    // All eight stage routes point at LM Studio, which has never passed a probe.
    for (int k = 0; k < 8; ++k) ws::SetStageRoute(ws::kStageRouteKeys[static_cast<std::size_t>(k)], "LMSTUDIO");
    ws::SaveAppConfig();
    // This precondition makes each list show the not-ready entry, not a ready one.
    ASSERT_FALSE(ws::IsProviderWorkflowEligible(ws::kProviderLmStudio));
    Run({Click(kSettingsRoutingButtonId), Look([](platform::DialogWindow& window) {
             for (int k = 0; k < 8; ++k)
                 EXPECT_EQ(window.EntryText(RouteListId(k), window.SelectedEntry(RouteListId(k))),
                           "LM Studio (not ready)")
                     << k;
         }),
         Choose(RouteListId(4), 0), Click(kSettingsGeneralButtonId), Type(TimeoutBoxId(0), "600"),
         Click(kSettingsSaveAllId)});
    EXPECT_EQ(Status(), "Settings saved.");
    const ws::AppSettings saved = Saved();
    EXPECT_EQ(saved.TimeoutProviderDefaultSeconds, 600);
    // Untouched routes keep LMSTUDIO even though that provider is not eligible. Route 4 becomes
    // AUTO_LOCAL.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(saved.Routes[static_cast<std::size_t>(k)].str(), k == 4 ? "AUTO_LOCAL" : "LMSTUDIO") << k;
    // Chosen again after a change, the entry stands for the stored route.
    Run({Click(kSettingsRoutingButtonId), Choose(RouteListId(0), 0), Choose(RouteListId(0), 1),
         Click(kSettingsSaveAllId)});
    EXPECT_EQ(Saved().Routes[0].str(), "LMSTUDIO");
}

TEST_F(SettingsDialogTest, RouteChoicesPerStage) {
    // Entries are collected by text, so the check does not depend on where each entry sits in its
    // list.
    Run({Click(kSettingsRoutingButtonId), Look([](platform::DialogWindow& window) {
        for (int k = 0; k < ws::kStageRouteCount; ++k) {
            const std::string stage(ws::kStageRouteKeys[static_cast<std::size_t>(k)]);
            std::vector<std::string> entries;
            for (int e = 0; e < window.EntryCount(RouteListId(k)); ++e) entries.push_back(window.EntryText(RouteListId(k), e));
            const bool hasAuto = std::find(entries.begin(), entries.end(), "Auto (Local First)") != entries.end();
            const bool hasBoard = std::find(entries.begin(), entries.end(), "Use Board Default") != entries.end();
            // Every stage except TRANSCRIBE offers Auto. Only EXPERTBOARD, DISCUSSION and REVIEW
            // offer the board default.
            EXPECT_EQ(hasAuto, stage != "TRANSCRIBE") << stage;
            EXPECT_EQ(hasBoard, stage == "EXPERTBOARD" || stage == "DISCUSSION" || stage == "REVIEW") << stage;
        }
    })});
}

TEST_F(SettingsDialogTest, SaveAllClampsTheGeneralPage) {
    struct Case {
        int box;
        const char* typed;
        // A pointer to the int member that the typed box feeds, read back below with .* on both
        // records.
        int ws::AppSettings::*setting;
        int stored;
    };
    // Typed text and the value stored for it. "  450.6 s" gives 451, so leading spaces and the
    // unit are skipped and the number is rounded, not cut. Worker "9" gives 4, in line with the
    // 1..4 clamp in the General hint.
    const Case cases[] = {
        {TimeoutBoxId(0), "0", &ws::AppSettings::TimeoutProviderDefaultSeconds, 300},
        {TimeoutBoxId(1), "-5", &ws::AppSettings::TimeoutProviderBoardSeconds, 900},
        {TimeoutBoxId(2), "soon", &ws::AppSettings::TimeoutProviderExecutionSeconds, 1800},
        {TimeoutBoxId(3), "10", &ws::AppSettings::TimeoutAutopilotCycleSeconds, 30},
        {TimeoutBoxId(4), "9000", &ws::AppSettings::TimeoutAcceptanceStepSeconds, 7200},
        {TimeoutBoxId(5), "  450.6 s", &ws::AppSettings::TimeoutBuildStepSeconds, 451},
        {WorkerBoxId(0), "9", &ws::AppSettings::ParallelDefaultMaxWorkers, 4},
        {WorkerBoxId(4), "0", &ws::AppSettings::ParallelStageBatchTransform, 2},
        {kGeneralPassesId, "0", &ws::AppSettings::ToolBridgeMaxToolPasses, 4},
        {kGeneralMaxActionsId, "30", &ws::AppSettings::ToolBridgeMaxActionsPerPlan, 24},
        {kGeneralCommandTimeoutId, "7", &ws::AppSettings::ToolBridgeCommandTimeoutSeconds, 30},
        {kGeneralBridgeSwitchId, "2", &ws::AppSettings::ToolBridgeEnabled, 1},
    };
    std::vector<DialogStep> steps;
    for (const Case& c : cases) steps.push_back(Type(c.box, c.typed));
    // A blank root is replaced with the program folder's TargetWorkspaces, as checked below.
    steps.push_back(Type(kGeneralRootId, ""));
    steps.push_back(Click(kSettingsSaveAllId));
    Run(steps);
    EXPECT_EQ(Status(), "Settings saved.");
    const ws::AppSettings saved = Saved();
    for (const Case& c : cases) {
        EXPECT_EQ(ws::GetAppSettings().*c.setting, c.stored) << c.typed;
        EXPECT_EQ(saved.*c.setting, c.stored) << c.typed;
        // Each box is rewritten with the stored value, so the user sees the clamp's result.
        EXPECT_EQ(LastRun().texts.at(c.box), std::to_string(c.stored)) << c.typed;
    }
    // The MCP URL box was left blank and is saved as the default endpoint.
    EXPECT_EQ(saved.ToolBridgeMcpUrl.str(), "http://127.0.0.1:5555/mcp");
    EXPECT_EQ(ws::ActiveProject().WorkspaceRoot.str(), Program() + "/TargetWorkspaces");
    // Two more: "Max actions" 0 and the switch holding a word.
    Run({Type(kGeneralMaxActionsId, "0"), Type(kGeneralBridgeSwitchId, "on"), Click(kSettingsSaveAllId)});
    EXPECT_EQ(ws::GetAppSettings().ToolBridgeMaxActionsPerPlan, 24);
    EXPECT_EQ(ws::GetAppSettings().ToolBridgeEnabled, 0);
}

TEST_F(SettingsDialogTest, SaveAllAtOnceKeepsEveryProvider) {
    Record(4).PathOrUrl = "http://127.0.0.1:1/v1";
    // The key and probe status are fields that the dialog must carry through a Save All it never
    // showed them for.
    Record(4).ApiKey = "lm-secret";
    Record(4).CapabilityProbeStatus = "Endpoint Passed";
    ws::SaveAppConfig();
    ws::WriteTextFile(providers::GetLmStudioModelsCachePath(), "m1\r\n");
    // Read from the file on both sides, so the comparison covers what Save All wrote.
    const ws::AppSettings before = Saved();
    Run({Click(kSettingsSaveAllId)});
    const ws::AppSettings after = Saved();
    // Path, key, probe status and enabled flag must be unchanged for every provider.
    for (int k = 0; k < ws::kProviderCount; ++k) {
        const ws::ProviderRecord& a = before.Providers[static_cast<std::size_t>(k)];
        const ws::ProviderRecord& b = after.Providers[static_cast<std::size_t>(k)];
        EXPECT_EQ(a.PathOrUrl.str(), b.PathOrUrl.str()) << k;
        EXPECT_EQ(a.ApiKey.str(), b.ApiKey.str()) << k;
        EXPECT_EQ(a.CapabilityProbeStatus.str(), b.CapabilityProbeStatus.str()) << k;
        EXPECT_EQ(a.Enabled, b.Enabled) << k;
    }
}

// Only providers 4 and 5 are marked for a new probe. An edit that differs only by case, trailing
// space or, for the key, '-' and '_' does not mark them, as the cases show.
TEST_F(SettingsDialogTest, ReprobeOnlyForLocalEndpointsUnderTheLooseKey) {
    struct Case {
        int provider;
        int field;
        const char* typed;
        bool reprobe;
    };
    const std::string url = "http://127.0.0.1:1/v1";
    // Cases: the same URL in capitals with a space counts as unchanged; port 2 is a change;
    // "k-e_y" counts as equal to "key"; provider 5's working folder is a change; provider 1 and
    // provider 6 are never marked.
    const Case cases[] = {
        {4, kProviderPathId, "HTTP://127.0.0.1:1/V1 ", false},
        {4, kProviderPathId, "http://127.0.0.1:2/v1", true},
        {4, kProviderKeyId, "k-e_y", false},
        {4, kProviderKeyId, "key2", true},
        {5, kProviderWorkDirId, "/other", true},
        {1, kProviderWorkDirId, "/other", false},
        {6, kProviderKeyId, "changed", false},
    };
    for (const Case& c : cases) {
        // Each case starts from default settings with providers 4 and 5 at the same URL and key,
        // both passed.
        ws::InitAppSettings();
        for (int index : {4, 5}) {
            Record(index).PathOrUrl = url;
            Record(index).ApiKey = "key";
            Record(index).CapabilityProbeStatus = "Endpoint Passed";
        }
        ws::WriteTextFile(providers::GetLmStudioModelsCachePath(), "");
        Record(4).PathOrUrl = "";  // no refresh while the page fills
        // The path case needs provider 4's stored URL, so the typed one has something to be
        // compared with.
        if (c.provider == 4 && c.field == kProviderPathId) Record(4).PathOrUrl = "http://127.0.0.1:1/v1";
        ws::GetAppSettings().SelectedProvider = c.provider;
        // The page switch reads the Providers page before any save.
        Run({Click(kSettingsProvidersButtonId), Type(c.field, c.typed), Click(kSettingsGeneralButtonId)});
        for (int index = 1; index <= ws::kProviderCount; ++index) {
            const bool marked = Record(index).CapabilityProbeStatus.str() == "Reprobe Required";
            // Only the edited provider, and only when the case expects it, ends up "Reprobe
            // Required".
            EXPECT_EQ(marked, c.reprobe && index == c.provider) << c.typed << " provider " << index;
        }
        if (c.reprobe) {
            EXPECT_EQ(Record(c.provider).LastCapabilityProbeMessage.str(),
                      "Provider settings changed. Run Capability Probe again.");
        }
    }
}

TEST_F(SettingsDialogTest, LmStudioModelList) {
    const std::string cache = providers::GetLmStudioModelsCachePath();
    ws::GetAppSettings().SelectedProvider = 4;
    // A configured model missing from the list comes first, selected.
    Record(4).ModelName = "my-model";
    // The blank middle line is dropped. "a" and "b", plus the configured "my-model" put first,
    // make three entries.
    ws::WriteTextFile(cache, "a\r\n  \r\nb\r\n");
    Run({Click(kSettingsProvidersButtonId), Look([](platform::DialogWindow& window) {
        ASSERT_EQ(window.EntryCount(kProviderModelListId), 3);
        EXPECT_EQ(window.EntryText(kProviderModelListId, 0), "my-model");
        EXPECT_EQ(window.SelectedEntry(kProviderModelListId), 0);
    })});
    // A blank model takes the first listed one at the next action, which
    // also marks LM Studio for a new probe.
    Record(4).ModelName = "";
    Record(4).CapabilityProbeStatus = "Endpoint Passed";
    Run({Click(kSettingsProvidersButtonId), Look([](platform::DialogWindow& window) {
        EXPECT_EQ(window.SelectedEntry(kProviderModelListId), 0);
    })});
    EXPECT_EQ(Record(4).ModelName.str(), "a");
    EXPECT_EQ(Record(4).CapabilityProbeStatus.str(), "Reprobe Required");
    // A loose match selects the listed spelling; the model is never cleared.
    Record(4).ModelName = "B";
    Run({Click(kSettingsProvidersButtonId), Look([](platform::DialogWindow& window) {
        EXPECT_EQ(window.SelectedEntry(kProviderModelListId), 1);
    })});
    EXPECT_EQ(Record(4).ModelName.str(), "b");
}

TEST_F(SettingsDialogTest, EmptyModelListQueriesTheServerWhileThePageFills) {
    testing::OpenAiDouble server;
    // The double answers the model listing, so an empty cache is filled from it.
    Record(4).PathOrUrl = server.Url("/v1");
    ws::GetAppSettings().SelectedProvider = 4;
    ws::WriteTextFile(providers::GetLmStudioModelsCachePath(), "");
    // Also at opening, on the General page.
    Run({});
    EXPECT_FALSE(server.Requests().empty());
    EXPECT_NE(ws::ReadTextFile(providers::GetLmStudioModelsCachePath()).find("a"), std::string::npos);
    // The double's listing gives two models.
    EXPECT_EQ(LastRun().items.at(kProviderModelListId).entries.size(), 2u);
    // A closed port: "Test Failed" and the refresh's message on the page.
    ws::WriteTextFile(providers::GetLmStudioModelsCachePath(), "");
    // Port 1 is expected to refuse the connection, so the refresh fails.
    Record(4).PathOrUrl = "http://127.0.0.1:1/v1";
    Run({Click(kSettingsProvidersButtonId)});
    EXPECT_EQ(Record(4).LastStatus.str(), "Test Failed");
    EXPECT_FALSE(Record(4).LastMessage.str().empty());
    EXPECT_EQ(LastRun().texts.at(kProviderStatusId), "Test Failed");
    EXPECT_EQ(LastRun().texts.at(kProviderMessageId), Record(4).LastMessage.str());
}

// LM Studio's address accepts and never answers, and no list is cached: the
// page's fill gives up within seconds (not the request's 12 minutes), says
// why, and is not tried again in the run; "Refresh Models" still asks.
TEST_F(SettingsDialogTest, ASilentServerHoldsTheModelListFillSecondsAndOnce) {
    // Each connection is held for 900000 ms without a reply, far longer than any test run.
    testing::LoopbackServer silent([](const testing::HttpRequestRecord&, testing::LoopbackConnection& c) {
        c.Wait(900000);
    });
    Record(4).PathOrUrl = silent.Url("/v1");
    ws::GetAppSettings().SelectedProvider = 4;
    ws::WriteTextFile(providers::GetLmStudioModelsCachePath(), "");
    // Times a whole run from script to return, in seconds.
    const auto seconds = [this](std::vector<DialogStep> steps) {
        const auto start = std::chrono::steady_clock::now();
        Run(std::move(steps));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    EXPECT_LT(seconds({Click(kSettingsProvidersButtonId)}), 10.0);
    // The fill opens one connection and gives up, with no retry.
    EXPECT_EQ(silent.ConnectionCount(), 1);
    const std::string said = Record(4).LastMessage.str();
    EXPECT_EQ(said.rfind("Endpoint returned an empty /models response. http=0 err=12002 msg=", 0), 0u) << said;
    EXPECT_EQ(LastRun().texts.at(kProviderStatusId), "Test Failed");
    EXPECT_EQ(LastRun().texts.at(kProviderMessageId), said);
    // A failed fill leaves the cache empty and does not write a partial list.
    EXPECT_EQ(ws::ReadTextFile(providers::GetLmStudioModelsCachePath()), "");

    // Again, opening on LM Studio: the page fills at once with the same cause.
    Record(4).LastMessage = "";
    // No second connection: the same cause is shown at once.
    EXPECT_LT(seconds({Click(kSettingsProvidersButtonId)}), 2.0);
    EXPECT_EQ(silent.ConnectionCount(), 1);
    EXPECT_EQ(LastRun().texts.at(kProviderMessageId), said);
}

// A server that answers the listing a byte at a time, each byte well within
// every idle limit, holds the fill no longer than a silent one.
TEST_F(SettingsDialogTest, ADrippingServerHoldsTheModelListFillNoLonger) {
    // A peer that drips the body slowly, built by the shared stalling helper.
    testing::LoopbackServer drip(testing::StallingPeer(testing::Stall::DripBody, 200, 60000));
    Record(4).PathOrUrl = drip.Url("/v1");
    ws::GetAppSettings().SelectedProvider = 4;
    ws::WriteTextFile(providers::GetLmStudioModelsCachePath(), "");
    const auto start = std::chrono::steady_clock::now();
    Run({Click(kSettingsProvidersButtonId)});
    // The bound is the same ten seconds as for a silent server.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    EXPECT_EQ(drip.ConnectionCount(), 1);
    EXPECT_EQ(LastRun().texts.at(kProviderStatusId), "Test Failed");
}

TEST_F(SettingsDialogTest, KeyIsMaskedInTheRecordAndLog) {
    // Both keys contain "secret", so the log search below finds any key that leaks into it.
    Record(4).ApiKey = "sk-very-secret";
    Record(6).ApiKey = "sk-openai-secret";
    ws::GetAppSettings().SelectedProvider = 4;
    Run({Click(kSettingsProvidersButtonId), Look([](platform::DialogWindow& window) {
             // The window item holds the real key. Only the recorded texts and log are masked.
             EXPECT_EQ(window.ItemText(kProviderKeyId), "sk-very-secret");
         }),
         Click(kSettingsFirstProviderId + 5), Type(kProviderKeyId, "sk-typed-secret"), Click(kProviderSaveId)});
    EXPECT_EQ(Record(6).ApiKey.str(), "sk-typed-secret");
    // The run's final text for the key box is the mask, not the typed key.
    EXPECT_EQ(LastRun().texts.at(kProviderKeyId), testing::kSecretMask);
    // No logged text for any id contains part of either key.
    for (const auto& [id, text] : LastRun().textLog) EXPECT_EQ(text.find("secret"), std::string::npos) << id;
    // The key control carries the secret style bit, which is what the host masks on.
    EXPECT_NE(LastRun().items.at(kProviderKeyId).item.style & platform::kItemSecret, 0u);
}

TEST_F(SettingsDialogTest, FailedSavesAreReportedAndNoSaveStillSucceeds) {
    // Makes a click whose `before` hook injects write and rename faults just before it runs, so
    // the save fails and the page fill earlier does not.
    const auto failing = [](int id) {
        DialogStep step = Click(id);
        step.before = [] {
            platform::InjectFileFault(platform::FileOp::Write, 20);
            platform::InjectFileFault(platform::FileOp::Rename, 20);
        };
        return step;
    };
    ws::GetAppSettings().SelectedProvider = 6;
    Run({Click(kSettingsProvidersButtonId), failing(kProviderSaveId)});
    // A failed Save Provider reports the provider by its display name.
    EXPECT_EQ(Status(), Record(6).DisplayName.str() + " configuration could not be saved.");
    platform::ClearFileFaults();
    Run({failing(kSettingsSaveAllId)});
    EXPECT_EQ(Status(), "Settings could not be saved.");
    platform::ClearFileFaults();
    // Saving switched off by the command line: the success texts, no file.
    ws::Instance().NoSaveConfig = true;
    Run({Type(TimeoutBoxId(0), "600"), Click(kSettingsSaveAllId)});
    EXPECT_EQ(Status(), "Settings saved.");
    EXPECT_EQ(ws::GetAppSettings().TimeoutProviderDefaultSeconds, 600);
    ws::Instance().NoSaveConfig = false;
    // The saved timeout is read from the file after saving is switched back on, and it is not 600.
    EXPECT_NE(Saved().TimeoutProviderDefaultSeconds, 600);
}

// The jobs behind Test, Capability Probe and Refresh Models, against the
// double as LM Studio.
class SettingsJobs : public SettingsDialogTest {
protected:
    // LM Studio points at the double, is enabled, has model "a" and a two-entry cache, and is the
    // selected provider.
    void SetUp() override {
        SettingsDialogTest::SetUp();
        Record(4).PathOrUrl = server_.Url("/v1");
        Record(4).Enabled = 1;
        Record(4).ModelName = "a";
        ws::WriteTextFile(providers::GetLmStudioModelsCachePath(), "a\r\nb\r\n");
        ws::GetAppSettings().SelectedProvider = 4;
        // The default script for the wait dialog ticks once the job is done. A test may replace it
        // by title.
        host.Script({testing::TickAfterJob()});  // the wait dialog's, unless a test gives its own
    }
    // Chat POSTs wait while a hold flag is set and false, then echo the prompt's last line.
    // Without a '\n', rfind gives npos and npos + 1 wraps to 0, so the whole prompt is echoed.
    // Other requests get the double's standard reply.
    testing::DoubleReply Answer(const testing::HttpRequestRecord& request) {
        if (request.method == "POST") {
            while (server_hold_ != nullptr && !server_hold_->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Echo the probe's token back.
            const std::string prompt = testing::LastMessageContent(request.body);
            return testing::ChatContentReply(prompt.substr(prompt.rfind('\n') + 1));
        }
        return testing::OpenAiDouble::Standard(request);
    }
    // The wait dialog is titled "Settings", which is different from the dialog's "Mardotel
    // Settings".
    const testing::DialogRun& Wait() { return *host.LastRun("Settings"); }
    // Waits first for the worker's done flag and then for its thread to end, so the records are
    // final when the step goes on.
    static void WaitForWorkerEndForTest() {
        while (Worker().DoneFlag.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (!platform::ThreadEnded(Worker().ThreadHandle)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Null means chat replies are not held. ALateJobKeepsTheDialogOffTheRecords points it at its
    // release flag.
    std::atomic<bool>* server_hold_ = nullptr;
    // Declared after server_hold_, so the hold pointer is initialised before the server can call
    // Answer.
    testing::OpenAiDouble server_{[this](const testing::HttpRequestRecord& r) { return Answer(r); }};
};

TEST_F(SettingsJobs, TestShowsTheProvidersLastMessage) {
    Run({Click(kSettingsProvidersButtonId), Click(kProviderTestId)});
    EXPECT_EQ(Wait().texts.at(kWaitTitleLabelId), "Settings");
    // The wait message uses CR LF between its two lines.
    EXPECT_EQ(Wait().texts.at(kWaitMessageLabelId), "Testing provider connection...\r\nPlease wait.");
    EXPECT_FALSE(Record(4).LastMessage.str().empty());
    // The status line shows the provider's last message, as does the message row.
    EXPECT_EQ(Status(), Record(4).LastMessage.str());
    EXPECT_EQ(LastRun().texts.at(kProviderMessageId), Record(4).LastMessage.str());
}

// The page refill after Test may fill an empty model list from the server;
// the status line and the rows still give the test's own outcome.
TEST_F(SettingsJobs, TestKeepsItsOwnOutcomeWhenThePageFillsTheModelList) {
    Run({Click(kSettingsProvidersButtonId), Look([](platform::DialogWindow&) {
             // The cache is emptied after the page has filled, so the refill after Test must ask
             // the server.
             ws::WriteTextFile(providers::GetLmStudioModelsCachePath(), "");
         }),
         Click(kProviderTestId)});
    EXPECT_NE(ws::ReadTextFile(providers::GetLmStudioModelsCachePath()).find("a"), std::string::npos);
    // The double's two models appear in the test's message, which the refill must not overwrite.
    const std::string said = "Endpoint self-test passed against " + server_.Url("/v1") + " (2 models detected).";
    EXPECT_EQ(Status(), said);
    EXPECT_EQ(LastRun().texts.at(kProviderStatusId), "Test Passed");
    EXPECT_EQ(LastRun().texts.at(kProviderMessageId), said);
    EXPECT_EQ(Record(4).LastStatus.str(), "Test Passed");
}

TEST_F(SettingsJobs, ProbeRefillsThePageAndTheRoutes) {
    Run({Click(kSettingsProvidersButtonId), Click(kProviderProbeId)});
    EXPECT_EQ(Wait().texts.at(kWaitMessageLabelId), "Running capability probe...\r\nThis may take a minute.");
    EXPECT_EQ(Status(), "Endpoint chat probe passed; no Mardotel tool channel exposed.");
    EXPECT_EQ(LastRun().texts.at(kProviderProbeStatusId), "Endpoint Passed");
    EXPECT_FALSE(LastRun().texts.at(kProviderLastProbeId).empty());
    // Providers[3] is provider 4. The probe result is written to the file, not only to the record.
    EXPECT_EQ(Saved().Providers[3].CapabilityProbeStatus.str(), "Endpoint Passed");
}

TEST_F(SettingsJobs, RefreshRewritesTheListFile) {
    ws::WriteTextFile(providers::GetLmStudioModelsCachePath(), "old\r\n");
    Run({Click(kSettingsProvidersButtonId), Click(kProviderRefreshId)});
    EXPECT_EQ(Wait().texts.at(kWaitMessageLabelId), "Refreshing LM Studio model list...\r\nPlease wait.");
    EXPECT_FALSE(Status().empty());
    const std::string list = ws::ReadTextFile(providers::GetLmStudioModelsCachePath());
    // The list file is replaced, not appended to.
    EXPECT_EQ(list.find("old"), std::string::npos);
    const auto& entries = LastRun().items.at(kProviderModelListId).entries;
    EXPECT_EQ(entries, (std::vector<std::string>{"a", "b"}));
}

TEST_F(SettingsJobs, RefusedThreads) {
    // On a refused thread, Test leaves the status on the provider's last message. Probe and
    // Refresh report the failure itself.
    Record(4).LastMessage = "old message";
    // The fault is injected just before the click, so only the job's thread start fails.
    Run({Click(kSettingsProvidersButtonId), Look([](platform::DialogWindow&) { platform::InjectThreadStartFailures(1); }),
         Click(kProviderTestId)});
    EXPECT_EQ(Status(), "old message");
    for (int id : {kProviderProbeId, kProviderRefreshId}) {
        Run({Click(kSettingsProvidersButtonId),
             Look([](platform::DialogWindow&) { platform::InjectThreadStartFailures(1); }), Click(id)});
        EXPECT_EQ(Status(), "Failed to start worker thread.") << id;
    }
    // No job started, so the wait dialog never ran.
    EXPECT_EQ(host.LastRun("Settings"), nullptr);  // no wait dialog
}

TEST_F(SettingsJobs, ALateJobKeepsTheDialogOffTheRecords) {
    // The wait dialog closes before the probe ends; the server holds the chat.
    std::atomic<bool> release{false};
    server_hold_ = &release;
    // The wait dialog closes at once, so the probe keeps running while the main dialog takes more
    // clicks.
    host.ScriptFor("Settings", {CloseBox()});
    // While the job runs, the Routing switch, the typed working folder and Save Provider are all
    // refused with the busy message.
    Run({Click(kSettingsProvidersButtonId), Click(kProviderProbeId),
         Look([this](platform::DialogWindow&) { EXPECT_EQ(Status(), kWorkerBusyMessage); }),
         Click(kSettingsRoutingButtonId), Type(kProviderWorkDirId, "/elsewhere"), Click(kProviderSaveId),
         Look([&](platform::DialogWindow& window) {
             EXPECT_EQ(window.ItemText(kSettingsStatusId), kWorkerBusyMessage);
             EXPECT_TRUE(window.IsItemShown(kProviderPathId));  // still on Providers
             // Releasing the held chat lets the probe end. The wait makes sure it has ended before
             // the late-job tick.
             release = true;
             WaitForWorkerEndForTest();
         }),
         Tick(kSettingsLateJobTimerId, 250), Click(kSettingsCloseId)});
    // The folder typed while the job ran was never read or saved.
    EXPECT_NE(Record(4).WorkingDir.str(), "/elsewhere");
    EXPECT_EQ(LastRun().texts.at(kProviderProbeStatusId), Record(4).CapabilityProbeStatus.str());
    EXPECT_EQ(Status(), Record(4).LastMessage.str());
    // The late-job timer is removed once its result has been taken.
    EXPECT_EQ(LastRun().timers.count(kSettingsLateJobTimerId), 0u);
    // Clears the hold before `release` goes out of scope, so Answer never reads a dead flag.
    server_hold_ = nullptr;
}

}  // namespace
}  // namespace mardotel::gui
