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

// A step found by its own test rather than by title (windows that share one).
struct FoundStep {
    std::function<QWidget*()> find;
    std::function<void(QWidget& window, const QImage& shot)> act;
};

// Plays `steps` as their windows show while `open` runs; every step must
// have been played by its end. A step acts on the second tick that finds its
// window: a dialog that has just hidden can let one tick through inside its
// own loop, before the handler that opened it has gone on to show what the
// dialog did; the next tick comes from the outer loop, after that handler.
inline void PlayFoundSteps(std::deque<FoundStep> steps, const std::function<void()>& open) {
    QTimer timer;
    timer.setInterval(20);
    QWidget* seen = nullptr;
    QObject::connect(&timer, &QTimer::timeout, [&steps, &seen] {
        if (steps.empty()) return;
        QWidget* window = steps.front().find();
        if (window == nullptr || !window->windowHandle()->isExposed() || window != seen) {
            seen = window;
            return;
        }
        seen = nullptr;
        FoundStep step = std::move(steps.front());
        steps.pop_front();
        step.act(*window, Painted(*window));
    });
    timer.start();
    open();
    timer.stop();
    EXPECT_TRUE(steps.empty()) << steps.size() << " steps never played";
}

inline void PlayWindowSteps(std::deque<WindowStep> steps, const std::function<void()>& open) {
    std::deque<FoundStep> found;
    for (WindowStep& step : steps)
        found.push_back({[title = step.title] { return ShownWindow(title); }, std::move(step.act)});
    PlayFoundSteps(std::move(found), open);
}

}  // namespace mardotel::testing
