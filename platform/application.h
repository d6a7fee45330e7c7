// The application object: its title, the one main window, the message loop,
// and the guard through which every command runs, so that an error a command
// does not handle is shown in the error box and never crosses Qt's loop.
#pragma once

#include <QAction>
#include <QApplication>
#include <QString>
#include <QTimer>

#include <exception>
#include <memory>

class TApplication {
public:
    // Starts Qt without the command line: the program reads its own, and
    // Qt's options (-style, -platform, ...) are not among them.
    explicit TApplication(const char* desktopFileName);
    ~TApplication();

    void SetTitle(const QString& title) { title_ = title; }
    // Every window's icon: the rasters of the given resource files, then,
    // once the main window is drawn, the icon theme's of that name where it
    // has one it can draw (an installed program; not a build run in place,
    // nor a desktop with no SVG support).
    void SetIcon(const QString& themeName, const QStringList& rasters);
    const QString& Title() const { return title_; }

    // Creates the main window; the application owns it from now on.
    template <class Form>
    void CreateForm(Form*& form) {
        form = new Form;
        mainForm_.reset(form);
    }

    // Shows the main window and runs the message loop until it ends.
    int Run();
    void Terminate();

    // Runs handler(item) each time the menu item is clicked, inside the guard.
    template <class Form>
    void OnClick(QAction* item, Form* form, void (Form::*handler)(QObject* sender)) {
        QObject::connect(item, &QAction::triggered, form, [=, this] { Guard([=] { (form->*handler)(item); }); });
    }

    // Runs work once the loop has started and the main window is shown,
    // inside the guard.
    template <class Work>
    void AtStart(Work work) {
        QTimer::singleShot(0, mainForm_.get(), [=, this] { Guard(work); });
    }

    // The guard: runs work, and shows in the error box what it throws.
    template <class Work>
    void Guard(Work work) {
        try {
            work();
        } catch (...) {
            ShowException(std::current_exception());
        }
    }

    // The error box: the title as caption, the error icon, one OK button.
    void ShowException(std::exception_ptr error);

private:
    int argc_ = 1;
    char* argv_[2];
    QApplication* qt_;  // see the destructor
    QString title_, iconName_;
    std::unique_ptr<QWidget> mainForm_;
};

// The one application object, set while it exists.
extern TApplication* Application;

// The error box's text for a message: a full stop is added unless the message
// ends in a character at or before '.' in code order (".", ")", "%", ...).
QString ErrorBoxText(const QString& message);
