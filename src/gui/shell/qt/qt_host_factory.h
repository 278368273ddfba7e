// The Qt host module's one entry point, as the program finds it: the module
// file beside the executable and the factory it exports. The factory makes
// the application object on its first call (on the calling thread, which
// becomes the GUI thread) and returns the host, or null with the reason.
#pragma once

namespace mardotel::platform {
class DialogHost;
}

namespace mardotel::qt_host {

inline constexpr const char* kQtHostModuleFile = "mardotel_qt.so";
inline constexpr const char* kQtHostFactorySymbol = "MardotelCreateDialogHost";

constexpr int kQtHostReady = 0;
constexpr int kQtHostNoDisplay = 1;

using QtHostFactory = platform::DialogHost* (*)(int* status);

}  // namespace mardotel::qt_host

extern "C" mardotel::platform::DialogHost* MardotelCreateDialogHost(int* status);
