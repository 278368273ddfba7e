// The clipboard of this build: one in-process text slot that stands in for the
// desktop clipboard (only debug switches that no operation sets write to it).
// Thread-safe.
#pragma once

#include <string>

namespace mardotel::platform {

// Replaces the clipboard text; false when the clipboard could not be taken
// (never, for the in-process slot, unless a test injects failures).
bool SetClipboardText(const std::u16string& text);
std::u16string GetClipboardText();

// Tests: the next `count` calls of SetClipboardText fail.
void InjectClipboardFailures(int count);

}  // namespace mardotel::platform
