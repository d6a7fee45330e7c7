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

protected:
    // filter lists "name|pattern" pairs, separated by '|'; defaultExt is
    // added to a name typed without an extension.
    TFileDialog(QWidget* owner, QFileDialog::AcceptMode mode, QString filter, QString defaultExt);

private:
    QFileDialog& Dialog();

    QWidget* owner_;
    QFileDialog::AcceptMode mode_;
    QString filter_, defaultExt_;
    std::unique_ptr<QFileDialog> dialog_;
    QByteArray fileName_;
    bool proposed_ = false;  // SetFileName since the last Execute
};

// Accepts a name that does not exist too: opening it then reports the error.
class TOpenDialog : public TFileDialog {
public:
    explicit TOpenDialog(QWidget* owner, QString filter = {})
        : TFileDialog(owner, QFileDialog::AcceptOpen, std::move(filter), {}) {}
};

// Replaces an existing file without a question.
class TSaveDialog : public TFileDialog {
public:
    TSaveDialog(QWidget* owner, QString filter, QString defaultExt)
        : TFileDialog(owner, QFileDialog::AcceptSave, std::move(filter), std::move(defaultExt)) {}
};
