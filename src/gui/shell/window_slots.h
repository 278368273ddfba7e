// The windows the dashboard opens that stand above this library (settings,
// stage windows, dictation, the task wizard, which opens the dashboard in
// its turn) and the adoption the worker runs: slots
// that start-up fills. An empty slot's button is disabled and says "Not
// available in this build.". Main thread only; filled once before the first
// window opens.
#pragma once

#include <functional>
#include <string>

#include "platform/modal_dialog.h"

namespace mardotel::gui {

struct WindowSlots {
    std::function<void()> settings;
    std::function<void()> promptSettings;
    std::function<void()> goalDefinition;
    std::function<void()> goalElaboration;
    std::function<void()> expertsBoard;
    std::function<void()> batchLab;
    std::function<void()> actionCycle;
    std::function<void()> logsStatus;
    // The task-selection flow; its result is the selection dialog's.
    std::function<int()> taskWizard;
    // Adopts a folder, with the user's goal for its analysis (empty for
    // none); runs on the worker thread.
    bool (*adoptExistingProject)(const std::string& folder, const std::string& goal, std::string& message) = nullptr;
    // Dictation: a recording saved to a new file (1), then its transcript (1
    // for a text that is not blank).
    int (*recordDictation)(platform::WindowHandle parent, std::string& wavPath, std::string& message) = nullptr;
    int (*transcribeRecording)(const std::string& wavPath, std::string& text, std::string& message) = nullptr;
};

WindowSlots& Windows();

inline constexpr const char* kNotAvailableText = "Not available in this build.";

}  // namespace mardotel::gui
