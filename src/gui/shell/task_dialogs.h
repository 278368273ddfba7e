// The nine task dialogs, one family: each asks for the few facts its task
// kind needs, checks them in a fixed order and queues a project launch (the
// project folder and a launch prompt starting "Task: ") for Quick Start to
// take over. Nothing is written to disk here; Quick Start creates folders.
//
// Main thread only. ProjectLaunchRequest is process-wide: a dialog that ends
// with 1 fills it, Quick Start reads and clears it, a cancelled dialog leaves
// it as it was.
#pragma once

#include <string>

#include "platform/modal_dialog.h"
#include "workspace/fixed_text.h"

namespace mardotel::gui {

struct ProjectLaunchRequest {
    int LaunchPending = 0;
    workspace::FixedText<512> LaunchFolder;
    workspace::FixedText<2048> LaunchPrompt;
};

ProjectLaunchRequest& LaunchRequest();

// 1 when the kind's dialog queued a launch, else 0. The key is compared
// trimmed and upper-cased; an unknown one says "This task type is not yet
// implemented." and gives 0.
int OpenTaskDialog(const std::string& key);

// The nine dialogs: 1 after a queued launch, 0 after "Cancel" or the close
// box.
int ShowBookDialog();
int ShowExistingCodeDialog();
int ShowCodeFromPlanDialog();
int ShowPlanThenCodeDialog();
int ShowPromptDialog();
int ShowFileSetDialog();
int ShowBugFixDialog();
int ShowAddTestsDialog();
int ShowWriteDocsDialog();

// parent + "/" + the name made a folder name; a blank parent is the
// workspaces root.
std::string ResolveNewProjectFolder(const std::string& parent, const std::string& name);
void QueueProjectLaunch(const std::string& folder, const std::string& prompt);

// The leading decimal number of a text (0 when it starts with none), rounded
// to the nearest whole number with halves going to the even neighbour.
double LeadingWholeNumber(const std::string& text);

void FillLanguageList(platform::DialogWindow& window, int comboId);

// Ids: one per role, the same in every dialog of the family. Field roles
// have a caption (kTaskCaptionBase + role), a control (kTaskFieldBase +
// role) and folder roles a "Browse..." button (kTaskBrowseBase + role).
constexpr int kTaskDialogHeaderId = 10601;
constexpr int kTaskDialogActionId = 10602;
constexpr int kTaskDialogCancelId = 10603;
constexpr int kTaskFieldBase = 10610;
constexpr int kTaskCaptionBase = 10660;
constexpr int kTaskBrowseBase = 10680;

enum TaskFieldRole : int {
    kRoleTitle = 1,
    kRoleAuthor,
    kRoleGenre,
    kRoleChapters,
    kRoleWords,
    kRoleOutputFolder,
    kRoleProjectFolder,
    kRoleProjectName,
    kRoleLanguage,      // the eight languages
    kRoleLanguageHint,  // "Auto-detect" and the eight
    kRoleBuildSystem,
    kRolePlanFile,
    kRoleDescription,
    kRolePrompt,
    kRoleTargetFolder,
    kRoleNote,
    kRoleBugDescription,
    kRoleFocusAreas,
};

constexpr int TaskFieldId(TaskFieldRole role) { return kTaskFieldBase + role; }
constexpr int TaskBrowseId(TaskFieldRole role) { return kTaskBrowseBase + role; }

}  // namespace mardotel::gui
