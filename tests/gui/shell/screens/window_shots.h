// What the screenshot tests share: where the PNGs go, the -layout twin of a
// shot (each control's rectangle outlined in magenta, its id beside), exact
// pixel checks, and the check that a control's fixed text fits its rectangle.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/modal_dialog.h"

namespace mardotel::testing {

// A control of a shown window: its id and rectangle in the window's client
// pixels.
struct ShotControl {
    int id = 0;
    QRect rect;
};

// MARDOTEL_SCREENSHOT_DIR/<kind>/<name>.png, the folder made.
std::string ShotPath(const std::string& kind, const std::string& name);

// Saves `shot` as <name>.png and its layout twin as <name>-layout.png; the
// controls' rectangles are offset by `origin` (where the client area lies
// in the shot).
void SaveShotWithLayout(const QImage& shot, const std::vector<ShotControl>& controls, QPoint origin,
                        const std::string& kind, const std::string& name);

// The controls of a window the Qt host shows (children named by their ids).
std::vector<ShotControl> ControlsOf(const QWidget& window);
QWidget* ControlOf(const QWidget& window, int id);

// "" when the pixel is `expected`, else what is there, for a message.
std::string PixelMismatch(const QImage& image, int x, int y, platform::Rgb expected);

// The controls whose fixed text (label, button, check or option caption)
// does not fit inside their rectangle in the font they are drawn with, each
// as "<id> '<text>'"; `skip` lists ids whose texts are set at run time.
std::vector<std::string> TextsThatDoNotFit(const QWidget& window, const std::vector<int>& skip = {});

}  // namespace mardotel::testing
