// The main window: three read-only boxes for the figures, a File and a
// Compress menu, and the handlers of their items.
#pragma once

#include "announcement.h"
#include "dialogs.h"
#include "form.h"
#include "ui_u_Tesmora.h"

class TForm1 : public TForm, public Ui::TForm1 {
public:
    TForm1();

    void Load1Click(QObject* Sender);
    void Go1Click(QObject* Sender);
    void Save1Click(QObject* Sender);
    void Unpack1Click(QObject* Sender);
    void Exit1Click(QObject* Sender);

    // Loads the named file as Load does once its dialog has named one.
    void LoadFile(const QByteArray& name);

    TOpenDialog OpenDialog1{this};
    TSaveDialog SaveDialog1{this, QStringLiteral("RLE|*.rle"), QStringLiteral(".RLE")};
    // Unpack's: the packed file to read, and where its bytes go.
    TOpenDialog OpenDialog2{this, QStringLiteral("RLE (*.rle)|*.rle|All files (*)|*")};
    TSaveDialog SaveDialog2{this, {}, {}};

protected:
    // One local file dropped on the window is loaded; nothing else is taken.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ClearBoxes();
    // Has a screen reader say the figures the boxes now show, each after its
    // label.
    void AnnounceFigures();

    TAnnouncement* figures_ = new TAnnouncement(this);
};

extern TForm1* Form1;
