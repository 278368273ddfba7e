// The task-selection flow: the first window when the command line asks for
// neither an action nor the dashboard. The selection dialog lists the nine
// task kinds with a description and typical route; "Start Task" runs the
// chosen kind's task dialog and Quick Start, "Dashboard" opens the dashboard.
// The kinds' keys and texts here are the vocabulary the task dialogs and
// Quick Start use.
//
// Main thread only. The selected key and the click latch are process-wide
// and belong to the one open selection dialog.
#pragma once

#include <string>

#include "platform/modal_dialog.h"

namespace mardotel::gui {

// 0 closed, 1 "Start Task" (with the chosen key, WRITE_BOOK when nothing was
// selected), 2 "Dashboard" (the dashboard was shown and has closed).
int ShowTaskSelectionDialog(std::string& key);

// The selection dialog, then for "Start Task" the kind's task dialog, Quick
// Start after a queued launch, and the dashboard after a finished Quick Start
// when none is open. The selection dialog's result.
int RunTaskSelectionWizard();

// Texts of a task key (compared trimmed and upper-cased): the description
// (a general one for no key), and "Typical route:" with the three route
// lines joined by CR LF (empty for no key).
std::string GetTaskDescription(const std::string& key);
std::string GetTaskWorkflowPreview(const std::string& key);
// The key of a list text compared trimmed and upper-cased; empty for any
// other text.
std::string MapTaskListText(const std::string& listText);
// The trimmed text of the 1-based list entry; empty below 1 or past the end.
std::string GetTaskListText(const platform::DialogWindow& window, int index);
std::string GetSelectedTaskKey(const platform::DialogWindow& window);

// The kinds' list texts in list order.
inline constexpr const char* kTaskListTexts[9] = {"Write a Book",
                                                  "Work on Existing Code",
                                                  "Create Code from Existing Plan",
                                                  "Create Plan, Then Code",
                                                  "Develop from Prompt, Step-by-Step",
                                                  "Work on a Set of Files",
                                                  "Fix a Bug",
                                                  "Add Tests",
                                                  "Write Documentation"};

inline constexpr const char* kTaskSelectionTitle = "Mardotel - Select Your Task";

// Ids of the selection dialog.
constexpr int kTaskHeaderBandId = 10501;
constexpr int kTaskColumnBandId = 10502;
constexpr int kTaskBottomBandId = 10503;
constexpr int kTaskTitleId = 10504;
constexpr int kTaskSubtitleId = 10505;
constexpr int kTaskListCaptionId = 10506;
constexpr int kTaskListId = 10507;
constexpr int kTaskDescCaptionId = 10508;
constexpr int kTaskDescPaneId = 10509;
constexpr int kTaskPreviewCaptionId = 10510;
constexpr int kTaskPreviewPaneId = 10511;
constexpr int kTaskStartId = 10512;
constexpr int kTaskHintId = 10513;
constexpr int kTaskDashboardId = 10514;
// The mouse poll that lets a press on a label-button act before its release.
constexpr int kTaskPollTimerId = 10640;
constexpr unsigned kTaskPollPeriodMs = 50;

}  // namespace mardotel::gui
