// The two small dialogs other windows use: the input box that asks for one
// text, and the Load Project picker that lists the managed projects directly
// under the workspace root. Both are owned by the dashboard when one is open
// and centred on it. Main thread only.
#pragma once

#include <string>

namespace mardotel::gui {

// 1 and the entered text after "OK"; 0 after "Cancel" or the close box, and
// then `text` is the initial text.
int ShowInputBox(const std::string& title, const std::string& prompt, const std::string& initialText,
                 bool multiLine, std::string& text);

// 1 and the chosen project folder, or 0 and an empty text.
int ShowLoadProjectDialog(std::string& folder);

// The input box's ids.
constexpr int kInputPromptId = 10802;
constexpr int kInputEditId = 10804;
constexpr int kInputHintId = 10806;
constexpr int kInputOkId = 10807;
constexpr int kInputCancelId = 10808;

// The picker's ids.
constexpr int kPickerTitleId = 10852;
constexpr int kPickerLineId = 10853;
constexpr int kPickerListId = 10855;
constexpr int kPickerStatus1Id = 10856;
constexpr int kPickerStatus2Id = 10858;
constexpr int kPickerOpenRootId = 10859;
constexpr int kPickerLoadId = 10860;
constexpr int kPickerCancelId = 10861;

}  // namespace mardotel::gui
