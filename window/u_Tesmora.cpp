#include "u_Tesmora.h"

#include "application.h"
#include "file_work.h"
#include "files.h"
#include "message_box.h"
#include "packing.h"
#include "read_only_text.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QShortcut>
#include <QUrl>

TForm1* Form1 = nullptr;

namespace {
const QString RefusalCaption = QStringLiteral("Yo Bro!");

// The one local file, not a folder, that a drag carries, in the bytes of its
// name (a file URL percent-encodes them, so that any name comes through);
// empty for several files, a folder, or anything that is not a local file.
QByteArray DroppedFile(const QMimeData* data) {
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls[0].isLocalFile())
        return {};
    const QByteArray name = QByteArray::fromPercentEncoding(urls[0].path(QUrl::FullyEncoded).toLatin1());
    return QFileInfo(QFile::decodeName(name)).isDir() ? QByteArray() : name;
}
}  // namespace

TForm1::TForm1() {
    setupUi(this);
    // Minimize and close, but no maximize box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    Application->OnClick(Load1, this, &TForm1::Load1Click);
    Application->OnClick(Go1, this, &TForm1::Go1Click);
    Application->OnClick(Save1, this, &TForm1::Save1Click);
    Application->OnClick(Unpack1, this, &TForm1::Unpack1Click);
    Application->OnClick(Exit1, this, &TForm1::Exit1Click);
    // Screen readers name Alt and an item's underlined letter as its key:
    // from the window, that key does what the item does.
    for (QAction* item : {Load1, Save1, Unpack1, Exit1, Go1})
        connect(new QShortcut(QKeySequence::mnemonic(item->text()), this), &QShortcut::activated, item,
                &QAction::trigger);
    setAcceptDrops(true);
    // Disabled, the boxes can be neither focused nor edited: a screen reader
    // is told so, as read-only text that is not editable.
    for (QLineEdit* box : {Edit1, Edit2, Edit3})
        ShowAsReadOnlyText(box);
    ShowFiguresReadably();
}

void TForm1::ShowFiguresReadably() {
    for (QLineEdit* box : {Edit1, Edit2, Edit3}) {
        QPalette colours = palette();
        colours.setColor(QPalette::Disabled, QPalette::Text, colours.color(QPalette::Active, QPalette::Text));
        box->setPalette(colours);
    }
}

void TForm1::changeEvent(QEvent* event) {
    // A new palette or style: the boxes' colours follow it.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        ShowFiguresReadably();
    TForm::changeEvent(event);
}

void TForm1::ClearBoxes() {
    Edit1->clear();
    Edit2->clear();
    Edit3->clear();
}

QString TForm1::Figures() const {
    QStringList figures;
    for (const QLabel* label : {Label1, Label2, Label3})
        if (const auto* box = static_cast<const QLineEdit*>(label->buddy()); !box->text().isEmpty())
            figures << label->text().trimmed() + u' ' + box->text();
    return figures.join(QStringLiteral(", "));
}

void TForm1::AnnounceFigures() { figures_->Say(Figures()); }

void TForm1::Load1Click(QObject*) {
    ClearBoxes();
    if (OpenDialog1.Execute())
        LoadFile(OpenDialog1.FileName());
    else
        Edit1->setText(QString::number(WorkArea.SourceSize));
}

// Load's work once a file is named, from its dialog, the command line or a drop.
void TForm1::LoadFile(const QByteArray& name) {
    ClearBoxes();
    const std::int64_t size = LoadSource(name, [this](std::int64_t refusedSize) {
        // Shown before the box waits, not after: a command run meanwhile
        // shows the figures of the file it leaves in the work area, and
        // those must stay.
        Edit1->setText(QString::number(refusedSize));
        ShowMessageBox(SourceTooBig, RefusalCaption);
    });
    if (size <= MaxSourceSize) {
        Edit1->setText(QString::number(size));
        AnnounceFigures();
    }
}

void TForm1::Go1Click(QObject*) {
    // SourceBuffer does not hold a refused file: packing it would show figures
    // of an earlier file.
    if (WorkArea.SourceSize > MaxSourceSize) {
        ShowMessageBox(SourceTooBig, RefusalCaption);
        return;
    }
    PackRuns();
    Edit3->setText(QString::fromStdString(CompressionFigure(WorkArea.PackedSize, WorkArea.SourceSize)));
    Edit2->setText(QString::number(WorkArea.PackedSize));
    AnnounceFigures();
}

void TForm1::Save1Click(QObject*) {
    if (!SaveDialog1.Execute())
        return;
    if (WorkArea.PackedSize > MaxSourceSize) {
        ShowMessageBox(DestinationTooBig, RefusalCaption);
        return;
    }
    SaveFile(SaveDialog1.FileName(), WorkArea.PackedBuffer, WorkArea.PackedSize);
}

void TForm1::Unpack1Click(QObject*) {
    if (OpenDialog2.Execute())
        UnpackNamed(OpenDialog2.FileName());
}

void TForm1::UnpackNamed(const QByteArray& name) {
    if (!UnpackFile(name)) {
        ShowMessageBox(UnpackedTooBig, RefusalCaption);
        return;
    }
    Edit1->setText(QString::number(WorkArea.SourceSize));
    Edit2->setText(QString::number(WorkArea.PackedSize));
    // An empty file has no figure.
    Edit3->setText(WorkArea.SourceSize == 0
                       ? QString()
                       : QString::fromStdString(CompressionFigure(WorkArea.PackedSize, WorkArea.SourceSize)));

    // The packed file's name without its extension; a name with none is not
    // proposed, lest the packed file be written over.
    const QFileInfo packedName(QFile::decodeName(name));
    SaveDialog2.SetFileName(QFile::encodeName(packedName.suffix().isEmpty()
                                                  ? packedName.dir().path() + u'/'
                                                  : packedName.dir().filePath(packedName.completeBaseName())));
    // The dialog may cover the window: its title shows the figures, which a
    // screen reader says as the dialog opens. Told as a notification too,
    // they would be lost in the dialog's own events, or said twice.
    SaveDialog2.SetTitleNote(Figures());
    if (!SaveDialog2.Execute())
        return;
    SaveFile(SaveDialog2.FileName(), WorkArea.SourceBuffer, WorkArea.SourceSize);
}

void TForm1::Exit1Click(QObject*) { Application->Terminate(); }

void TForm1::OpenFile(const QByteArray& name) {
    if (QFileInfo(QFile::decodeName(name)).suffix().compare(u"rle", Qt::CaseInsensitive) == 0)
        UnpackNamed(name);
    else
        LoadFile(name);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QByteArray name = DroppedFile(event->mimeData());
    if (name.isEmpty())
        return;
    event->acceptProposedAction();
    Application->Guard([this, name] { OpenFile(name); });
}
