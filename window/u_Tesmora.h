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
    // Unpacks the named packed file as Unpack (RLE) does once its dialog has
    // named one: the figures, then where to write.
    void UnpackNamed(const QByteArray& name);
    // A file from the command line or a drop: unpacked where its name ends
    // in .rle (in any case), as a file manager's "Open With" means; else
    // loaded to pack.
    void OpenFile(const QByteArray& name);

    TOpenDialog OpenDialog1{this};
    TSaveDialog SaveDialog1{this, QStringLiteral("RLE|*.rle"), QStringLiteral(".RLE"), TExistingName::Replace};
    // Unpack's: the packed file to read, and where its bytes go, which asks
    // before it writes over a file.
    TOpenDialog OpenDialog2{this, QStringLiteral("RLE|*.rle|All files|*")};
    TSaveDialog SaveDialog2{this, {}, {}, TExistingName::Ask};

protected:
    // One local file dropped on the window is opened; nothing else is taken.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ClearBoxes();
    // The boxes are disabled, yet their figures are the window's answer:
    // drawn in the palette's normal text colour on the box's own background,
    // whatever the palette.
    void ShowFiguresReadably();
    // The figures the boxes now show, each after its label.
    QString Figures() const;
    // Has a screen reader say them.
    void AnnounceFigures();

    TAnnouncement* figures_ = new TAnnouncement(this);
};

extern TForm1* Form1;
