#include "app/gui/Dlg_Config.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

TdlgConfig::TdlgConfig(QWidget* Parent) : QDialog(Parent), FConfig(std::make_unique<TDOX_Configuration>()) {
  setObjectName("dlgConfig");
  setWindowTitle("Settings");
  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(Buttons);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TdlgConfig::~TdlgConfig() = default;

bool TdlgConfig::Execute(const TDOX_Configuration& Config) {
  FConfig->Duplicate(&Config);
  return exec() == QDialog::Accepted;
}

void TdlgConfig::FreeOSX() {
  delete this;
}
