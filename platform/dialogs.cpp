#include "dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QGuiApplication>
#include <QLineEdit>

#include <utility>

namespace {

// The pattern in any case: "*.rle" as "*.[rR][lL][eE]", which Qt's own
// dialog, GTK's and the portal's all read alike (GTK's and the portal's
// match patterns in the case they are written in).
QString InAnyCase(const QString& pattern) {
    QString any;
    for (const QChar c : pattern)
        any += c.isLetter() ? u'[' + c.toLower() + c.toUpper() + u']' : QString(c);
    return any;
}

}  // namespace

TFileDialog::TFileDialog(QWidget* owner, QFileDialog::AcceptMode mode, QString filter, QString defaultExt, bool ask)
    : owner_(owner), mode_(mode), filter_(std::move(filter)), defaultExt_(std::move(defaultExt)), ask_(ask) {}

QFileDialog& TFileDialog::Dialog() {
    if (!dialog_) {
        dialog_ = std::make_unique<QFileDialog>(owner_);
        dialog_->setAcceptMode(mode_);
        dialog_->setFileMode(QFileDialog::AnyFile);
        dialog_->setOption(QFileDialog::DontConfirmOverwrite, !ask_);
        dialog_->setOption(QFileDialog::HideNameFilterDetails);
        QStringList filters;
        const QStringList parts = filter_.split(u'|', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
            filters << parts[i] + QStringLiteral(" (") + InAnyCase(parts[i + 1]) + u')';
        if (!filters.isEmpty())
            dialog_->setNameFilters(filters);
        dialog_->setDefaultSuffix(defaultExt_);  // Qt drops the leading period itself
    }
    return *dialog_;
}

void TFileDialog::SetFileName(const QByteArray& name) {
    fileName_ = name;
    proposed_ = true;
    Dialog().selectFile(QFile::decodeName(name));
}

bool TFileDialog::Execute() {
    QFileDialog& dialog = Dialog();
    // Qt's own dialog titles itself when it has no title; the desktop's
    // dialogs show an empty one.
    const QString title = mode_ == QFileDialog::AcceptOpen ? QFileDialog::tr("Open") : QFileDialog::tr("Save As");
    dialog.setWindowTitle(titleNote_.isEmpty() ? title : title + QStringLiteral(" (") + titleNote_ + u')');
    // Kept from its last use, the dialog still holds the name chosen then,
    // in its box and selected in its lists, and writes it into the box again
    // once its folder is listed: a name typed before that would follow it.
    // Only a name proposed for this use stays.
    if (!std::exchange(proposed_, false)) {
        for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>())
            view->clearSelection();
        for (QLineEdit* box : dialog.findChildren<QLineEdit*>(QStringLiteral("fileNameEdit")))
            box->clear();
    }
    const bool chosen = dialog.exec() == QDialog::Accepted;
    // The name completer's list can come back once the folder has loaded,
    // and outlive the dialog; left open, it would take the next key pressed
    // in the main window.
    for (QCompleter* completer : dialog_->findChildren<QCompleter*>())
        completer->popup()->hide();
    // A question the dialog asked (whether to write over a file) closes with
    // it, and an X11 window manager may then leave the keyboard to no
    // window. (A Wayland compositor gives it back itself, and takes a
    // program's own request for an urgent one.)
    if (owner_ && QGuiApplication::platformName() == QLatin1String("xcb"))
        owner_->activateWindow();
    if (!chosen)
        return false;
    fileName_ = QFile::encodeName(dialog_->selectedFiles().value(0));
    return true;
}
