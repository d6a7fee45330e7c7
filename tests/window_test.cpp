#include "gui_support.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <new>
#include <stdexcept>

namespace {

using Window = WindowTest;

TEST_F(Window, StartsTitledWithEmptyDisabledBoxes) {
    EXPECT_EQ(Application->Title(), "Tesmora v0.1");
    EXPECT_EQ(Form1->windowTitle(), "Tesmora v0.1");
    for (QLineEdit* box : {Form1->Edit1, Form1->Edit2, Form1->Edit3}) {
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_TRUE(box->text().isEmpty());
        EXPECT_FALSE(box->isEnabled());
    }
    // The focus chain is the tab order, so this pins Edit1, Edit2, Edit3 as direct neighbours even
    // though all three are disabled.
    EXPECT_EQ(Form1->Edit1->nextInFocusChain(), Form1->Edit2);
    EXPECT_EQ(Form1->Edit2->nextInFocusChain(), Form1->Edit3);
    EXPECT_FALSE(Form1->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(Form1->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(Form1->windowFlags() & Qt::WindowCloseButtonHint);
}

// What a screen reader is given of each box: read-only text, neither
// editable nor focusable, named by its label, holding the figure shown.
TEST_F(Window, BoxesAreReadOnlyTextToAScreenReader) {
    Form1->Edit1->setText("64");
    for (QLineEdit* box : {Form1->Edit1, Form1->Edit2, Form1->Edit3}) {
        SCOPED_TRACE(box->objectName().toStdString());
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
        ASSERT_NE(face, nullptr);
        const QAccessible::State state = face->state();
        EXPECT_TRUE(state.readOnly);
        EXPECT_FALSE(state.editable);
        EXPECT_FALSE(state.focusable);
        EXPECT_FALSE(face->text(QAccessible::Name).isEmpty());
        ASSERT_NE(face->textInterface(), nullptr);
        EXPECT_EQ(face->textInterface()->text(0, face->textInterface()->characterCount()), box->text());
    }
}

TEST_F(Window, ControlsStandWhereTheLayoutPutsThemWithTheirWholeText) {
    const struct {
        QLabel* label;
        const char* text;
        QPoint at;
        QLineEdit* box;
        QRect boxAt;
    } rows[] = {
        {Form1->Label1, "Size Uncompressed:", {8, 19}, Form1->Edit1, {112, 16, 65, 21}},
        {Form1->Label2, "Size Compressed:", {8, 43}, Form1->Edit2, {112, 40, 65, 21}},
        {Form1->Label3, "Compression: ", {8, 68}, Form1->Edit3, {112, 64, 65, 21}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.label->text(), row.text);
        EXPECT_EQ(row.label->pos(), row.at);
        EXPECT_EQ(row.box->geometry(), row.boxAt);
        EXPECT_GE(row.label->width(), row.label->sizeHint().width()) << "text clipped";
        EXPECT_GE(row.box->x() - (row.label->x() + row.label->sizeHint().width()), 3) << "text touches its box";
    }
    QLabel* credits = Form1->Label4;
    EXPECT_EQ(credits->pos(), QPoint(56, 112));
    EXPECT_FALSE(credits->text().isEmpty());
    EXPECT_GE(credits->width(), credits->sizeHint().width());
    EXPECT_LE(credits->geometry().right(), credits->parentWidget()->width());
    EXPECT_LE(credits->mapTo(Form1, QPoint(0, credits->height())).y(), Form1->height());
}

// A desktop font wider than the layout's (a fixed-width one here) makes the
// window's font smaller, until each label leaves a gap before its box.
TEST_F(Window, LabelsLeaveAGapBeforeTheirBoxesInAWideDesktopFont) {
    const QFont desktop = QApplication::font();
    const auto restore = qScopeGuard([desktop] { QApplication::setFont(desktop); });
    QApplication::setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    TForm1 wide;
    wide.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wide));
    for (const auto& [label, box] : {std::pair{wide.Label1, wide.Edit1}, std::pair{wide.Label2, wide.Edit2},
                                     std::pair{wide.Label3, wide.Edit3}}) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_GE(label->width(), label->sizeHint().width()) << "text clipped";
        EXPECT_GE(box->x() - (label->x() + label->sizeHint().width()), 3) << "text touches its box";
    }
}

TEST_F(Window, HasItsOuterSizeAndStandsAtTheScreenCentre) {
    const QRect outer = Form1->frameGeometry();
    EXPECT_EQ(outer.size(), QSize(200, 181));
    const QPoint centre = Form1->screen()->availableGeometry().center();
    // Centres are whole pixels, and a height of 181 cannot be split evenly, so a total offset of
    // two pixels is allowed.
    EXPECT_LE((outer.center() - centre).manhattanLength(), 2);
}

TEST_F(Window, MenuHasItsItemsWithAccessKeysAndNoShortcuts) {
    const struct {
        QMenu* menu;
        QString title;
        std::vector<std::pair<QAction*, QString>> items;
    } menus[] = {
        {Form1->File1, "&File", {{Form1->Load1, "&Load"}, {Form1->Save1, "&Save (RLE)"}, {Form1->Unpack1, "&Unpack (RLE)"},
                                      {Form1->Exit1, "&Exit"}}},
        {Form1->Compress1, "&Compress", {{Form1->Go1, "&Go!"}}},
    };
    QList<QAction*> top;
    for (const auto& m : menus) {
        top << m.menu->menuAction();
        EXPECT_EQ(m.menu->title(), m.title);
        QList<QAction*> expected;
        for (const auto& [action, text] : m.items) {
            expected << action;
            EXPECT_EQ(action->text(), text);
            EXPECT_TRUE(action->shortcut().isEmpty());
        }
        // Comparing whole lists checks the order too, and fails on an extra item or separator as
        // well as on a missing one.
        EXPECT_EQ(m.menu->actions(), expected);
    }
    EXPECT_EQ(Form1->mmMenu->actions(), top);
    EXPECT_EQ(QKeySequence::mnemonic("&Save (RLE)"), QKeySequence(Qt::ALT | Qt::Key_S));
}

// WCAG's contrast ratio of two colours, 1 to 21.
double Contrast(QRgb a, QRgb b) {
    // Each channel is made linear before weighting, because sRGB values do not grow in step with
    // light. White gives 1 and black 0, so the ratio below is 1.05 / 0.05 = 21 at most, and 1 for
    // equal colours.
    const auto luminance = [](QRgb c) {
        const auto linear = [](int v) {
            const double x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The boxes stay disabled, yet their figures, the program's whole answer,
// read at 4.5 : 1 or better: the text's pixels, found by comparing the box
// with itself empty, against the box's own background there. Under each
// style Qt brings, with its own palette and with a dark one set while the
// window is open.
TEST_F(Window, FiguresReadAsTextInEveryStyleAndPalette) {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x23, 0x23, 0x23));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, Qt::white);
    // These disabled greys, 0x7f on 0x35, have a contrast of only about 3.1, so a box that simply
    // took them from the palette would fail the 4.5 asked for below.
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x7f, 0x7f, 0x7f));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x7f, 0x7f, 0x7f));
    dark.setColor(QPalette::Disabled, QPalette::Base, QColor(0x35, 0x35, 0x35));
    const QString styleWas = QApplication::style()->name();
    for (const QString& style : QStyleFactory::keys()) {
        QApplication::setStyle(style);
        for (const bool isDark : {false, true}) {
            SCOPED_TRACE((style + (isDark ? " with a dark palette" : "")).toStdString());
            // Set after the style, because standardPalette() is asked of the style now in force.
            QApplication::setPalette(isDark ? dark : QApplication::style()->standardPalette());
            for (QLineEdit* box : {Form1->Edit1, Form1->Edit2, Form1->Edit3}) {
                box->clear();
                const QImage empty = box->grab().toImage();
                box->setText(QStringLiteral("65535"));
                const QImage shown = box->grab().toImage();
                // Starts at 1, the ratio of two equal pixels. The highest ratio is taken because
                // smoothed glyph edges blend into the background, and only the core of a stroke
                // shows the text's full colour.
                double best = 1;
                for (int y = 0; y < empty.height(); ++y)
                    for (int x = 0; x < empty.width(); ++x)
                        best = std::max(best, Contrast(empty.pixel(x, y), shown.pixel(x, y)));
                EXPECT_GE(best, 4.5) << box->objectName().toStdString();
                EXPECT_FALSE(box->isEnabled());
            }
        }
    }
    // The application outlives this test, so later tests would otherwise run in the last style and
    // the dark palette.
    QApplication::setStyle(styleWas);
    QApplication::setPalette(QApplication::style()->standardPalette());
}

// Qt's own texts speak the desktop's language, as the platform's dialogs
// do; the program's own stay as they are (the other tests check them, also
// when run under German and French: see tests/CMakeLists.txt). The dialog
// shows what the catalogue loaded for the desktop's languages gives, if any;
// where German's or French's is installed and first, their words.
TEST_F(Window, QtsOwnDialogsSpeakTheDesktopsLanguage) {
    const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
    const QString open = QCoreApplication::translate("QFileDialog", "Open");
    const QString language = QLocale::system().uiLanguages().value(0).left(2);
    const bool installed = QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_" + language + ".qm");
    if (installed && language == u"de") {
        EXPECT_EQ(cancel, "Abbrechen");
        EXPECT_EQ(open, "Öffnen");
    } else if (installed && language == u"fr") {
        EXPECT_EQ(cancel, "Annuler");
        EXPECT_EQ(open, "Ouvrir");
    }
    QString title, button;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        button = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text();
        dialog->reject();
    });
    EXPECT_FALSE(Form1->OpenDialog1.Execute());
    EXPECT_EQ(title, open);
    EXPECT_EQ(button.remove(u'&'), QString(cancel).remove(u'&'));
}

// The files (not folders, which it never writes into its name box) selected
// in a file dialog's lists.
int SelectedFiles(QFileDialog* dialog) {
    int selected = 0;
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
        if (view->selectionModel())
            for (const QModelIndex& row : view->selectionModel()->selectedRows())
                selected += !QFileInfo(row.data(QFileSystemModel::FilePathRole).toString()).isDir();
    return selected;
}

// The Open dialog, kept from one Load to the next, holds nothing of the last
// name chosen when shown again: no name in its box, and no file selected in
// its lists, which it would write into the box once its folder is listed,
// where a quick typist's name would then follow it.
// In a language written right to left, the program's window, its menus
// and its own boxes keep the stored layout, left to right, as their texts
// are the program's; Qt's dialogs follow the language.
TEST_F(Window, StaysLeftToRightWhereTheLanguageIsWrittenRightToLeft) {
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
    for (QWidget* part : std::initializer_list<QWidget*>{Form1, Form1->mmMenu, Form1->File1, Form1->Compress1,
                                                         Form1->Label1, Form1->Edit1}) {
        SCOPED_TRACE(part->objectName().toStdString());
        EXPECT_EQ(part->layoutDirection(), Qt::LeftToRight);
    }
    EXPECT_EQ(Form1->Label1->pos(), QPoint(8, 19));
    EXPECT_EQ(Form1->Edit1->pos(), QPoint(112, 16));
    Qt::LayoutDirection box = Qt::RightToLeft, dialog = Qt::LeftToRight;
    WhenShown<QMessageBox>([&box](QMessageBox* shown) {
        box = shown->layoutDirection();
        shown->button(QMessageBox::Ok)->click();
    });
    WorkArea.SourceSize = MaxSourceSize + 1;  // a refused file: Go! says so in its box
    Form1->Go1->trigger();
    WhenShown<QFileDialog>([&dialog](QFileDialog* shown) {
        dialog = shown->layoutDirection();
        shown->reject();
    });
    Form1->Load1->trigger();
    EXPECT_EQ(box, Qt::LeftToRight) << "the refusal box";
    EXPECT_EQ(dialog, Qt::RightToLeft) << "Qt's file dialog";
}

TEST_F(Window, TheOpenDialogHoldsNoNameOfTheLastLoad) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Put(dir.filePath("in"), "x");
    QFileDialog* shown = nullptr;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        shown = dialog;
        // As a user chooses it: the folder, then the name picked in its list.
        dialog->setDirectory(dir.path());
        auto* files = dialog->findChild<QFileSystemModel*>();
        QDeadlineTimer listed(5000);
        while (files->rowCount(files->index(dir.path())) == 0 && !listed.hasExpired())
            QTest::qWait(10);
        QTest::keyClicks(dialog->focusWidget(), "in");
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    });
    ASSERT_TRUE(Form1->OpenDialog1.Execute());
    ASSERT_NE(shown, nullptr);
    QString name;
    int selected = -1;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        name = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
        selected = SelectedFiles(dialog);
        dialog->reject();
    });
    EXPECT_FALSE(Form1->OpenDialog1.Execute());
    EXPECT_EQ(name, QString());
    EXPECT_EQ(selected, 0);
}

TEST_F(Window, ExitOrClosingTheWindowEndsTheLoop) {
    const std::function<void()> ways[] = {
        [] { Form1->Exit1->trigger(); },
        [] { Form1->close(); },
    };
    for (const auto& end : ways) {
        // The first way out may have closed the window, so it is shown again for the second.
        Form1->show();
        // Runs once exec() is turning, as a request to quit made before the loop starts would have
        // no effect.
        QTimer::singleShot(0, end);
        QTimer watchdog;
        // If the window's way out does not end the loop within five seconds, this ends it with 1,
        // so the test fails instead of hanging.
        watchdog.callOnTimeout([] { QApplication::exit(1); });
        watchdog.start(5000);
        EXPECT_EQ(QApplication::exec(), 0) << "the loop went on";
    }
}

TEST(ErrorBoxText, AddsAFullStopAfterCharactersThatSortAfterIt) {
    // '.' is 0x2E. A last character above it, such as '2' (0x32) or '/' (0x2F), gets a full stop;
    // '%' (0x25), ')' (0x29) and '.' itself do not, and an empty text stays empty.
    const std::pair<QString, QString> cases[] = {
        {"File not found", "File not found."},
        {"I/O error 32", "I/O error 32."},
        {"done.", "done."},
        {"100%", "100%"},
        {"(x)", "(x)"},
        {"a/", "a/."},
        {"", ""},
    };
    for (const auto& [message, text] : cases)
        EXPECT_EQ(ErrorBoxText(message), text) << message.toStdString();
}

// A command whose handler raises whatever the test gives it.
struct Raiser : QObject {
    std::function<void()> raise;
    int runs = 0;
    void Click(QObject*) {
        // Counted before raising, since raise() leaves by an exception.
        ++runs;
        raise();
    }
};

TEST_F(Window, AnErrorInACommandShowsTheErrorBoxAndTheProgramGoesOn) {
    // Standard exceptions show their what() with a full stop added; 42 is no std::exception and
    // has no text to show, so it gets a fixed one.
    const std::pair<std::function<void()>, QString> cases[] = {
        {[] { throw std::runtime_error("File not found"); }, "File not found."},
        {[] { throw std::domain_error("Floating point division by zero"); }, "Floating point division by zero."},
        {[] { throw std::bad_alloc(); }, "std::bad_alloc."},
        {[] { throw 42; }, "Unknown error."},
    };
    Raiser raiser;
    QAction command;
    Application->OnClick(&command, &raiser, &Raiser::Click);
    for (const auto& [raise, text] : cases) {
        raiser.raise = raise;
        QString shown;
        // The box has to be answered from inside its own loop: trigger() returns only after OK is
        // clicked, and by then shown is filled.
        WhenShown<QMessageBox>([&](QMessageBox* box) {
            shown = box->text();
            EXPECT_EQ(box->windowTitle(), "Tesmora v0.1");
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
            EXPECT_TRUE(box->isModal());
            box->button(QMessageBox::Ok)->click();
        });
        command.trigger();
        EXPECT_EQ(shown, text);
        EXPECT_TRUE(Form1->isVisible());
    }
    // One run for each case: the connection made once above still works after every exception.
    EXPECT_EQ(raiser.runs, 4);
}

}  // namespace
