#pragma once
// TfrmMain: the main window and the centre of the running program. Its creation builds every
// long-lived object (settings, identity record, status-bar icon, start-at-login, discovery, update
// tool, server list), loads the settings file "QORiTunesHelper.xml" from $HOME, locates and reads
// the iTunes library file and sends the first discovery broadcast; two one-second timers then watch
// the library file and repeat the broadcast. Every listed server (TQOR) is posted the library after
// each successful reading.
//
// GUI thread only. Worker threads (reader, posters, drive requests, update fetcher) report through
// their termination events, which the main-thread pump runs on the GUI thread; none of them ever
// touches a widget. The window lock FCS is re-entrant and taken before any entry's lock.

#include <QAbstractTableModel>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/core/CliTool_ApplicationUpdate.h"
#include "app/core/Data_ApplicationConfig.h"
#include "app/core/Data_Configuration.h"
#include "app/core/Util_Autostart.h"
#include "app/gui/Gui_TrayIcon.h"
#include "app/gui/Util_WorkerGate.h"
#include "foundation/Zyn_Generics.h"
#include "itunes/Agent_iTunesQorPoster.h"
#include "itunes/Agent_iTunesXmlParser.h"
#include "itunes/Data_iTunesLibrary.h"
#include "platform/DateTime.h"
#include "platform/Object.h"
#include "platform/Thread.h"
#include "server/Agent_HttpToSystem.h"
#include "server/CliTool_DiscoverQOR.h"
#include "server/Data_DiscoveredQOR.h"
#include "server/Data_ExternalMusicDrive.h"
#include "server/Uri_ServerSystemAPI.h"

class QAction;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class QTimer;
class TStatusLamp;

// The library shared by the window and every poster; nobody changes it once read.
using TLibrarySnapshot = std::shared_ptr<const TDOC_iTunesLibrary>;

// Frees what Held holds on a worker thread, when Held is the last reference: freeing a large library
// or a long list takes long enough to be felt on the GUI thread.
void FreeOffThread(std::shared_ptr<const void> Held);
// Drops a reference to a library; when it was the last one and the library is large, the library is
// freed on a worker thread.
void ReleaseLibrary(TLibrarySnapshot& Library);
// The same, once the calls queued to the main thread so far have run (after a worker that still holds
// the library has been freed).
void ReleaseLibraryLater(TLibrarySnapshot Library);

// Servers waiting their turn (for a question, a wizard), in order of arrival, each at most once.
class TAddressQueue {
 public:
  // Adds Address at the end; false when it waits already.
  bool Push(const std::string& Address) {
    if (!FQueued.insert(Address).second) return false;
    FOrder.push_back(Address);
    return true;
  }
  bool Empty() const { return FOrder.empty(); }
  // Takes the first one out.
  std::string Pop() {
    std::string Address = std::move(FOrder.front());
    FOrder.pop_front();
    FQueued.erase(Address);
    return Address;
  }

 private:
  std::deque<std::string> FOrder;
  std::unordered_set<std::string> FQueued;
};

// What the library group shows.
enum class TXmlStatus : uint8_t { xsNone, xsReading, xsOK, xsError };

// One listed server: its own copy of the discovered-server record, at most one running poster, the
// status text of its grid row and the drive flag of its last finished post. Posters start through
// the gate given at creation (at most so many at a time); without one they start at once.
class TQOR : public TObject {
 public:
  explicit TQOR(const TDOX_DiscoveredQOR* AData, TWorkerGate* Gate = nullptr);
  // Cancels the post.
  ~TQOR() override;
  TQOR(const TQOR&) = delete;
  TQOR& operator=(const TQOR&) = delete;

  TDOX_DiscoveredQOR* Data() const { return FData.get(); }
  TAgent_iTunesQorPoster* Poster() const { return FPoster; }
  bool Success() const { return FSuccess; }
  const std::string& Status() const { return FStatus; }
  // Stores the text, then raises OnStatusChanged.
  void SetStatus(std::string Value);
  bool Status_DriveOK() const { return FStatus_DriveOK; }
  // The entry's index in the window's list (its grid row); -1 until it is listed.
  int Row() const { return FRow; }
  void SetRow(int Value) { FRow = Value; }

  // Detaches and stops the running poster; it ends unheard.
  void CancelPost();
  // Replaces any running post by a new one: "Working..." at once, the poster when the gate lets it.
  void Post(const std::string& AIPAddress, TLibrarySnapshot AXmlLibrary, const TStringList* AExtensions);
  void OnPosterTerminated(TObject* Sender);

  TNotifyEvent OnStatusChanged;
  TNotifyEvent OnFinished;

  // "Data posted on " + Time as "hh:nn:ss am/pm" in the user's locale.
  static std::string PostedText(TDateTime Time);

 private:
  TCriticalSection FCS;
  std::unique_ptr<TDOX_DiscoveredQOR> FData;
  TAgent_iTunesQorPoster* FPoster = nullptr;  // not owned: it frees itself; null while its turn waits
  TWorkerGate::TTicket FTicket = 0;           // the post's turn at the gate
  bool FSuccess = false;
  std::string FStatus;
  bool FStatus_DriveOK = false;
  int FRow = -1;
  TWorkerGate* FGate;
};

// The grid's rows, read straight from the window's list: nothing is stored per cell, and a row that
// is added or changed costs the same however long the list is. The list is read under the window's
// lock; rows appear when they are announced.
class TQORTableModel final : public QAbstractTableModel {
 public:
  TQORTableModel(const TGList<TQOR>& List, TCriticalSection& Lock, QObject* Parent);

  // Announces the entries added to the list since the last call (at the end, in list order).
  void Grow();
  // Announces that one row's texts changed.
  void RowChanged(int Row);
  // Starts again from the list as it is now (after it was emptied or rebuilt).
  void Reload();

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;

 private:
  const TGList<TQOR>& FList;
  TCriticalSection& FLock;
  int FRows = 0;
};

class TfrmMain : public QWidget, public TObject {
  Q_OBJECT
 public:
  // How many posters run at once; the others wait their turn.
  static constexpr int kMaxRunningPosters = 8;

  explicit TfrmMain(QWidget* Parent = nullptr);
  ~TfrmMain() override;

  // Settings (window lock held around the record).
  bool LoadConfiguration();
  bool SaveConfiguration();
  bool EditConfiguration();

  // Library watcher.
  bool AquireXML();
  void SetXmlFQFilename(const std::string& Value);
  void ParseXML();
  void CancelXMLParse();
  void OnParseXMLComplete(TObject* Sender);
  void ReportXmlStatus(TXmlStatus AStatus, int32_t AFileAge, const std::string& AErrorMsg);
  void TimerMonitorXMLTimer(TObject* Sender);
  void actXMLRecheckNowExecute(TObject* Sender);
  void actXMLReparseNowExecute(TObject* Sender);
  // "h:nn:ss am/pm", "hh:nn:ss am/pm" and "mmm d, yyyy" in the user's locale.
  static std::string FormatShortTime(TDateTime Value);
  static std::string FormatLongTime(TDateTime Value);
  static std::string FormatDate(TDateTime Value);
  // The third line of the library group for a last-check time and a countdown.
  static std::string LastCheckedText(TDateTime LastCheck, int32_t SecondsTillCheck);

  // Server list.
  void Handle_OnDiscovered(TObject* Sender);
  bool AddQOR(const TDOX_DiscoveredQOR* AData);
  // Refills the whole grid from the list.
  void DisplayQOR();
  // Rewrites the one row of an entry (the grid grows to the list's count first).
  void DisplayQORRow(const TQOR* Entry);
  void GetSelectedQOR_Info(bool& AQORSelected, bool& AStatus_DriveOK, int32_t& ACount);
  std::string GetSelectedQOR_IPAddress();
  void DropAllQOR();
  void OnQORStatusChange(TObject* Sender);
  void OnQORPostComplete(TObject* Sender);
  // Posts the window's current library to every entry whose address equals AIPAddress (exact text),
  // or to every entry when All is set; a running post is replaced.
  void PostToServers(const std::string& AIPAddress, bool All = false);

  // Server actions of the grid's menu.
  void actQORConfigureExecute(TObject* Sender);
  void actQORDismountExecute(TObject* Sender);
  void actQORUpdateExecute(TObject* Sender);
  void actQORUpdateAllExecute(TObject* Sender);
  void actQORRescanLMSExecute(TObject* Sender);
  void actQORConfigureUpdate(TObject* Sender);
  void actQORDismountUpdate(TObject* Sender);
  void actQORUpdateUpdate(TObject* Sender);
  void actQORUpdateAllUpdate(TObject* Sender);
  void actQORRescanLMSUpdate(TObject* Sender);
  void ConfigureQOR(const std::string& AIPAddress);
  void Dismount(const std::string& AIPAddress);
  void RescanLMS(const std::string& AIPAddress, bool AFull);
  void CancelDismountAgent();
  void OnDismountAgentFinished(TObject* Sender);

  // Discovery timer, update and status-bar icon actions.
  void btnSettingsClick(TObject* Sender);
  void TimerScanForQORTimer(TObject* Sender);
  void actAppUpdateCheckExecute(TObject* Sender);
  void OnAppUpdateAvailable(TObject* Sender);
  void actAppPerformUpdateExecute(TObject* Sender);
  void actAppPerformUpdateUpdate(TObject* Sender);
  void actAppRestoreExecute(TObject* Sender);
  void actAppCloseExecute(TObject* Sender);
  // Recomputes every action's enabled state now (menus call it before they show, a new selection
  // at once).
  void UpdateActions();
  // Recomputes it once the event loop comes round again, however often an input changed meanwhile.
  void InvalidateActions();

  // State, read by the window's own parts and by tests.
  TDOX_Configuration* Config() const { return FConfig.get(); }
  TDOC_ApplicationConfig* AppConfig() const { return FAppConfig.get(); }
  TCliTool_ApplicationUpdate* AppUpdate() const { return FAppUpdate.get(); }
  TCliTool_DiscoverQOR* CliToolD() const { return FCliToolD.get(); }
  TvoktTrayIconQt* Tray() const { return FTray.get(); }
  TvoktAutostart* Tool_Autostart() const { return FTool_Autostart.get(); }
  const TGList<TQOR>& QORList() const { return FQOR; }
  const std::string& XmlFQFilename() const { return FXmlFQFilename; }
  int32_t XmlFileAge() const { return FXmlFileAge; }
  const TLibrarySnapshot& XmlLibrary() const { return FXmlLibrary; }
  TAgent_iTunesXmlParser* XmlParser() const { return FXmlParser; }
  int32_t Xml_SecondsTillCheck() const { return FXml_SecondsTillCheck; }
  TDateTime Xml_LastCheckDTS() const { return FXml_LastCheckDTS; }
  TXmlStatus XmlStatus() const { return FXmlStatus; }
  bool VerifyClose() const { return FVerifyClose; }
  const TWorkerGate& PosterGate() const { return FPosterGate; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  // Asks the configure question for a server: one question at a time, never one inside another and
  // never over an open wizard (it waits until the wizard has closed); a server already waiting for its
  // question is not queued twice.
  void AskConfigure(const std::string& AIPAddress);
  // Asks the questions that wait, unless a question or a wizard is open.
  void AskQueuedConfigure();
  void CreateControls();
  void CreateActions();
  void FormCreate();
  void FormShow();
  void FormCloseQuery(bool& CanClose);
  void FormDestroy();
  void FormResize();
  // Starts the updater program, or saves the archive where the user chooses.
  void PerformOrSaveUpdate();
  void ShowPopup(QMenu* Menu, QWidget* Over, const QPoint& At);
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  // The settings file, "" when there is no home folder.
  static std::string ConfigurationFile();
  // Where the library file should be: the usual location or the one in the settings.
  std::string LocationCandidate();
  TLibrarySnapshot CurrentLibrary();
  // Remembers a new drive request (dismount or rescan) for the server at Address and starts it.
  void StartDriveRequest(const std::string& Address, TUri_ServerSystemAPI_RelPath Resource,
                         const std::string& Action, int32_t Kind);

  // Controls, by their object names.
  QWidget* layoutTop = nullptr;
  QGroupBox* grpXml = nullptr;
  TStatusLamp* circleXml = nullptr;
  QLabel* lblXmlFQFilename = nullptr;
  QLabel* lblXmlStatus = nullptr;
  QLabel* lblXmlStatus2 = nullptr;
  QWidget* layoutTopRight = nullptr;
  QPushButton* btnSettings = nullptr;
  QPushButton* btnUpdate = nullptr;
  QGroupBox* grpVantora = nullptr;
  QTableView* strgridVantoras = nullptr;
  TQORTableModel* FQORModel = nullptr;
  QLabel* lblListHint = nullptr;
  QTimer* TimerMonitorXML = nullptr;
  QTimer* TimerScanForQOR = nullptr;
  QMenu* popupQOR = nullptr;
  QMenu* popupXML = nullptr;
  QMenu* popupApp = nullptr;
  QAction* actAppRestore = nullptr;
  QAction* actAppClose = nullptr;
  QAction* actXMLRecheckNow = nullptr;
  QAction* actXMLReparseNow = nullptr;
  QAction* actQORConfigure = nullptr;
  QAction* actQORDismount = nullptr;
  QAction* actQORUpdate = nullptr;
  QAction* actQORUpdateAll = nullptr;
  QAction* actQORRescanLMS = nullptr;
  QAction* actAppUpdateCheck = nullptr;
  QAction* actAppPerformUpdate = nullptr;

  // Fields, in the order they are built.
  TCriticalSection FCS;
  std::unique_ptr<TDOX_Configuration> FConfig;
  bool FFirstTime = true;
  bool FVerifyClose = true;
  std::unique_ptr<TvoktTrayIconQt> FTray;
  std::unique_ptr<TvoktAutostart> FTool_Autostart;
  std::unique_ptr<TDOC_ApplicationConfig> FAppConfig;
  std::unique_ptr<TCliTool_ApplicationUpdate> FAppUpdate;
  std::unique_ptr<TCliTool_DiscoverQOR> FCliToolD;
  std::string FXmlFQFilename;
  int32_t FXmlFileAge = 0;
  TLibrarySnapshot FXmlLibrary;
  TAgent_iTunesXmlParser* FXmlParser = nullptr;  // not owned: it frees itself
  int32_t FXml_SecondsTillCheck = 0;
  TDateTime FXml_LastCheckDTS = 0;
  TWorkerGate FPosterGate{kMaxRunningPosters};  // before FQOR: the entries cancel through it
  TGList<TQOR> FQOR;
  bool FQORCreated = false;
  TDiscoveredAddressIndex FQORAddresses;  // the addresses listed in FQOR
  size_t FDiscoveredSeen = 0;             // records of the discovery list handled so far
  TAddressQueue FConfigureQueue;          // servers waiting for the configure question
  bool FAskingConfigure = false;
  TAddressQueue FWizardQueue;  // servers whose wizard waits for the open one to close
  bool FWizardRunning = false;
  TAgent_HttpToSystem<TDOC_ExternalMusicDrive>* FDismountAgent = nullptr;  // not owned: it frees itself
  // Every drive request that still reports here (the remembered one and those a rescan took the place
  // of); not owned. The window's destruction detaches them all.
  std::vector<TAgent_HttpToSystem<TDOC_ExternalMusicDrive>*> FDriveRequests;
  TXmlStatus FXmlStatus = TXmlStatus::xsNone;
  bool FActionsInvalid = false;  // a recomputation of the actions' enabling is queued
  bool FDestroying = false;
};
