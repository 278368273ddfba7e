// The windows the dashboard opens that stand above this library (settings,
// stage windows, the task wizard) and the adoption the worker runs: slots
// that start-up fills. An empty slot's button is disabled and says "Not
// available in this build.". Main thread only; filled once before the first
// window opens.
#pragma once

#include <functional>
#include <string>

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
    // Adopts a folder; runs on the worker thread.
    bool (*adoptExistingProject)(const std::string& folder, std::string& message) = nullptr;
};

WindowSlots& Windows();

inline constexpr const char* kNotAvailableText = "Not available in this build.";

}  // namespace mardotel::gui
