// The Goal Definition and Goal Elaboration windows: the two goal stages of
// the project driven from two small modal windows. Each edits its definition
// files in the stage text editor (running the matching "changed" bookkeeping
// after "Save + Close"), runs the AI step (refinement or elaboration) on the
// background worker behind the wait dialog, and runs the approval with its
// board gate on a second thread while the window repaints and takes no
// input. The status label shows the goal status block with the board's
// latest rejection feedback, the adoption context or a closing hint.
//
// The windows keep no state: everything is read from the active project and
// its definition files at each use. While a background job runs, Run AI and
// the approvals answer kWorkerBusyMessage (and the editor refuses its saves).
//
// Main thread only; the AI steps run on the worker thread, the approvals on
// a thread of their own, each while the main thread waits.
#pragma once

#include <string>

#include "platform/modal_dialog.h"

namespace mardotel::gui {

// 1 when the window closed.
int ShowGoalDefinitionDialog();
int ShowGoalElaborationDialog();

void ApplyGoalDefinitionColors(platform::DialogWindow& window);
void ApplyGoalElaborationColors(platform::DialogWindow& window);
std::string GetGoalDefinitionHint();
std::string GetGoalElaborationHint();
void RefreshGoalElaborationStatus(platform::DialogWindow& window);

// The background launchers: the job's code (non-zero on success) and its
// message; 0 and an empty text when the wait dialog was closed while the job
// runs on.
int StartGoalRefinement(std::string& message);
int StartGoalElaboration(std::string& message);
// The worker jobs.
int RefineGoalWorker(std::string& message);
int ElaborateGoalWorker(std::string& message);

inline constexpr const char* kGoalDefinitionTitle = "Goal Definition";
inline constexpr const char* kGoalElaborationTitle = "Goal Elaboration";

// Goal Definition: 21600 plus the control's row in the window's layout.
constexpr int kGoalDefTopBandId = 21601;
constexpr int kGoalDefMiddleBandId = 21602;
constexpr int kGoalDefBottomBandId = 21603;
constexpr int kGoalDefTitleId = 21604;
constexpr int kGoalDefHintId = 21605;
constexpr int kGoalDefEditRawId = 21606;
constexpr int kGoalDefEditRawTextId = 21607;
constexpr int kGoalDefRunAiId = 21608;
constexpr int kGoalDefRunAiTextId = 21609;
constexpr int kGoalDefOpenRefinedId = 21610;
constexpr int kGoalDefOpenRefinedTextId = 21611;
constexpr int kGoalDefApproveId = 21612;
constexpr int kGoalDefApproveTextId = 21613;
constexpr int kGoalDefOpenApprovedId = 21614;
constexpr int kGoalDefOpenApprovedTextId = 21615;
constexpr int kGoalDefStatusId = 21616;
constexpr int kGoalDefCloseId = 21617;

// Goal Elaboration: 21700 plus the row.
constexpr int kGoalElabTopBandId = 21701;
constexpr int kGoalElabMiddleBandId = 21702;
constexpr int kGoalElabBottomBandId = 21703;
constexpr int kGoalElabTitleId = 21704;
constexpr int kGoalElabHintId = 21705;
constexpr int kGoalElabEditWorkingId = 21706;
constexpr int kGoalElabEditWorkingTextId = 21707;
constexpr int kGoalElabRunAiId = 21708;
constexpr int kGoalElabRunAiTextId = 21709;
constexpr int kGoalElabApproveId = 21710;
constexpr int kGoalElabApproveTextId = 21711;
constexpr int kGoalElabOpenApprovedId = 21712;
constexpr int kGoalElabOpenApprovedTextId = 21713;
constexpr int kGoalElabStatusId = 21714;
constexpr int kGoalElabCloseId = 21715;

}  // namespace mardotel::gui
