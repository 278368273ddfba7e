// A call that blocks the window's thread for a while (a model call, a
// transcription) run on a second thread instead, while the calling thread
// keeps the open windows painted: they repaint but take no input until the
// call returns. When no thread can be started the call runs on the caller's
// thread. Called from the GUI thread only; the body must not touch a window.
#pragma once

#include <functional>

namespace mardotel::gui {

void RunWhileRepainting(const std::function<void()>& body);

}  // namespace mardotel::gui
