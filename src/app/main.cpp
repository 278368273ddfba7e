/*
 * Starts the program: it sets up the process, starts the interrupt watcher with
 * FinishInterruptedRun as its handler, fills the shared window slots with the functions that open
 * each window or run each step, gives the cycle its tool-bridge execution and then hands control
 * to the GUI main loop. Every slot and the execution are set before RunMain is called, so whatever
 * that loop opens finds them filled.
 */
#include <string>

#include "cli/run_interrupt.h"
#include "cycle/steps/execution_step.h"
#include "gui/shell/program_main.h"
#include "gui/shell/task_selection.h"
#include "gui/shell/window_slots.h"
#include "gui/windows/action_cycle_window.h"
#include "gui/windows/batch_lab_window.h"
#include "gui/windows/dictation.h"
#include "gui/windows/experts_board_window.h"
#include "gui/windows/goal_windows.h"
#include "gui/windows/logs_status_window.h"
#include "gui/windows/prompt_settings_dialog.h"
#include "gui/windows/settings_dialog.h"
#include "intake/project_adoption.h"
#include "platform/environment.h"
#include "platform/interrupts.h"
#include "tool_bridge/run/tool_bridge_execution.h"

int main(int argc, char** argv) {
    mardotel::platform::InitProcess(argc, argv);
    // Before any other thread starts: they all inherit the blocked signals.
    mardotel::platform::StartInterruptWatcher(mardotel::cli::FinishInterruptedRun);
    // The slot takes the goal before the message, while AdoptExistingProject takes the message
    // before the goal; the lambda swaps them, so the message is still filled through the
    // reference.
    mardotel::gui::Windows().adoptExistingProject = [](const std::string& folder, const std::string& goal,
                                                       std::string& message) {
        return mardotel::intake::AdoptExistingProject(folder, message, goal);
    };
    mardotel::gui::Windows().actionCycle = [] { mardotel::gui::ShowActionCycleDialog(); };
    // The cycle's execution step runs tools through this function pointer.
    mardotel::cycle::SetToolBridgeExecution(mardotel::tool_bridge::RunToolBridgeExecution);
    mardotel::gui::Windows().settings = [] { mardotel::gui::ShowSettingsDialog(); };
    mardotel::gui::Windows().promptSettings = [] { mardotel::gui::ShowPromptSettingsDialog(); };
    mardotel::gui::Windows().batchLab = [] { mardotel::gui::ShowBatchLabDialog(); };
    // These three are assigned directly, without a wrapping lambda.
    mardotel::gui::Windows().taskWizard = mardotel::gui::RunTaskSelectionWizard;
    mardotel::gui::Windows().recordDictation = mardotel::gui::RecordDictation;
    mardotel::gui::Windows().transcribeRecording = mardotel::gui::TranscribeRecording;
    mardotel::gui::Windows().expertsBoard = [] { mardotel::gui::ShowExpertsBoardDialog(); };
    mardotel::gui::Windows().goalDefinition = [] { mardotel::gui::ShowGoalDefinitionDialog(); };
    mardotel::gui::Windows().goalElaboration = [] { mardotel::gui::ShowGoalElaborationDialog(); };
    mardotel::gui::Windows().logsStatus = [] { mardotel::gui::ShowLogsStatusDialog(); };
    // The exit status of the program is whatever the GUI main loop returns.
    return mardotel::gui::RunMain();
}
