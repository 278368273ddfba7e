// Opens the windows' host: the Qt host module beside the executable, loaded
// on the first call only (the command line never loads Qt), its host put in
// the dialog slot. Main thread, which becomes the GUI thread.
#pragma once

#include <string>

namespace mardotel::gui {

enum class GuiHostStatus {
    Ready,      // the host is in the slot
    NoDisplay,  // nothing to show windows on
    Missing,    // the module could not be loaded; see the message
};

GuiHostStatus OpenGuiHost(std::string& message);

}  // namespace mardotel::gui
