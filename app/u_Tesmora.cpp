#include "u_Tesmora.h"

#include "application.h"
#include "files.h"
#include "message_box.h"
#include "packing.h"

#include <algorithm>
#include <limits>
#include <vector>

TForm1* Form1 = nullptr;

namespace {
const QString RefusalCaption = QStringLiteral("Yo Bro!");
const QString SourceTooBig = QStringLiteral("Source file is too big (>64kb)");
const QString DestinationTooBig = QStringLiteral("Destination file is too big (>64kb)");
}  // namespace

TForm1::TForm1() {
    setupUi(this);
    // Minimize and close, but no maximize box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    Application->OnClick(Load1, this, &TForm1::Load1Click);
    Application->OnClick(Go1, this, &TForm1::Go1Click);
    Application->OnClick(Save1, this, &TForm1::Save1Click);
    Application->OnClick(Exit1, this, &TForm1::Exit1Click);
}

void TForm1::Load1Click(QObject*) {
    Edit1->clear();
    Edit2->clear();
    Edit3->clear();
    std::int64_t size = WorkArea.SourceSize;
    if (OpenDialog1.Execute()) {
        TInputFile source(OpenDialog1.FileName());
        size = source.Size();
        if (size > MaxSourceSize) {
            // A file too large for the 32-bit field is refused all the same.
            WorkArea.SourceSize = static_cast<std::int32_t>(std::min<std::int64_t>(size, std::numeric_limits<std::int32_t>::max()));
            ShowMessageBox(SourceTooBig, RefusalCaption);
            source.Close();
        } else {
            // Read aside, so that a read that fails leaves the last file whole.
            std::vector<std::uint8_t> bytes(size);
            source.Read(bytes.data(), size);
            source.Close();
            std::copy(bytes.begin(), bytes.end(), WorkArea.SourceBuffer);
            WorkArea.SourceSize = static_cast<std::int32_t>(size);
        }
    }
    Edit1->setText(QString::number(size));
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
}

void TForm1::Save1Click(QObject*) {
    if (!SaveDialog1.Execute())
        return;
    if (WorkArea.PackedSize > MaxSourceSize) {
        ShowMessageBox(DestinationTooBig, RefusalCaption);
        return;
    }
    TOutputFile packed(SaveDialog1.FileName());
    packed.Write(WorkArea.PackedBuffer, WorkArea.PackedSize);
    packed.Close();
}

void TForm1::Exit1Click(QObject*) { Application->Terminate(); }
