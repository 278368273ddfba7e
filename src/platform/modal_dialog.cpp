#include "platform/modal_dialog.h"

#include <atomic>

namespace mardotel::platform {
namespace {

std::atomic<DialogHost*> g_host{nullptr};

}  // namespace

void SetDialogHost(DialogHost* host) { g_host.store(host); }

int RunModalDialog(const DialogTemplate& dialog, WindowHandle parent, const DialogProcedure& procedure) {
    DialogHost* host = g_host.load();
    if (host == nullptr) return kNoDialogHost;
    return host->RunModal(dialog, parent, procedure);
}

}  // namespace mardotel::platform
