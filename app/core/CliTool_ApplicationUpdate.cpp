/*
 * Runs an update check on a background thread and acts on what it brings back. CheckForUpdate
 * cancels any running TFetchThread, drops the held results and starts a new thread. That thread
 * fetches the update record as text and loads it; when the record says the running version is
 * older, it streams the payload named for the record's kind into a scratch file. The thread's
 * termination event hands the record and payload to the tool through the Take methods, and only
 * the thread still held in FFetcher is heard. PerformUpdate writes the updater payload to a fixed
 * temporary path and launches it, while SaveUpdate copies the archive to a chosen file and keeps
 * it held.
 */
#include "app/core/CliTool_ApplicationUpdate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/core/Util_LaunchShellApp.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Strings.h"

namespace {

// The name never changes, so WriteNewFile has to deal with a file or link already left at this
// path.
constexpr std::string_view kUpdaterFileName = "BWQORUpdater.exe";
constexpr std::string_view kUpdaterVerb = "runas";

// Only plain web addresses are fetched.
bool IsWebUrl(std::string_view Url) {
  // Any other scheme is refused before the HTTP client is reached, both for the record address and
  // for the payload addresses taken from the record.
  return StartsText("http://", Url) || StartsText("https://", Url);
}

// Writes the whole content of Payload to a new file at Path. Whatever is at Path (a file or a
// planted link) is removed first and never followed; a file created by somebody in between makes
// this fail.
bool WriteNewFile(const std::string& Path, const TFileStream& Payload) {
  struct stat Info {};
  // lstat inspects a symbolic link at Path itself rather than its target, so the unlink that
  // follows removes the link and never touches what it points to.
  if (::lstat(Path.c_str(), &Info) == 0) {
    if (::unlink(Path.c_str()) != 0) return false;
  } else if (errno != ENOENT) {
    // Any error other than "no such entry" leaves the state of the path unknown, so the write is
    // abandoned.
    return false;
  }
  // O_CREAT with O_EXCL fails if something reappeared at Path after the unlink, O_NOFOLLOW refuses
  // a link as the last component, and 0700 gives access to the owner only.
  const int Fd = OpenRegularFile(Path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0700);
  if (Fd < 0) return false;
  const bool Written = CopyFileContent(Payload.Handle(), Fd);
  // A failed close is treated like a failed copy, and the partial file is removed so that no
  // truncated updater stays behind.
  if (::close(Fd) != 0 || !Written) {
    ::unlink(Path.c_str());
    return false;
  }
  return true;
}

}  // namespace

// ---- TFetchThread ------------------------------------------------------------------------------

TFetchThread::TFetchThread(std::string AUrl, std::string ACurrentVersion, int64_t AMaxPayloadBytes)
    : FUrl(std::move(AUrl)), FCurrentVersion(std::move(ACurrentVersion)) {
  SetFreeOnTerminate(true);
  THttpOptions Options;
  Options.AllowHttps = true;
  // Zero or a negative limit falls back to the default, so SetMaxPayloadBytes(0) still caps a
  // payload at 1073741824 bytes.
  Options.MaxStreamBytes = AMaxPayloadBytes > 0 ? AMaxPayloadBytes : kApplicationUpdate_MaxPayloadBytes;
  FHttp = std::make_unique<THttpClient>(Options);
}

TFetchThread::~TFetchThread() {
  // Waits for Execute to end before FHttp and the result streams it uses are destroyed.
  StopAndWait();
}

bool TFetchThread::Download(const std::string& Url, TStream& Target) {
  // The address comes from the downloaded record, so its scheme is checked here again.
  if (!IsWebUrl(Url)) return false;
  return FHttp->Get(Url, Target).Ok200();
}

void TFetchThread::Execute() {
  try {
    // An empty address ends the thread at once; the termination event still fires, so the tool
    // raises OnUpdateAvailable with no record.
    if (FUrl.empty()) return;
    if (IsWebUrl(FUrl)) {
      // The record is small: it comes as text, within the client's text limit.
      std::string Body;
      if (FHttp->Get(FUrl, Body).Ok200()) {
        TStringStream Stream(Body);
        auto Record = std::make_unique<TDOC_ApplicationUpdate>();
        // FData is set only when the record loads, so a malformed answer leaves it null and the
        // test below returns.
        if (Record->LoadFrom_Stream(&Stream)) FData = std::move(Record);
      }
    }
    if (FCurrentVersion.empty() || !FData || !FData->UpdateAvailable(FCurrentVersion)) return;

    std::unique_ptr<TTempFileStream>* Target = nullptr;
    std::string Url;
    // The kind picks both the address and the slot: ukEXE fetches updater_mac_url into FUpdater,
    // and ukZIP fetches setup_mac_url into FZipFile.
    switch (FData->Setup_Kind()) {
      case TApplicationUpdateKind::ukEXE:
        Target = &FUpdater;
        Url = FData->Updater_Url();
        break;
      case TApplicationUpdateKind::ukZIP:
        Target = &FZipFile;
        Url = FData->Setup_Url();
        break;
      case TApplicationUpdateKind::ukUnknown:
        return;
    }
    // An EXE entry with no updater address leaves the record held but no payload, so the tool's
    // UpdateAvailable then returns false.
    if (Url.empty()) return;
    // The payload goes to a scratch file as it arrives, so memory stays flat whatever its size.
    auto Payload = std::make_unique<TTempFileStream>(GetTempPath());
    // On a failed or over-limit download Payload is dropped here together with its scratch file,
    // and the slot stays null.
    if (Download(Url, *Payload)) {
      // The stream is rewound before it is handed over, so a reader that starts at the stream's
      // position sees the first byte.
      Payload->SetPosition(0);
      *Target = std::move(Payload);
    }
  } catch (...) {
    // Nothing of a failed check is reported: the tool then simply offers no update.
  }
}

// ---- TCliTool_ApplicationUpdate ----------------------------------------------------------------

TCliTool_ApplicationUpdate::TCliTool_ApplicationUpdate(TObject* AOwner, std::string AVersion)
    : FOwner(AOwner), FVersion(std::move(AVersion)) {}

TCliTool_ApplicationUpdate::~TCliTool_ApplicationUpdate() {
  CancelThread();
  FreeResults();
}

void TCliTool_ApplicationUpdate::CheckForUpdate(const std::string& AUrl) {
  FUrl = AUrl;
  CancelThread();
  FreeResults();
  auto Fetcher = std::make_unique<TFetchThread>(FUrl, FVersion, FMaxPayloadBytes);
  // The lambda captures this; CancelThread clears OnTerminate in the destructor, so a late report
  // cannot reach a destroyed tool.
  Fetcher->OnTerminate = [this](TObject* Sender) { OnTerminated(Sender); };
  Fetcher->Start();
  // The thread is released only after Start returns; if Start throws, the unique_ptr still frees
  // the thread.
  FFetcher = Fetcher.release();  // running: it frees itself after reporting
}

void TCliTool_ApplicationUpdate::CancelThread() {
  if (!FFetcher) return;
  // OnTerminate is cleared before Terminate so the abandoned thread's report is never delivered;
  // that thread frees its own results.
  FFetcher->OnTerminate = nullptr;
  FFetcher->Terminate();
  FFetcher = nullptr;
}

void TCliTool_ApplicationUpdate::FreeResults() {
  FData.reset();
  FUpdater.reset();
  FZipFile.reset();
}

void TCliTool_ApplicationUpdate::OnTerminated(TObject* Sender) {
  // Reports from a thread that is no longer current are ignored, for example one that finished
  // just before CheckForUpdate replaced it.
  if (!FFetcher || Sender != FFetcher) return;
  TFetchThread* Fetcher = FFetcher;
  FFetcher = nullptr;
  // Ownership moves out of the thread, so when the thread frees itself it holds only empty
  // pointers.
  FData = Fetcher->TakeData();
  FUpdater = Fetcher->TakeUpdater();
  FZipFile = Fetcher->TakeZipFile();
  if (OnUpdateAvailable) OnUpdateAvailable(this);
}

bool TCliTool_ApplicationUpdate::UpdateAvailable() const {
  // Each kind counts only together with its own payload; a record alone, such as an EXE entry
  // whose updater download failed, gives false.
  if (!FData) return false;
  switch (FData->Setup_Kind()) {
    case TApplicationUpdateKind::ukEXE:
      return FUpdater != nullptr;
    case TApplicationUpdateKind::ukZIP:
      return FZipFile != nullptr;
    case TApplicationUpdateKind::ukUnknown:
      break;
  }
  return false;
}

bool TCliTool_ApplicationUpdate::CanPerformUpdate() const {
  return FData && FData->Setup_Kind() == TApplicationUpdateKind::ukEXE && FUpdater;
}

bool TCliTool_ApplicationUpdate::CanSaveUpdate() const {
  return FData && FData->Setup_Kind() == TApplicationUpdateKind::ukZIP && FZipFile;
}

std::string TCliTool_ApplicationUpdate::UpdaterFileName() {
  return IncludeTrailingPathDelimiter(GetTempPath()) + std::string(kUpdaterFileName);
}

bool TCliTool_ApplicationUpdate::PerformUpdate() {
  if (!CanPerformUpdate()) return false;
  std::string Path;
  try {
    Path = UpdaterFileName();
    // A failure in the write, or an exception from the path helpers, returns false and keeps the
    // updater held for another try.
    if (!WriteNewFile(Path, *FUpdater)) return false;
  } catch (...) {
    return false;
  }
  // The updater is freed once it is on disk, so a second PerformUpdate returns false until a new
  // check has run.
  FUpdater.reset();
  // The record address FUrl is passed to the launched program as its parameter.
  return TLaunchShellApp::Perform(Path, FUrl, kUpdaterVerb, false);
}

bool TCliTool_ApplicationUpdate::SaveUpdate(const std::string& FQFilename) {
  if (!CanSaveUpdate()) return false;
  try {
    const std::string Folder = ExtractFileDir(FQFilename);
    // A bare file name has no folder and is refused; otherwise any missing folders are created.
    if (Folder.empty() || !ForceDirectories(Folder)) return false;
    // The copy runs as a callback inside AtomicWriteFile; FZipFile stays held, so the archive can
    // be saved again.
    return AtomicWriteFile(FQFilename, [this](int Fd) { return CopyFileContent(FZipFile->Handle(), Fd); });
  } catch (...) {
    return false;
  }
}
