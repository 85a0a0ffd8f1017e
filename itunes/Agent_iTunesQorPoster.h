#pragma once
// The library poster: one self-freeing worker thread per server post. It asks the server whether it
// is ready for iTunes data, uploads every media file whose modification time is later than the
// server's stamp for it, then stores the whole library document on the server. The library is an
// immutable snapshot shared with its owner and with every other poster (nobody changes it once it is
// handed out, so sharing it is the same as a deep copy); the accepted extensions are the poster's own
// copy, so the caller's list may change or go as soon as the constructor returns. Media files are
// streamed from disk and the library document is produced as it is sent, so a post holds neither in
// memory.
//
// Owner (main thread): construct, set OnTerminate, Start; read StatusDriveOK, Success and ErrorMsg in
// OnTerminate, after which the thread frees itself. Cancelling: clear OnTerminate, Terminate, forget
// the pointer; the track under way completes, no further track is handled, the library document is
// still posted, and nothing is reported.
//
// A server that is there but stalls: once a request of a track (its stamp request or its upload) has
// been given up by the HTTP client's stall rules, the track's warning says why and no further track is
// handled, as when cancelled (so a server that holds every request costs one stall, not one per
// track); the library document is still posted and the run reports as usual. A request refused at
// once, or answered at once with an error status, only fails its own track.
//
// On the wire (never change): GET/POST http://<address>:9720/qor/api/1/manage/itunes/extended
// ?action=is_ready | media_getdts&itunespid=&relname= | media_store&itunespid=&relname=&dts= |
// xml_store&itunespid=, values form-encoded; only status 200 of a completed transfer counts (the
// whole body sent, the whole answer read); stamps "yyyy-mm-dd_hh:nn:ss".

#include <memory>
#include <string>
#include <string_view>

#include "itunes/Data_iTunesLibrary.h"
#include "platform/DateTime.h"
#include "platform/Strings.h"
#include "platform/Thread.h"

struct THttpResult;

class TAgent_iTunesQorPoster : public TThread {
 public:
  // Suspended and self-freeing. AXmlLibrary (null: none) is kept alive by the poster until it is
  // freed and must not be changed by anybody from now on; AExtensions (null: none) stays the
  // caller's. An empty extension list accepts every file.
  TAgent_iTunesQorPoster(std::string AIPAddress, std::shared_ptr<const TDOC_iTunesLibrary> AXmlLibrary,
                         const TStringList* AExtensions);
  ~TAgent_iTunesQorPoster() override;

  // True when the list is empty, or when an entry equals FileName's extension (from the last "." of
  // its last "/" segment, dot included; empty without one), compared without letter case for Latin,
  // Greek and Cyrillic letters as well as ASCII (SameTextUnicode).
  bool IsExtensionOK(std::string_view FileName) const;

  const std::string& IPAddress() const { return FIPAddress; }
  // The shared library snapshot; null when none was given.
  const std::shared_ptr<const TDOC_iTunesLibrary>& Data() const { return FData; }
  const TStringList& Extensions() const { return *FExtensions; }
  // The library document was stored (xml_store answered 200).
  bool Success() const { return FSuccess; }
  // The message of an early stop, or the reason phrase of the last upload that ended with an error
  // status; for an upload whose status was a success but whose transfer failed, what failed.
  const std::string& ErrorMsg() const { return FErrorMsg; }
  // One warning line per skipped track, failed upload and failed library post, in order; the line of
  // the track whose request stalled ends with the cause.
  const TStringList& Errors() const { return *FErrors; }
  // Takes the warning lines away (in the termination event), so that a long list can be freed
  // elsewhere than with the thread; Errors() is empty afterwards.
  std::unique_ptr<TStringList> TakeErrors() {
    auto Taken = std::move(FErrors);
    FErrors = std::make_unique<TStringList>();
    return Taken;
  }
  // The server answered the readiness request with 200.
  bool StatusDriveOK() const { return FStatus_DriveOK; }

  // The early stops' messages (shown to the user).
  static constexpr std::string_view kNotReadyMsg = "The Vantora is not ready for iTunes.";
  static constexpr std::string_view kNoLibraryMsg = "No library to process.";
  static constexpr std::string_view kNoPersistentIDMsg = "iTunes is missing a Persistent ID";

  // Percent-decoding of a library location: "%" and two hexadecimal digits give that byte, every
  // other character (a "+" too) stays; the bytes are the UTF-8 path.
  static std::string DecodeLocation(std::string_view Location);

 protected:
  void Execute() override;

 private:
  bool IsReady();
  // The server's stamp of RelName as a date-time; 0 when it has none that reads.
  TDateTime FetchDTS(const std::string& LibraryID, const std::string& RelName);
  bool PostFile(const std::string& LibraryID, const std::string& FilePath, const std::string& RelName);
  bool PostXML(const std::string& LibraryID);
  std::string ItunesUrl(std::string_view Action) const;
  // After an upload that did not count: FErrorMsg becomes the answer's reason phrase for an error
  // status, or What and the cause for a success status that came with a failed transfer.
  void NoteFailure(const THttpResult& Result, std::string_view What);
  // After a request given up as stalled: FStallCause becomes What and the cause.
  void NoteStall(const THttpResult& Result, std::string_view What);

  std::string FIPAddress;
  std::shared_ptr<const TDOC_iTunesLibrary> FData;
  std::unique_ptr<TStringList> FExtensions;
  bool FSuccess = false;
  std::string FErrorMsg;
  std::unique_ptr<TStringList> FErrors;
  bool FStatus_DriveOK = false;
  // Why the server was given up (the first request that stalled, and its cause); empty while none has
  // stalled. Once it is set no further track is handled.
  std::string FStallCause;
};
