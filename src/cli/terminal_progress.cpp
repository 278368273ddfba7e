/*
 * Writes progress lines to standard error when it is a terminal. StartTerminalProgress must run
 * first: it decides g_terminal once and registers the provider-call observer only on a terminal.
 * StageProgress and WorkProgress objects made before that call stay silent. Each object prints a
 * start line when built and at most one finish line with the elapsed monotonic time. Provider-call
 * lines can be muted through an atomic flag that is read on each call, while stage and work lines
 * do not use it.
 */
#include "cli/terminal_progress.h"

#include <atomic>
#include <cstdio>
#include <utility>

#include "platform/clock.h"
#include "platform/terminal.h"
#include "workspace/project_record.h"
#include "workspace/provider_record.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

namespace ws = workspace;

// Set only by StartTerminalProgress; each progress object copies it when it is built.
bool g_terminal = false;
// Stored by QuietProviderCallLines and loaded by the observer on every event.
std::atomic<bool> g_quietProviderLines{false};

// Changes ASCII letters only; all other bytes pass through unchanged.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// One decimal place: 2.345 gives "2.3 s".
std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

std::string ModelOf(int index) {
    const ws::ProviderRecord* r = ws::FindProviderRecord(index);
    const std::string model = r ? ws::Trim(r->ModelName.str()) : std::string();
    // A missing record or a blank model name falls back to the provider's default model text. If
    // that is empty too, the caller adds no model part.
    return model.empty() ? ws::GetProviderDefaultModelText(index) : model;
}

void PrintProviderCall(const providers::ProviderCallEvent& event) {
    if (g_quietProviderLines.load()) return;
    platform::WriteStandardErrorLine(FormatProviderCallLine(event));
}

}  // namespace

std::string FormatProviderCallLine(const providers::ProviderCallEvent& event) {
    const std::string cycle = ws::Trim(ws::ActiveProject().CurrentCycleID.str());
    // The line starts with the active cycle ID only when there is one, then the lower-cased stage,
    // the provider and the model.
    std::string line = cycle.empty() ? std::string() : cycle + " ";
    line += event.stage.empty() ? std::string("provider call") : Lower(event.stage);
    line += ": " + ws::GetProviderDisplayName(event.providerIndex);
    if (const std::string model = ModelOf(event.providerIndex); !model.empty()) line += ", " + model;
    line += " ...";
    // A start event ends at " ...". A finish event adds the elapsed time, or for a nonzero code
    // the failure, the time and the code.
    if (!event.finished) return line;
    if (event.code == 0) return line + " " + Seconds(event.seconds);
    return line + " failed after " + Seconds(event.seconds) + " (code " + std::to_string(event.code) + ")";
}

void StartTerminalProgress() {
    // Checked once, so later changes to standard error are not seen.
    g_terminal = platform::IsStandardErrorTerminal();
    if (g_terminal) providers::SetProviderCallObserver(&PrintProviderCall);
}

bool TerminalProgressShown() { return g_terminal; }

void QuietProviderCallLines(bool quiet) { g_quietProviderLines.store(quiet); }

StageProgress::StageProgress(std::string stage) : label_("Stage " + Lower(std::move(stage))) {
    // Copied when the object is built, so an object made before StartTerminalProgress never
    // prints.
    active_ = g_terminal;
    if (!active_) return;
    startMs_ = platform::MonotonicMilliseconds();
    platform::WriteStandardErrorLine(label_ + " ...");
}

void StageProgress::Finish(int exitCode) {
    if (!active_) return;
    // Cleared before printing, so a second Finish prints nothing.
    active_ = false;
    const double seconds = static_cast<double>(platform::MonotonicMilliseconds() - startMs_) / 1000.0;
    std::string line = label_ + " ... ";
    // Only exit code 1 counts as a failure. Verdict codes such as 2 still read as done: "done in
    // 4.0 s (verdict exit code 2)".
    if (exitCode == 1)
        line += "failed after " + Seconds(seconds);
    else
        line += "done in " + Seconds(seconds) + (exitCode == 0 ? "" : " (verdict exit code " + std::to_string(exitCode) + ")");
    platform::WriteStandardErrorLine(line);
}

WorkProgress::WorkProgress(std::string label) : label_(std::move(label)) {
    active_ = g_terminal;
    if (!active_) return;
    startMs_ = platform::MonotonicMilliseconds();
    platform::WriteStandardErrorLine(label_ + " ...");
}

void WorkProgress::Finish(bool succeeded) {
    if (!active_) return;
    // Cleared the same way, so each WorkProgress prints at most one finish line.
    active_ = false;
    const double seconds = static_cast<double>(platform::MonotonicMilliseconds() - startMs_) / 1000.0;
    platform::WriteStandardErrorLine(label_ + " ... " + (succeeded ? "done in " : "failed after ") + Seconds(seconds));
}

}  // namespace mardotel::cli
