// A dialog host that plays a script instead of a user: each step moves the
// shared clock on, may run an action, then delivers one message (a timer
// message only while that timer runs). When the script ends before the
// dialog does, the close box is pressed. It keeps what the procedure did to
// the window for the test to read.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/modal_dialog.h"

namespace mardotel::testing {

struct DialogStep {
    std::uint64_t advanceMs = 0;
    platform::DialogMessage message = platform::DialogMessage::Timer;
    int control = 0;
    std::function<void()> before;  // runs after the clock moved, before the message
};

class ScriptedDialogHost : public platform::DialogHost {
public:
    // `clock` (milliseconds) is shared with the test and its devices; the
    // window's ticks are its low 32 bits.
    explicit ScriptedDialogHost(std::uint64_t& clock);
    ~ScriptedDialogHost() override;  // leaves the host slot empty

    void Script(std::vector<DialogStep> steps) { script_ = std::move(steps); }

    int RunModal(const platform::DialogTemplate& dialog, platform::WindowHandle parent,
                 const platform::DialogProcedure& procedure) override;

    // What the last run showed.
    platform::DialogTemplate shown;
    platform::WindowHandle parent = nullptr;
    std::map<int, std::string> texts;                    // the item texts at the end
    std::vector<std::pair<int, std::string>> textLog;    // every text set, in order
    std::map<int, unsigned> timers;                      // running timers and periods
    std::vector<int> timersStarted, timersKilled;
    int runs = 0;

private:
    std::uint64_t& clock_;
    std::vector<DialogStep> script_;
};

}  // namespace mardotel::testing
