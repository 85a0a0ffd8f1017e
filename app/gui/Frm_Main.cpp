#include "app/gui/Frm_Main.h"

TfrmMain::TfrmMain(QWidget* Parent) : QWidget(Parent) {
  setObjectName("frmMain");
  resize(593, 252);
}

TfrmMain::~TfrmMain() = default;
