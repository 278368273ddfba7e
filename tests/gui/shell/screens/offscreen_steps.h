// Driving windows the Qt host shows on the offscreen platform: each step
// waits for its window (by title) to be shown and exposed, then acts on it
// with what it painted. Clicks and closes are queued, so the window's own
// loop delivers them.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

#include "window_shots.h"

namespace mardotel::testing {

struct WindowStep {
    std::string title;
    std::function<void(QWidget& window, const QImage& shot)> act;
};

inline QWidget* ShownWindow(const std::string& title) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle().toStdString() == title) return widget;
    return nullptr;
}

// What the window's own backing store holds: what was painted.
inline QImage Painted(QWidget& window) {
    return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

inline void ClickControl(QWidget& window, int id) {
    auto* button = qobject_cast<QAbstractButton*>(ControlOf(window, id));
    ASSERT_NE(button, nullptr) << id;
    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
}

inline void CloseWindow(QWidget& window) { QMetaObject::invokeMethod(&window, "close", Qt::QueuedConnection); }

// Plays `steps` as their windows show while `open` runs; every step must
// have been played by its end.
inline void PlayWindowSteps(std::deque<WindowStep> steps, const std::function<void()>& open) {
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&steps] {
        if (steps.empty()) return;
        QWidget* window = ShownWindow(steps.front().title);
        if (window == nullptr || !window->windowHandle()->isExposed()) return;
        WindowStep step = std::move(steps.front());
        steps.pop_front();
        step.act(*window, Painted(*window));
    });
    timer.start();
    open();
    timer.stop();
    EXPECT_TRUE(steps.empty()) << "never shown: " << steps.front().title;
}

}  // namespace mardotel::testing
