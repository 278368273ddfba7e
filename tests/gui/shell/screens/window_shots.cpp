/*
 * Helpers for the offscreen screenshot tests: saving a grabbed window as a PNG plus a "-layout"
 * twin outlined with each control's id, finding controls by their numeric object names, comparing
 * one pixel with an exact palette colour, and listing fixed texts too big for their control.
 * ControlsOf is the shared source: the twin's outlines and TextsThatDoNotFit both walk its
 * id-sorted list, and ControlOf looks each id back up by the same object name. Checks report
 * through strings, so an empty result means a match and anything else is printed by the test.
 */
#include "window_shots.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <algorithm>

namespace mardotel::testing {

// The folder under MARDOTEL_SCREENSHOT_DIR/kind is made on each call, so the first shot of a new
// kind needs no folder created beforehand.
std::string ShotPath(const std::string& kind, const std::string& name) {
    const std::string folder = std::string(MARDOTEL_SCREENSHOT_DIR) + "/" + kind;
    QDir().mkpath(QString::fromStdString(folder));
    return folder + "/" + name + ".png";
}

void SaveShotWithLayout(const QImage& shot, const std::vector<ShotControl>& controls, QPoint origin,
                        const std::string& kind, const std::string& name) {
    shot.save(QString::fromStdString(ShotPath(kind, name)), "PNG");
    // Outlines go on an RGB32 copy, so the plain PNG saved above stays unmarked.
    QImage twin = shot.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&twin);
    QFont font("DejaVu Sans Condensed");
    font.setPixelSize(9);
    painter.setFont(font);
    for (const ShotControl& control : controls) {
        const QRect rect = control.rect.translated(origin);
        painter.setPen(QColor(255, 0, 255));
        // Shrinking by one keeps the one-pixel outline on the control's own pixels: a 148x30
        // control at (24,104) is outlined from (24,104) to (171,133).
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        // The id beside the rectangle's top right corner, on a white chip.
        const QString id = QString::number(control.id);
        // The chip is the id's advance plus 2 wide and ends at the rectangle's right edge, so it
        // sits inside the control's top right corner.
        const QRect chip(rect.right() - QFontMetrics(font).horizontalAdvance(id) - 2, rect.top(),
                         QFontMetrics(font).horizontalAdvance(id) + 2, QFontMetrics(font).height());
        painter.fillRect(chip, Qt::white);
        painter.drawText(chip, Qt::AlignCenter, id);
    }
    painter.end();
    twin.save(QString::fromStdString(ShotPath(kind, name + "-layout")), "PNG");
}

std::vector<ShotControl> ControlsOf(const QWidget& window) {
    std::vector<ShotControl> controls;
    // Only direct children whose object name parses as an integer count, e.g. "12" gives id 12;
    // hidden ones are left out, so controls of other Quick Start steps drop away.
    for (QWidget* child : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        bool numbered = false;
        const int id = child->objectName().toInt(&numbered);
        if (numbered && !child->isHidden()) controls.push_back({id, child->geometry()});
    }
    // Sorting by id keeps the layout chips and the misfit list in one stable order.
    std::sort(controls.begin(), controls.end(), [](const ShotControl& a, const ShotControl& b) { return a.id < b.id; });
    return controls;
}

QWidget* ControlOf(const QWidget& window, int id) {
    return window.findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

std::string PixelMismatch(const QImage& image, int x, int y, platform::Rgb expected) {
    // A point outside the image is reported rather than read.
    if (!image.rect().contains(x, y)) return "(" + std::to_string(x) + "," + std::to_string(y) + ") is off the image";
    const QRgb got = image.pixel(x, y);
    const platform::Rgb rgb = platform::MakeRgb(qRed(got), qGreen(got), qBlue(got));
    if (rgb == expected) return "";
    return "(" + std::to_string(x) + "," + std::to_string(y) + ") is " + std::to_string(qRed(got)) + "," +
           std::to_string(qGreen(got)) + "," + std::to_string(qBlue(got));
}

std::vector<std::string> TextsThatDoNotFit(const QWidget& window, const std::vector<int>& skip) {
    std::vector<std::string> misfits;
    for (const ShotControl& control : ControlsOf(window)) {
        if (std::find(skip.begin(), skip.end(), control.id) != skip.end()) continue;
        QWidget* widget = ControlOf(window, control.id);
        QString text;
        // Room starts as the control's full size and loses the frame, margins or indicator below.
        int room = control.rect.width(), height = control.rect.height();
        bool wraps = false;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
            wraps = label->wordWrap();
            const int frame = 2 * label->frameWidth();
            room -= frame;
            height -= frame;
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
            // A doubled "&&" shows as one "&", so it is measured as one.
            text.replace("&&", "&");
            const QStyle* style = button->style();
            if (qobject_cast<QPushButton*>(widget) != nullptr) {
                room -= 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            } else {
                const bool check = qobject_cast<QCheckBox*>(widget) != nullptr;
                // Check and radio buttons lose their indicator's width plus the gap before the
                // label.
                room -= style->pixelMetric(check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth,
                                           nullptr, button) +
                        style->pixelMetric(check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing,
                                           nullptr, button);
            }
        } else {
            // Other kinds, such as edits and lists, hold no fixed text to measure.
            continue;
        }
        if (text.isEmpty()) continue;
        const QFontMetrics metrics(widget->font());
        // The tall 100000 box lets only width limit wrapping, so a wrapped label returns the
        // height of all its lines; the max keeps the width positive when margins use up the whole
        // control.
        const QRect needed = metrics.boundingRect(QRect(0, 0, std::max(room, 1), 100000),
                                                  wraps ? Qt::TextWordWrap : Qt::TextSingleLine, text);
        if (needed.width() > room || needed.height() > height)
            misfits.push_back(std::to_string(control.id) + " '" + text.toStdString() + "' needs " +
                              std::to_string(needed.width()) + "x" + std::to_string(needed.height()) + " in " +
                              std::to_string(room) + "x" + std::to_string(height));
    }
    return misfits;
}

}  // namespace mardotel::testing
