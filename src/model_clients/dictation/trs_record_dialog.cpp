/*
 * Runs the modal Record Audio dialog over the process-wide g_dialog state, which its message
 * handler and helpers share. Init clears the state, records the start tick and starts the timer.
 * Each timer tick redraws the elapsed time. Pause toggles the "recsound" device and tracks paused
 * time. Stop and Cancel end the dialog with the choice kept in stopChosen, and RunTrsRecordDialog
 * reads that flag once the modal loop returns. Destroy stops the timer.
 */
#include "model_clients/dictation/trs_record_dialog.h"

#include "platform/mci.h"

namespace mardotel::model_clients {
namespace {

// All ticks come from window.Ticks(), in milliseconds. pausedTotal adds up the finished pauses,
// and pauseTick marks the start of the pause in progress.
struct DialogState {
    std::uint32_t startTick = 0;
    std::uint32_t pauseTick = 0;
    std::uint32_t pausedTotal = 0;
    bool paused = false;
    bool stopChosen = false;
};

DialogState g_dialog;

// Pads with zeros and keeps the last two characters: 5 gives "005", then "05"; 123 gives "00123",
// then "23".
std::string TwoDigits(std::uint32_t value) {
    const std::string text = "00" + std::to_string(value);
    return text.substr(text.size() - 2);
}

// Elapsed time is now minus the start, less the finished pauses, less the current pause. Each
// subtraction is made only when it cannot go below zero. For example, start 1000, now 11000,
// pausedTotal 3000 and paused since 9000 give 10000, then 7000, then 5000, shown as "00:05".
void ShowElapsed(platform::DialogWindow& window) {
    const DialogState& d = g_dialog;
    const std::uint32_t now = window.Ticks();
    std::uint32_t elapsed = now >= d.startTick ? now - d.startTick : 0;
    if (elapsed >= d.pausedTotal) elapsed -= d.pausedTotal;
    if (d.paused && now >= d.pauseTick && elapsed >= now - d.pauseTick) elapsed -= now - d.pauseTick;
    window.SetItemText(kTrsElapsedId, "Elapsed: " + FormatTrsElapsed(elapsed));
}

// The state changes only when the device accepts the command. To resume, "resume" is tried first
// and then "record", and the pause's length goes into pausedTotal only once one of them succeeds.
void TogglePause(platform::DialogWindow& window) {
    DialogState& d = g_dialog;
    const std::uint32_t now = window.Ticks();
    if (!d.paused) {
        if (platform::SendMciCommand("pause recsound") != 0) return;
        d.paused = true;
        d.pauseTick = now;
        window.SetItemText(kTrsPauseId, "Resume");
        window.SetItemText(kTrsStatusId, "Status: Paused");
        return;
    }
    if (platform::SendMciCommand("resume recsound") != 0 && platform::SendMciCommand("record recsound") != 0) return;
    if (now >= d.pauseTick) d.pausedTotal += now - d.pauseTick;
    d.paused = false;
    d.pauseTick = 0;
    window.SetItemText(kTrsPauseId, "Pause");
    window.SetItemText(kTrsStatusId, "Status: Recording");
}

}  // namespace

// For example, 125000 ms is 125 s, which gives "02:05".
std::string FormatTrsElapsed(std::uint32_t milliseconds) {
    const std::uint32_t seconds = milliseconds / 1000;
    return TwoDigits(seconds / 60) + ":" + TwoDigits(seconds % 60);
}

platform::DialogTemplate TrsRecordDialogTemplate() {
    using platform::DialogItemKind;
    platform::DialogTemplate dialog;
    dialog.title = "Record Audio";
    dialog.width = 360;
    dialog.height = 126;
    dialog.captionAndSystemMenu = true;
    dialog.items = {
        {kTrsStatusId, DialogItemKind::Label, "", 16, 14, 320, 14},
        {kTrsElapsedId, DialogItemKind::Label, "", 16, 36, 320, 14},
        {kTrsPauseId, DialogItemKind::Button, "Pause", 16, 72, 90, 28},
        {kTrsStopId, DialogItemKind::Button, "Stop", 126, 72, 90, 28},
        {kTrsCancelId, DialogItemKind::Button, "Cancel", 236, 72, 90, 28},
    };
    return dialog;
}

// The flag is reset here as well as in Init: when no dialog host exists, Init never runs, and the
// result stays 0.
std::int32_t RunTrsRecordDialog(platform::WindowHandle parent) {
    g_dialog.stopChosen = false;
    platform::RunModalDialog(TrsRecordDialogTemplate(), parent, HandleTrsRecordDialog);
    return g_dialog.stopChosen ? 1 : 0;
}

std::intptr_t HandleTrsRecordDialog(platform::DialogWindow& window, platform::DialogMessage message, int control,
                                    std::intptr_t) {
    using platform::DialogMessage;
    switch (message) {
        case DialogMessage::Init:
            // A fresh state for each dialog, so pause totals from an earlier recording do not
            // carry over.
            g_dialog = DialogState{};
            g_dialog.startTick = window.Ticks();
            window.SetItemText(kTrsStatusId, "Status: Recording");
            window.SetItemText(kTrsElapsedId, "Elapsed: 00:00");
            window.StartTimer(kTrsTimerId, kTrsTimerPeriodMs);
            break;
        case DialogMessage::Timer:
            // Other timer ids are ignored.
            if (control == kTrsTimerId) ShowElapsed(window);
            break;
        case DialogMessage::Command:
            if (control == kTrsPauseId) {
                TogglePause(window);
            } else if (control == kTrsStopId) {
                g_dialog.stopChosen = true;
                window.End(1);
            } else if (control == kTrsCancelId) {
                g_dialog.stopChosen = false;
                window.End(0);
            }
            break;
        // Closing the window ends it like Cancel, and stopChosen keeps the false value Init gave
        // it.
        case DialogMessage::Close:
            window.End(0);
            break;
        case DialogMessage::Destroy:
            // The timer started in Init is stopped here, so it never fires after the window is
            // gone.
            window.KillTimer(kTrsTimerId);
            break;
    }
    return 0;
}

}  // namespace mardotel::model_clients
