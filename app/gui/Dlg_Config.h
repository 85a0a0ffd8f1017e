#pragma once
// TdlgConfig: the settings dialog. It edits its own copy of the settings; Execute shows it modally
// and returns true when the user confirmed. Created for one use by the main window, freed by FreeOSX.

#include <QDialog>
#include <memory>

#include "app/core/Data_Configuration.h"

class TdlgConfig : public QDialog {
  Q_OBJECT
 public:
  explicit TdlgConfig(QWidget* Parent);
  ~TdlgConfig() override;

  bool Execute(const TDOX_Configuration& Config);
  // The edited copy.
  const TDOX_Configuration& Config() const { return *FConfig; }
  void FreeOSX();

 private:
  std::unique_ptr<TDOX_Configuration> FConfig;
};
