/*
 * Plays a scripted dialog run against the shared clock. RunModal clears most of what the previous
 * run recorded and seeds the item texts from the template. It then drives the procedure through
 * Init, each script step, a Close if nothing ended the dialog, and finally Destroy. ScriptedWindow
 * is the window the procedure sees, and it writes every text and timer change straight into the
 * host's public fields.
 */
#include "scripted_dialog_host.h"

namespace mardotel::testing {
namespace {

class ScriptedWindow : public platform::DialogWindow {
public:
    ScriptedWindow(ScriptedDialogHost& host, std::uint64_t& clock) : host_(host), clock_(clock) {}

    void SetItemText(int id, const std::string& text) override {
        host_.texts[id] = text;
        // The log keeps every write in order, while texts keeps only the last one per item.
        host_.textLog.emplace_back(id, text);
    }
    std::string ItemText(int id) const override {
        const auto it = host_.texts.find(id);
        return it == host_.texts.end() ? std::string() : it->second;
    }
    // Starting a timer always succeeds here, and restarting an id just replaces its period.
    bool StartTimer(int id, unsigned periodMs) override {
        host_.timers[id] = periodMs;
        host_.timersStarted.push_back(id);
        return true;
    }
    void KillTimer(int id) override {
        host_.timers.erase(id);
        host_.timersKilled.push_back(id);
    }
    void End(int result) override {
        ended = true;
        this->result = result;
    }
    // Only the low 32 bits of the shared clock are used, so the ticks wrap like a 32-bit tick
    // count.
    std::uint32_t Ticks() const override { return static_cast<std::uint32_t>(clock_); }

    bool ended = false;
    int result = 0;

private:
    ScriptedDialogHost& host_;
    std::uint64_t& clock_;
};

}  // namespace

ScriptedDialogHost::ScriptedDialogHost(std::uint64_t& clock) : clock_(clock) {}

// Clears the global host slot so no later dialog reaches this object once it is destroyed.
ScriptedDialogHost::~ScriptedDialogHost() { platform::SetDialogHost(nullptr); }

int ScriptedDialogHost::RunModal(const platform::DialogTemplate& dialog, platform::WindowHandle owner,
                                 const platform::DialogProcedure& procedure) {
    using platform::DialogMessage;
    ++runs;
    shown = dialog;
    parent = owner;
    texts.clear();
    textLog.clear();
    timers.clear();
    for (const auto& item : dialog.items) texts[item.id] = item.text;
    ScriptedWindow window(*this, clock_);
    procedure(window, DialogMessage::Init, 0, 0);
    for (const DialogStep& step : script_) {
        if (window.ended) break;
        clock_ += step.advanceMs;
        if (step.before) step.before();
        // By this point the clock has already moved and the step's action has run. A message for a
        // timer that isn't running is then dropped.
        if (step.message == DialogMessage::Timer && timers.count(step.control) == 0) continue;
        procedure(window, step.message, step.control, 0);
    }
    if (!window.ended) procedure(window, DialogMessage::Close, 0, 0);
    procedure(window, DialogMessage::Destroy, 0, 0);
    // A run that only closed, without End, gives 0.
    return window.ended ? window.result : 0;
}

}  // namespace mardotel::testing
