#pragma once
// The update check. TCliTool_ApplicationUpdate (main thread) fetches the published update record on
// a self-freeing TFetchThread; when the running build is older and the macOS entry is complete, the
// thread also downloads the payload the entry names (an updater program or a setup archive). The
// payload goes, as it arrives, into a scratch file of the temporary folder that has no name, so memory
// use does not grow with its size and nothing is left behind when the stream holding it goes. The
// thread's end hands record and payload to the tool on the main thread, which then raises
// OnUpdateAvailable. A check that is replaced or cancelled ends unheard and frees its own results.
//
// Requests: GET only, http:// or https:// only, no redirect followed, only status 200 counts; a
// payload of more than MaxPayloadBytes received bytes (1 GiB unless set) is a failed download. The
// updater program is written as "BWQORUpdater.exe" into the temporary folder and started with the
// verb "runas" and the update address as its parameter (which fails on this platform); an archive is
// saved where asked, byte for byte as it was received.

#include <cstdint>
#include <memory>
#include <string>

#include "app/core/Data_ApplicationUpdate.h"
#include "platform/Object.h"
#include "platform/Streams.h"
#include "platform/Thread.h"

class THttpClient;

// The largest payload a check downloads.
inline constexpr int64_t kApplicationUpdate_MaxPayloadBytes = int64_t(1) << 30;

// One check. Self-freeing; whatever it still holds when it is freed, it frees. Made not self-freeing
// (tests), it may be destroyed while it runs: its destructor then waits for Execute to end.
class TFetchThread final : public TThread {
 public:
  TFetchThread(std::string AUrl, std::string ACurrentVersion,
               int64_t AMaxPayloadBytes = kApplicationUpdate_MaxPayloadBytes);
  ~TFetchThread() override;

  const std::string& Url() const { return FUrl; }
  const std::string& CurrentVersion() const { return FCurrentVersion; }

  // Results, read on the main thread once Execute has ended (in the termination event).
  TDOC_ApplicationUpdate* Data() const { return FData.get(); }
  TTempFileStream* Updater() const { return FUpdater.get(); }
  TTempFileStream* ZipFile() const { return FZipFile.get(); }
  std::unique_ptr<TDOC_ApplicationUpdate> TakeData() { return std::move(FData); }
  std::unique_ptr<TTempFileStream> TakeUpdater() { return std::move(FUpdater); }
  std::unique_ptr<TTempFileStream> TakeZipFile() { return std::move(FZipFile); }

 protected:
  void Execute() override;

 private:
  // GET Url into Target; true for a whole answer with status 200.
  bool Download(const std::string& Url, TStream& Target);

  std::string FUrl;
  std::string FCurrentVersion;
  std::unique_ptr<THttpClient> FHttp;
  std::unique_ptr<TDOC_ApplicationUpdate> FData;
  std::unique_ptr<TTempFileStream> FUpdater;
  std::unique_ptr<TTempFileStream> FZipFile;
};

class TCliTool_ApplicationUpdate : public TObject {
 public:
  // AVersion: the running build's version text. AOwner is not owned (the owner holds the tool).
  TCliTool_ApplicationUpdate(TObject* AOwner, std::string AVersion);
  // Cancels a running check and frees the results.
  ~TCliTool_ApplicationUpdate() override;

  TCliTool_ApplicationUpdate(const TCliTool_ApplicationUpdate&) = delete;
  TCliTool_ApplicationUpdate& operator=(const TCliTool_ApplicationUpdate&) = delete;

  TObject* Owner() const { return FOwner; }

  // Drops the previous results, cancels a running check and starts a new one for AUrl; returns at
  // once. An empty address makes no request; the event is raised all the same.
  void CheckForUpdate(const std::string& AUrl);

  // A record is held with the payload that its kind needs.
  bool UpdateAvailable() const;
  // An updater program is held.
  bool CanPerformUpdate() const;
  // A setup archive is held.
  bool CanSaveUpdate() const;
  // Writes the updater program as "BWQORUpdater.exe" into the temporary folder (a new file; a link
  // or file already there is removed first, never followed), releases it and starts it through the
  // shell launcher; true only when the shell reports success.
  bool PerformUpdate();
  // Writes the archive to FQFilename (its folder created as needed, an existing file replaced); the
  // archive stays held.
  bool SaveUpdate(const std::string& FQFilename);

  // The full path that PerformUpdate writes.
  static std::string UpdaterFileName();

  // The record of the last finished check, or null; owned by the tool.
  TDOC_ApplicationUpdate* Data() const { return FData.get(); }
  const std::string& Url() const { return FUrl; }
  const std::string& Version() const { return FVersion; }
  // True while a check runs.
  bool Checking() const { return FFetcher != nullptr; }

  int64_t MaxPayloadBytes() const { return FMaxPayloadBytes; }
  void SetMaxPayloadBytes(int64_t Value) { FMaxPayloadBytes = Value; }

  // Raised on the main thread at the end of every check that was not cancelled; Sender is the tool.
  TNotifyEvent OnUpdateAvailable;

 private:
  void CancelThread();
  void OnTerminated(TObject* Sender);
  void FreeResults();

  TObject* FOwner;
  std::string FUrl;
  std::string FVersion;
  std::unique_ptr<TDOC_ApplicationUpdate> FData;
  std::unique_ptr<TTempFileStream> FUpdater;
  std::unique_ptr<TTempFileStream> FZipFile;
  TFetchThread* FFetcher = nullptr;  // not owned: the thread frees itself
  int64_t FMaxPayloadBytes = kApplicationUpdate_MaxPayloadBytes;
};
