/*
 * Keeps the clipboard text in one mutex-guarded string; InjectClipboardFailures sets a counter
 * that each later SetClipboardText spends, failing without changing the text, until the counter
 * reaches zero.
 */
#include "platform/clipboard.h"

#include <mutex>

namespace mardotel::platform {
namespace {
std::mutex g_mu;
std::u16string g_text;
int g_failures = 0;
}  // namespace

bool SetClipboardText(const std::u16string& text) {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_failures > 0) {
        --g_failures;
        return false;
    }
    g_text = text;
    return true;
}

std::u16string GetClipboardText() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_text;
}

void InjectClipboardFailures(int count) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_failures = count;
}

}  // namespace mardotel::platform
