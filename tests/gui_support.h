// Helpers for driving the real window in tests: wait for a box or dialog the
// code under test shows, act on it, and never let one left open hang a test.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// The visible top-level T, modal or not, waiting up to five seconds for it.
template <class T>
T* WaitForWindow() {
    T* found = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
                found = t;
        return found != nullptr;
    }, 5000);
    return shown ? found : nullptr;
}

// Once the command about to run shows a T, calls act(T*) on it. A T that
// does not appear, or that is still open five seconds after act, fails the
// test; the watchdog then closes it so that the test goes on.
template <class T, class Act>
void WhenShown(Act act) {
    QTimer::singleShot(0, [act] {
        T* window = WaitForWindow<T>();
        if (!window) {
            ADD_FAILURE() << "expected a " << T::staticMetaObject.className() << ", none was shown";
            return;
        }
        QTimer::singleShot(5000, window, [window] {
            if (window->isVisible()) {
                ADD_FAILURE() << "a " << T::staticMetaObject.className() << " was left open";
                window->reject();
            }
        });
        act(window);
    });
}
