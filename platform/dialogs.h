// The file-open and file-save dialogs. Each is created when first shown, so
// that start-up pays nothing for it, and then kept, so that it remembers its
// folder.
#pragma once

#include <QFileDialog>
#include <QString>

#include <memory>

class TFileDialog {
public:
    // Shows the dialog and waits; true when the user chose a name.
    bool Execute();
    // The name chosen, in the bytes the system spells it with.
    const QByteArray& FileName() const { return fileName_; }
    // The name the dialog proposes when next shown.
    void SetFileName(const QByteArray& name);
    // What the dialog's title adds, when next shown, to Qt's own ("Open",
    // "Save As"), which every kind of dialog shows, the desktop's too.
    void SetTitleNote(const QString& note) { titleNote_ = note; }

protected:
    // filter lists "name|pattern" pairs, separated by '|'; a pattern matches
    // in any case, as the files the program writes may be named either way.
    // defaultExt is added to a name typed without an extension. ask: whether
    // the dialog asks before a name that is there is written over.
    TFileDialog(QWidget* owner, QFileDialog::AcceptMode mode, QString filter, QString defaultExt, bool ask);

private:
    QFileDialog& Dialog();

    QWidget* owner_;
    QFileDialog::AcceptMode mode_;
    QString filter_, defaultExt_, titleNote_;
    bool ask_;
    std::unique_ptr<QFileDialog> dialog_;
    QByteArray fileName_;
    bool proposed_ = false;  // SetFileName since the last Execute
};

// Accepts a name that does not exist too: opening it then reports the error.
class TOpenDialog : public TFileDialog {
public:
    explicit TOpenDialog(QWidget* owner, QString filter = {})
        : TFileDialog(owner, QFileDialog::AcceptOpen, std::move(filter), {}, false) {}
};

// What a save dialog does with a name that is there: replaces the file
// without a question, or asks first, in the desktop's usual words.
enum class TExistingName { Replace, Ask };

class TSaveDialog : public TFileDialog {
public:
    TSaveDialog(QWidget* owner, QString filter, QString defaultExt, TExistingName existing)
        : TFileDialog(owner, QFileDialog::AcceptSave, std::move(filter), std::move(defaultExt),
                      existing == TExistingName::Ask) {}
};
