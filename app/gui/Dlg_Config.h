#pragma once
// TdlgConfig: the settings dialog. It edits a working copy of the caller's settings: Execute shows it
// modally over a copy and returns true for OK; the caller then copies Config() into its own record
// and calls FreeOSX, whatever the result. Every control writes its state into the copy as soon as it
// changes, so the copy always matches what the dialog shows. GUI thread only.

#include <QDialog>
#include <memory>

#include "app/core/Data_Configuration.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

class TdlgConfig : public QDialog {
  Q_OBJECT
 public:
  explicit TdlgConfig(QWidget* Parent);
  ~TdlgConfig() override;

  // Shows the dialog modally on a copy of Config; true when it was closed with OK. Config is never
  // changed.
  bool Execute(const TDOX_Configuration& Config);
  // The edited copy.
  const TDOX_Configuration& Config() const { return *FConfig; }
  // Frees the dialog at once; the pointer the caller holds is dangling afterwards.
  void FreeOSX();

  // The seconds stored for each entry of the interval list, and the entry shown for stored seconds.
  static int32_t IntervalOfItem(int Index);
  static int ItemOfInterval(int32_t Seconds);

 private:
  void FormCreate();
  void BuildControls();

  void cbxStartAutomaticChange();
  void cbxStartMinimizedChange();
  void optiTunesXMLAutodiscoverChange();
  void optiTunesXMLLocationChange();
  void txtiTunesXMLLocationChange();
  void lstiTunesXML_CheckInterval_InSecondsChange();
  void btniTunesXMLLocationClick();

  QRadioButton* optiTunesXMLAutodiscover = nullptr;
  QRadioButton* optiTunesXMLLocation = nullptr;
  QLineEdit* txtiTunesXMLLocation = nullptr;
  QPushButton* btniTunesXMLLocation = nullptr;
  QWidget* layoutButtons = nullptr;
  QWidget* layoutMain = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnOK = nullptr;
  QLabel* lbliTunesLocationHint = nullptr;
  QLabel* lbliTunesXML_CheckInterval_InSeconds = nullptr;
  QComboBox* lstiTunesXML_CheckInterval_InSeconds = nullptr;
  QCheckBox* cbxStartAutomatic = nullptr;
  QCheckBox* cbxStartMinimized = nullptr;
  QWidget* layoutXMLLocation = nullptr;
  QLabel* txtVersion = nullptr;
  QWidget* layoutStart_Win = nullptr;
  QWidget* layoutStart_Mac = nullptr;
  QLabel* txtStartMac = nullptr;
  QWidget* layoutStart = nullptr;
  std::unique_ptr<TDOX_Configuration> FConfig;
};
