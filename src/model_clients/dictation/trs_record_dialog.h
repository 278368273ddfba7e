// The dictation library's Record Audio dialog: status, elapsed time and the
// Pause/Resume, Stop and Cancel buttons over the recording the "recsound"
// alias holds. The elapsed time is counted from the dialog's own ticks (a
// 250 ms window timer), less the time spent paused; it keeps counting past
// the device's cap, which only stops the capture.
//
// The dialog state is process-wide and unlocked, like the alias: one dialog
// at a time, on the caller's thread. Shown through the platform's dialog
// host; with no host (no GUI in this process) nothing is shown and the
// result is 0, as for Cancel.
#pragma once

#include <cstdint>
#include <string>

#include "platform/modal_dialog.h"

namespace mardotel::model_clients {

inline constexpr int kTrsStatusId = 8801;
inline constexpr int kTrsElapsedId = 8802;
inline constexpr int kTrsPauseId = 8803;
inline constexpr int kTrsStopId = 8804;
inline constexpr int kTrsCancelId = 8805;
inline constexpr int kTrsTimerId = 8806;
inline constexpr unsigned kTrsTimerPeriodMs = 250;

// "MM:SS" of whole seconds; minutes keep their last two digits only.
std::string FormatTrsElapsed(std::uint32_t milliseconds);

// The dialog's template: "Record Audio", 360 x 126, the five items.
platform::DialogTemplate TrsRecordDialogTemplate();

// 1 when the user chose Stop, else 0.
std::int32_t RunTrsRecordDialog(platform::WindowHandle parent);

// The dialog procedure; always 0.
std::intptr_t HandleTrsRecordDialog(platform::DialogWindow& window, platform::DialogMessage message, int control,
                                    std::intptr_t param);

}  // namespace mardotel::model_clients
