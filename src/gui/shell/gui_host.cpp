/*
 * Loads the Qt host module from the program's folder, asks its factory for a host and puts that
 * host in the dialog slot; later calls find the slot filled and return Ready without loading
 * again.
 */
#include "gui/shell/gui_host.h"

#include "gui/shell/qt/qt_host_factory.h"
#include "platform/environment.h"
#include "platform/modal_dialog.h"
#include "platform/module.h"

namespace mardotel::gui {

GuiHostStatus OpenGuiHost(std::string& message) {
    message.clear();
    if (platform::CurrentDialogHost() != nullptr) return GuiHostStatus::Ready;
    const std::string path = platform::ProgramFolder() + "/" + qt_host::kQtHostModuleFile;
    void* symbol = platform::LoadModuleSymbol(path, qt_host::kQtHostFactorySymbol, message);
    if (symbol == nullptr) return GuiHostStatus::Missing;
    // Starts at no display, so a factory that leaves the status untouched is refused.
    int status = qt_host::kQtHostNoDisplay;
    platform::DialogHost* host = reinterpret_cast<qt_host::QtHostFactory>(symbol)(&status);
    if (host == nullptr || status != qt_host::kQtHostReady) return GuiHostStatus::NoDisplay;
    platform::SetDialogHost(host);
    return GuiHostStatus::Ready;
}

}  // namespace mardotel::gui
