#pragma once
// TdlgWizard_ExternalMusicDrive: guides the user through preparing the external music drive of one
// server: it asks the server for its drives, then mounts one that is already prepared or, after a
// warning, has the server erase (format) it. Execute runs it modally for a server address and returns
// true only after a successful "format" or "mount"; the caller then calls FreeOSX, whatever the result.
//
// Each step is one GET to the server's external-music-drive resource on a request thread that the
// wizard owns. PerformAction blocks the GUI thread until that request has ended: meanwhile only the
// core's main-thread queue runs (the request's termination event among its calls) and the busy
// indicator is repainted; no Qt event is processed, so the user cannot act and no timer fires. A server
// that never answers ends the wait as a failed request through the HTTP client's time-outs.
// GUI thread only.

#include <QDialog>
#include <memory>
#include <string>

#include "platform/Object.h"
#include "server/Agent_HttpToSystem.h"
#include "server/Data_ExternalMusicDrive.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QWidget;
class TBusyIndicator;

class TdlgWizard_ExternalMusicDrive : public QDialog {
  Q_OBJECT
 public:
  using TAgent = TAgent_HttpToSystem<TDOC_ExternalMusicDrive>;

  explicit TdlgWizard_ExternalMusicDrive(QWidget* Parent);
  ~TdlgWizard_ExternalMusicDrive() override;

  // Runs the wizard modally for the server at AIPAddress, from its first page; true when a format or
  // mount request succeeded, false when the user closed it.
  bool Execute(const std::string& AIPAddress);
  // Frees the wizard at once; the pointer the caller holds is dangling afterwards.
  void FreeOSX();

  // The last drive status received from the server.
  const TDOC_ExternalMusicDrive& DriveStatus() const { return *FConfig; }
  // "Model (size)", and ' labeled "LABEL"' when the drive's partition has a volume label.
  static std::string DescribeDrive(const TDOC_ExternalDrive& Drive);

 private:
  void FormCreate();
  void FormDestroy();
  void BuildControls();

  void Busy(bool Value);
  void ShowTab(QWidget* Page);
  void CancelAgent();
  void PerformAction(const std::string& Action, const std::string& Device);
  void OnAgentFinished(TObject* Sender);

  void btnIntroCloseClick();
  void btnIntroNextClick();
  void btnScanBackClick();
  void btnScanNextClick();
  void btnFormatBackClick();
  void btnFormatNextClick();
  void TimerMountTimer();

  QStackedWidget* tabMain = nullptr;
  QWidget* tabIntro = nullptr;
  QWidget* tabScan = nullptr;
  QWidget* tabFormat = nullptr;
  QPushButton* btnIntroClose = nullptr;
  QPushButton* btnIntroNext = nullptr;
  QWidget* layoutIntroButtons = nullptr;
  QWidget* layoutIntroMain = nullptr;
  QWidget* layoutScanMain = nullptr;
  QWidget* layoutScanButtons = nullptr;
  QPushButton* btnScanBack = nullptr;
  QPushButton* btnScanNext = nullptr;
  QWidget* layoutFormatMain = nullptr;
  QWidget* layoutFormatButtons = nullptr;
  QPushButton* btnFormatBack = nullptr;
  QPushButton* btnFormatNext = nullptr;
  TBusyIndicator* aniBusy = nullptr;
  QLabel* lblIntro1 = nullptr;
  QLabel* lblIntro2 = nullptr;
  QLabel* lblIntro3 = nullptr;
  QLabel* lblIntro4 = nullptr;
  QLabel* lblIntro5 = nullptr;
  QLabel* lblScan1 = nullptr;
  QLabel* lblFormat3 = nullptr;
  QLabel* lblFormat2 = nullptr;
  QLabel* lblFormatDriveID = nullptr;
  QLabel* lblFormat1 = nullptr;
  QLabel* lblScan2 = nullptr;
  QTimer* TimerMount = nullptr;
  std::string FIPAddress;
  TAgent* FAgent = nullptr;  // the request PerformAction waits for; owned there
  std::unique_ptr<TDOC_ExternalMusicDrive> FConfig;
  std::string FMountDevice;
};
