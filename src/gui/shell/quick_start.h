// Quick Start: a three-step wizard that turns a queued task launch into a
// loaded project. Step 1 picks the provider of the goal definition stage,
// step 2 the project folder, step 3 the goal prompt; "Start" loads the folder
// when it already holds a project, else adopts it on the worker with the goal
// as the analysis's user goal, then stores the provider as the DEFINITION
// route and the goal as the project's raw order.
//
// Main thread only (the adoption's body runs on the worker). QuickStartState
// is process-wide, rebuilt by every RunQuickStart and kept after the window
// closes; the launch request is consumed when the wizard initialises, even
// when it is then cancelled. Settings and the raw order are written only
// after a good load or adoption.
#pragma once

#include <string>

#include "workspace/fixed_text.h"

namespace mardotel::gui {

struct QuickStartState {
    int CurrentStep = 1;
    workspace::FixedText<32> SelectedProviderKey;
    workspace::FixedText<512> WorkFolder;
    workspace::FixedText<2048> GoalPrompt;
    workspace::FixedText<32> TaskKind;
};

QuickStartState& QuickStart();

// 1 when the wizard finished with a loaded project, 0 when cancelled.
int RunQuickStart(const std::string& taskKey);
// The window on QuickStartState as it stands: 1 finished, 0 cancelled.
int ShowQuickStartWizard();
void InitQuickStartState(const std::string& taskKey);
void ResetQuickStartState();
std::string GetDefaultQuickStartGoal(const std::string& taskKey);
// The goal already stored in a project folder: its raw order, else its main
// goal, trimmed; empty when neither holds text or the folder is missing.
std::string ReadExistingGoalText(const std::string& folder);

inline constexpr const char* kQuickStartTitle = "Quick Start Wizard";
// The title of Quick Start's message boxes.
inline constexpr const char* kQuickStartBoxTitle = "Quick Start";

// Ids.
constexpr int kQsHeaderBandId = 10701;
constexpr int kQsBodyBandId = 10702;
constexpr int kQsFooterBandId = 10703;
constexpr int kQsTitleId = 10704;
constexpr int kQsIndicatorBandId = 10705;
constexpr int kQsStepNumberId = 10706;   // 10706..10708
constexpr int kQsStepCaptionId = 10709;  // 10709..10711
constexpr int kQsProviderHeaderId = 10712;
constexpr int kQsProviderHintId = 10713;
constexpr int kQsProviderCaptionId = 10714;
constexpr int kQsProviderListId = 10715;
constexpr int kQsProviderNoteId = 10716;
constexpr int kQsProviderStatusId = 10717;
constexpr int kQsFolderHeaderId = 10721;
constexpr int kQsFolderHintId = 10722;
constexpr int kQsFolderCaptionId = 10723;
constexpr int kQsFolderEditId = 10724;
constexpr int kQsNewFolderId = 10725;
constexpr int kQsBrowseId = 10726;
constexpr int kQsFolderStatusId = 10727;
constexpr int kQsGoalHeaderId = 10731;
constexpr int kQsGoalHintId = 10732;
constexpr int kQsGoalCaptionId = 10733;
constexpr int kQsTranscribeId = 10734;
constexpr int kQsGoalEditId = 10735;
constexpr int kQsGoalTipId = 10736;
constexpr int kQsAdoptCheckId = 10737;
constexpr int kQsGoalStatusId = 10738;
constexpr int kQsFooterTitleId = 10741;
constexpr int kQsFooterHintId = 10742;
constexpr int kQsBackId = 10743;
constexpr int kQsNextId = 10744;
constexpr int kQsCancelId = 10745;

}  // namespace mardotel::gui
