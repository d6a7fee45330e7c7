// Helpers for driving the real window in tests: wait for a box or dialog the
// code under test shows, act on it, and never let one left open hang a test.
#pragma once

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QTest>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include "application.h"
#include "packing.h"
#include "test_files.h"
#include "u_Tesmora.h"

#include <cstring>
#include <optional>
#include <ostream>
#include <vector>

// GoogleTest shows a QString as its text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// The file helpers for the window's own paths and bytes.
inline QByteArray Contents(const QString& path) {
    return QByteArray::fromStdString(Contents(QFile::encodeName(path).toStdString()));
}
inline void Put(const QString& path, const QByteArray& bytes) {
    Put(QFile::encodeName(path).toStdString(), std::string_view(bytes.data(), bytes.size()));
}
inline void PutSparse(const QString& path, qint64 size) { PutSparse(QFile::encodeName(path).toStdString(), size); }

// A visible top-level T other than besides, modal or not.
template <class T>
T* ShownWindow(const QWidget* besides) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t != besides && t->isVisible())
            return t;
    return nullptr;
}

// Watches that have not yet seen their window; a test that ends with one
// still waiting fails.
inline std::vector<QPointer<QTimer>>& PendingWatches() {
    static std::vector<QPointer<QTimer>> watches;
    return watches;
}

// Once the command about to run shows a T (other than besides), calls act(T*)
// on it. The watch polls rather than waits, so that any number of them can
// stand while dialogs and boxes come and go in nested loops.
template <class T, class Act>
void WhenShown(Act act, const QWidget* besides = nullptr) {
    auto* watch = new QTimer;
    PendingWatches().push_back(watch);
    QObject::connect(watch, &QTimer::timeout, [watch, act, besides] {
        T* window = ShownWindow<T>(besides);
        if (!window)
            return;
        watch->stop();
        watch->deleteLater();
        act(window);
    });
    watch->start(10);
}

// Fails the test for any dialog or box open for ten seconds, longer than any
// test leaves one even on a loaded machine (one nobody expected, or one a
// test forgot to answer), and closes it, so that the test ends within
// seconds instead of hanging until its timeout.
class Watchdog {
public:
    Watchdog() {
        QObject::connect(&timer_, &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(w);
                if (!dialog || !dialog->isVisible())
                    continue;
                const QVariant seen = dialog->property("watchdogSeen");
                const qint64 now = QDateTime::currentMSecsSinceEpoch();
                if (!seen.isValid()) {
                    dialog->setProperty("watchdogSeen", now);
                } else if (now - seen.toLongLong() > 10000) {
                    ADD_FAILURE() << "a " << dialog->metaObject()->className() << " \""
                                  << dialog->windowTitle().toStdString() << "\" was left open; closed it";
                    dialog->setProperty("watchdogSeen", QVariant());
                    dialog->reject();
                }
            }
        });
        timer_.start(200);
    }

private:
    QTimer timer_;
};

// Each test starts as the program does: a new window, a zero work area.
class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        std::memset(&WorkArea, 0, sizeof WorkArea);
        Application->CreateForm(Form1);
        Form1->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
        watchdog_.emplace();
    }
    void TearDown() override {
        for (QTimer* watch : PendingWatches()) {
            if (watch && watch->isActive())
                ADD_FAILURE() << "a dialog or box the test waited for was never shown";
            delete watch;
        }
        PendingWatches().clear();
        watchdog_.reset();
    }

private:
    std::optional<Watchdog> watchdog_;
};
