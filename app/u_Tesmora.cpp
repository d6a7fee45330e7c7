#include "u_Tesmora.h"

#include "application.h"

TForm1* Form1 = nullptr;

TForm1::TForm1() {
    setupUi(this);
    // Minimize and close, but no maximize box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    Application->OnClick(Load1, this, &TForm1::Load1Click);
    Application->OnClick(Save1, this, &TForm1::Save1Click);
    Application->OnClick(Exit1, this, &TForm1::Exit1Click);
    Application->OnClick(Go1, this, &TForm1::Go1Click);
}

void TForm1::Exit1Click(QObject*) { Application->Terminate(); }

void TForm1::Load1Click(QObject*) {}

void TForm1::Go1Click(QObject*) {}

void TForm1::Save1Click(QObject*) {}
