// The main window's library watcher: locating the iTunes library file, reading it on a worker
// thread, the status lamp and its three lines, the one-second check tick and the library menu.

#include <QAction>
#include <QColor>
#include <QLabel>
#include <climits>

#include "app/gui/Dlg_Config.h"
#include "app/gui/Frm_Main.h"
#include "app/gui/Gui_Dialogs.h"
#include "app/gui/Gui_Locale.h"
#include "app/gui/Gui_StatusLamp.h"
#include "app/gui/Gui_Text.h"
#include "platform/Files.h"
#include "platform/Strings.h"

namespace {

// Asked only when autodiscovery is on; a location taken from the settings gets its own question
// below, which names the path that was tried.
constexpr const char* kNotFoundUsual =
    "I could not find the iTunes Music Library (XML) at its usual location.\r\n\r\n"
    "Would you like to specify the correct location now?";
constexpr const char* kStillNotFound =
    "I still can not find the iTunes Music Library (XML).\r\n\r\n"
    "Please verify iTunes is installed correctly and try again.";

// Holds the last reference to a large object and drops it in Execute, so the object's destructor
// runs on the worker thread rather than on the caller's.
class TReleaseThread final : public TThread {
 public:
  explicit TReleaseThread(std::shared_ptr<const void> Held) : FHeld(std::move(Held)) {}

 protected:
  void Execute() override { FHeld.reset(); }

 private:
  std::shared_ptr<const void> FHeld;
};

// Libraries with fewer tracks than this are freed in place on the calling thread; at 5000 tracks
// or more they go to FreeOffThread.
constexpr size_t kReleaseAsideTracks = 5000;

}  // namespace

void FreeOffThread(std::shared_ptr<const void> Held) {
  // When another reference still exists, nothing is started: Held merely drops this one reference
  // on return and the object lives on.
  if (Held && Held.use_count() == 1) (new TReleaseThread(std::move(Held)))->Start();
}

void ReleaseLibrary(TLibrarySnapshot& Library) {
  // Library is left empty in every case; a small or still-shared library is simply dropped when
  // Old goes out of scope here.
  TLibrarySnapshot Old = std::move(Library);
  if (Old && Old->Tracks().Count() >= kReleaseAsideTracks) FreeOffThread(std::move(Old));
}

void ReleaseLibraryLater(TLibrarySnapshot Library) {
  if (!Library) return;
  // The lambda is mutable because ReleaseLibrary takes a non-const reference; it runs after the
  // calls already queued to the main thread.
  MainThread::Queue([Held = std::move(Library)]() mutable { ReleaseLibrary(Held); });
}

// ---- Time forms --------------------------------------------------------------------------------

std::string TfrmMain::FormatShortTime(TDateTime Value) {
  return FormatDateTime("h:nn:ss am/pm", Value, LocaleFormatSettings());
}

std::string TfrmMain::FormatLongTime(TDateTime Value) {
  return FormatDateTime("hh:nn:ss am/pm", Value, LocaleFormatSettings());
}

std::string TfrmMain::FormatDate(TDateTime Value) {
  return FormatDateTime("mmm d, yyyy", Value, LocaleFormatSettings());
}

std::string TfrmMain::LastCheckedText(TDateTime LastCheck, int32_t SecondsTillCheck) {
  // Example: 125 seconds gives M=2, S=5 and "Checking again in 2:05 minutes"; 45 seconds gives
  // "Checking again in 45 seconds".
  const int32_t M = SecondsTillCheck / 60;
  const int32_t S = SecondsTillCheck % 60;
  std::string Text = "Last Checked: " + FormatShortTime(LastCheck);
  if (M > 0) {
    const std::string Seconds = std::to_string(S);
    Text += " (Checking again in " + std::to_string(M) + ":" + (Seconds.size() < 2 ? "0" : "") + Seconds +
            " minutes)";
  } else {
    Text += " (Checking again in " + std::to_string(S) + " seconds)";
  }
  return Text;
}

// ---- Locating and reading ----------------------------------------------------------------------

std::string TfrmMain::LocationCandidate() {
  // With autodiscovery on, any location stored in the settings is ignored.
  if (FConfig->iTunesXML_Autodiscover()) return TDOC_iTunesLibrary::FindMusicLibrary_DefaultLocation();
  return FConfig->iTunesXML_Location();
}

bool TfrmMain::AquireXML() {
  // Cleared first, so a search that fails returns false and leaves no earlier name behind.
  FXmlFQFilename.clear();
  std::string Candidate = LocationCandidate();
  if (FileExists(Candidate)) {
    SetXmlFQFilename(Candidate);
  } else {
    const std::string Question =
        FConfig->iTunesXML_Autodiscover()
            ? std::string(kNotFoundUsual)
            : "I could not find the iTunes Music Library (XML) at the location specified \r\n(" + Candidate +
                  ")." + "\r\n\r\n" + "Would you like to specify the correct location now?";
    // The file is looked up again only after Yes and an accepted settings edit; a second miss ends
    // with kStillNotFound and no third attempt.
    if (MessageDlg(Question, TMsgDlgType::mtError, mbYes | mbNo, this) == TModalResult::mrYes &&
        EditConfiguration()) {
      Candidate = LocationCandidate();
      if (FileExists(Candidate))
        SetXmlFQFilename(Candidate);
      else
        MessageDlg(kStillNotFound, TMsgDlgType::mtError, mbOK, this);
    }
  }
  return !FXmlFQFilename.empty();
}

void TfrmMain::SetXmlFQFilename(const std::string& Value) {
  // Setting the name starts a new reading at once.
  FXmlFQFilename = Trim(Value);
  ParseXML();
}

void TfrmMain::ParseXML() {
  // Any running reader is cancelled first, so only one reader ever reports to the window. Until
  // the new one succeeds, the window holds no library and CurrentLibrary returns an empty
  // snapshot.
  CancelXMLParse();
  ReportXmlStatus(TXmlStatus::xsReading, 0, "");
  {
    TLock Guard(FCS);
    ReleaseLibrary(FXmlLibrary);
  }
  auto* Parser = new TAgent_iTunesXmlParser(FXmlFQFilename);
  Parser->OnTerminate = [this](TObject* Sender) { OnParseXMLComplete(Sender); };
  // OnParseXMLComplete compares the reader that ended against this pointer.
  FXmlParser = Parser;
  Parser->Start();
}

void TfrmMain::CancelXMLParse() {
  if (!FXmlParser) return;
  TAgent_iTunesXmlParser* Parser = FXmlParser;
  FXmlParser = nullptr;
  // It ends unheard; only what it read is taken from it, to be freed off the GUI thread.
  Parser->OnTerminate = [](TObject* Sender) {
    if (auto* Ended = dynamic_cast<TAgent_iTunesXmlParser*>(Sender)) {
      TLibrarySnapshot Read(Ended->TakeData());
      ReleaseLibrary(Read);
    }
  };
  Parser->Terminate();
}

void TfrmMain::OnParseXMLComplete(TObject* Sender) {
  auto* Parser = dynamic_cast<TAgent_iTunesXmlParser*>(Sender);
  if (!Parser) return;
  if (Parser == FXmlParser) FXmlParser = nullptr;
  // On failure the previous library stays released, and FXmlFileAge keeps its earlier value.
  if (!Parser->Success()) {
    ReportXmlStatus(TXmlStatus::xsError, 0, Parser->ErrorMsg());
    return;
  }
  FXml_LastCheckDTS = Now();
  {
    TLock Guard(FCS);
    // DataAge is taken as Unix seconds: ReportXmlStatus turns it into a date with UnixToDateTime,
    // and the tick compares it with FileAgeUnix.
    FXmlFileAge = static_cast<int32_t>(Parser->DataAge());
    ReleaseLibrary(FXmlLibrary);
    // The reader's own library becomes the window's: taken over, not copied.
    FXmlLibrary = TLibrarySnapshot(Parser->TakeData());
  }
  ReportXmlStatus(TXmlStatus::xsOK, FXmlFileAge, "");
  PostToServers({}, true);
}

// ---- Status and tick ---------------------------------------------------------------------------

void TfrmMain::ReportXmlStatus(TXmlStatus AStatus, int32_t, const std::string& AErrorMsg) {
  struct TLook {
    QColor Dark, Light;
  };
  // Indexed by the enum's value, so the rows must stay in TXmlStatus order.
  static const TLook Looks[] = {
      {QColor(0xA9, 0xA9, 0xA9), QColor(0xFA, 0xEB, 0xD7)},  // xsNone: dark grey, antique white
      {QColor(0xB8, 0x86, 0x0B), QColor(0xFF, 0xFF, 0xE0)},  // xsReading: dark goldenrod, light yellow
      {QColor(0x00, 0x64, 0x00), QColor(0x90, 0xEE, 0x90)},  // xsOK: dark green, light green
      {QColor(0x8B, 0x00, 0x00), QColor(0xFF, 0xC0, 0xCB)},  // xsError: dark red, pink
  };
  FXmlStatus = AStatus;
  lblXmlFQFilename->setText(QStr(FXmlFQFilename));
  const TLook& Look = Looks[static_cast<int>(AStatus)];
  circleXml->SetColors(Look.Dark, Look.Light);
  std::string Line;
  switch (AStatus) {
    case TXmlStatus::xsNone:
      break;
    case TXmlStatus::xsReading:
      Line = "Reading...";
      break;
    case TXmlStatus::xsOK: {
      // Uses the stored FXmlFileAge rather than the unnamed age argument.
      const TDateTime FileTime = UnixToDateTime(FXmlFileAge);
      Line = "Not changed since: " + FormatShortTime(FileTime) + " (" + FormatDate(FileTime) + ")";
      break;
    }
    case TXmlStatus::xsError:
      Line = "Last error: " + AErrorMsg;
      break;
  }
  lblXmlStatus->setText(QStr(Line));
}

void TfrmMain::TimerMonitorXMLTimer(TObject*) {
  if (!FConfig) return;
  // Saturating: a hostile interval near the lowest value must not wrap round.
  if (FXml_SecondsTillCheck > INT32_MIN) --FXml_SecondsTillCheck;
  // Example: with an interval of 60, a count of 1 drops to 0, the check runs, and the countdown
  // restarts at 60.
  if (FXml_SecondsTillCheck < 1) {
    FXml_SecondsTillCheck = FConfig->iTunesXML_CheckInterval_InSeconds();
    FXml_LastCheckDTS = Now();
    int64_t Age = -1;
    if (!FileAgeUnix(FXmlFQFilename, Age)) Age = -1;
    const int32_t FileAge = static_cast<int32_t>(Age);
    // A new reading starts only when both ages are known, the file is newer than the last reading,
    // and no reader is running. A missing file gives -1 and is skipped. Example: read at 1000,
    // file now 1005, so the file is read again.
    if (FileAge > 0 && FXmlFileAge > 0 && FXmlFileAge < FileAge && !FXmlParser) ParseXML();
  }
  lblXmlStatus2->setText(QStr(LastCheckedText(FXml_LastCheckDTS, FXml_SecondsTillCheck)));
}

void TfrmMain::actXMLRecheckNowExecute(TObject*) {
  // The next tick decrements this to -1, which is below 1, so the check runs on that tick.
  FXml_SecondsTillCheck = 0;
}

void TfrmMain::actXMLReparseNowExecute(TObject*) {
  ParseXML();
}

TLibrarySnapshot TfrmMain::CurrentLibrary() {
  TLock Guard(FCS);
  // The snapshot is copied under the lock, so the caller keeps its own reference even if the
  // window later releases or replaces its library.
  return FXmlLibrary;
}
