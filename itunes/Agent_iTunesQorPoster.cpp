/*
 * Runs as a self-freeing thread that uploads an iTunes library's media files, then the library
 * document, to one server. Execute first asks the server whether it is ready, then walks the
 * tracks: it filters by extension, decodes each location to a path, and compares the file's
 * modification time with the server's stamp in whole seconds. It uploads only files that are newer
 * locally, and every skipped or failed file adds a warning to FErrors. FErrorMsg holds the latest
 * failure text; FStallCause keeps only the first stalled request, which ends the track loop.
 * FSuccess reports only the final document post.
 */
#include "itunes/Agent_iTunesQorPoster.h"

#include <cmath>
#include <cstdint>

#include "foundation/Zyn_UriCoder.h"
#include "itunes/iTunesLibraryDocument.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "server/Uri_ServerSystemAPI.h"

namespace {

// The list as its text form would give it back: every entry split at its line breaks (CR LF, CR, LF).
std::unique_ptr<TStringList> CopyThroughText(const TStringList* Source) {
  auto Copy = std::make_unique<TStringList>();
  // A null list gives an empty copy, and IsExtensionOK then accepts every file.
  if (!Source) return Copy;
  for (const std::string& Entry : *Source) {
    size_t Start = 0;
    for (size_t Break; (Break = Entry.find_first_of("\r\n", Start)) != std::string::npos;) {
      Copy->push_back(Entry.substr(Start, Break - Start));
      // CR LF counts as one break. For example, ".mp3\r\n.m4a" gives ".mp3" and ".m4a"; an entry
      // that ends in a break also gives a trailing empty entry.
      Start = Break + (Entry.compare(Break, 2, "\r\n") == 0 ? 2 : 1);
    }
    Copy->push_back(Entry.substr(Start));
  }
  return Copy;
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// The file's modification time as a local date-time, whole seconds.
TDateTime FileStamp(const std::string& FilePath) {
  return UnixToDateTime(FileAgeUnix(FilePath), true);
}

// Date-times compared in whole seconds, so that a stamp read back equals the one written.
int64_t WholeSeconds(TDateTime Value) {
  // Days times 86400, rounded to the nearest second: 0.5 gives 43200, and stamps less than half a
  // second apart compare equal.
  return static_cast<int64_t>(std::llround(Value * 86400.0));
}

}  // namespace

TAgent_iTunesQorPoster::TAgent_iTunesQorPoster(std::string AIPAddress,
                                               std::shared_ptr<const TDOC_iTunesLibrary> AXmlLibrary,
                                               const TStringList* AExtensions)
    : FIPAddress(std::move(AIPAddress)),
      FData(std::move(AXmlLibrary)),
      FExtensions(CopyThroughText(AExtensions)),
      FErrors(std::make_unique<TStringList>()) {
  // The thread frees itself after Execute; the destructor's StopAndWait covers posters created
  // otherwise.
  SetFreeOnTerminate(true);
}

TAgent_iTunesQorPoster::~TAgent_iTunesQorPoster() {
  // A poster that does not free itself may be destroyed while it runs: wait before its fields go.
  StopAndWait();
  FErrors.reset();
  FData.reset();
  FExtensions.reset();
}

std::string TAgent_iTunesQorPoster::DecodeLocation(std::string_view Location) {
  std::string Bytes;
  Bytes.reserve(Location.size());
  for (size_t i = 0; i < Location.size(); ++i) {
    // Only "%" followed by two hex digits is decoded, to one raw byte with no UTF-8 check: "a%20b"
    // gives "a b", while "%G1" and a trailing "%4" stay as written.
    if (Location[i] == '%' && i + 2 < Location.size()) {
      const int High = HexDigit(Location[i + 1]);
      const int Low = HexDigit(Location[i + 2]);
      if (High >= 0 && Low >= 0) {
        Bytes += static_cast<char>(High * 16 + Low);
        i += 2;
        continue;
      }
    }
    Bytes += Location[i];
  }
  return Bytes;
}

bool TAgent_iTunesQorPoster::IsExtensionOK(std::string_view FileName) const {
  if (FExtensions->empty()) return true;
  const size_t Slash = FileName.rfind('/');
  // The extension is taken from the last path segment and includes its dot: "dir.x/song.MP3" gives
  // ".MP3", matched with SameTextUnicode. A name with no dot matches only an empty entry.
  const std::string_view Segment = Slash == std::string_view::npos ? FileName : FileName.substr(Slash + 1);
  const size_t Dot = Segment.rfind('.');
  const std::string_view Extension = Dot == std::string_view::npos ? std::string_view() : Segment.substr(Dot);
  for (const std::string& Entry : *FExtensions)
    if (SameTextUnicode(Entry, Extension)) return true;
  return false;
}

std::string TAgent_iTunesQorPoster::ItunesUrl(std::string_view Action) const {
  return TUriTool_ServerSystemAPI::GetUrl(FIPAddress,
                                          TUri_ServerSystemAPI_RelPath::sarpManage_iTunes_Extended, Action);
}

void TAgent_iTunesQorPoster::Execute() {
  FSuccess = false;
  if (!IsReady()) {
    FErrorMsg = kNotReadyMsg;
    return;
  }
  if (!FData) {
    FErrorMsg = kNoLibraryMsg;
    return;
  }
  const std::string LibraryID = FData->PersistentID();
  if (LibraryID.empty()) {
    FErrorMsg = kNoPersistentIDMsg;
    return;
  }

  // The loop stops at termination or at the first stall; the document is still posted afterwards.
  for (int Index = 0; Index < FData->TrackCount() && !Terminated() && FStallCause.empty(); ++Index) {
    const TDOC_iTunesLibrary_Track* Track = FData->GetTrack(Index);
    const std::string& HostPath = Track->HostLocation();
    if (!IsExtensionOK(HostPath)) {
      FErrors->push_back("Warning: File extension not supported (" + HostPath + ")");
      continue;
    }
    const std::string FilePath = DecodeLocation(HostPath);
    const std::string RelName = DecodeLocation(Track->RelativeLocation());
    if (!FileExists(FilePath)) {
      FErrors->push_back("Warning: File not found (" + FilePath + ")");
      continue;
    }
    const TDateTime LocalStamp = FileStamp(FilePath);
    const TDateTime ServerStamp = FetchDTS(LibraryID, RelName);
    // A stamp request that stalled leaves the file unposted: its upload would be held as well.
    const bool Failed = !FStallCause.empty() || (WholeSeconds(LocalStamp) > WholeSeconds(ServerStamp) &&
                                                 !PostFile(LibraryID, FilePath, RelName));
    if (Failed) {
      std::string Warning =
          "Warning: Failed to post \"" + FilePath + "\" to \"" + FIPAddress + RelName + "\"";
      if (!FStallCause.empty()) Warning += ": " + FStallCause;
      FErrors->push_back(std::move(Warning));
    }
  }

  // FSuccess reflects only this post; per-file failures appear only as warnings.
  FSuccess = PostXML(LibraryID);
  if (!FSuccess) FErrors->push_back("Warning: Unable to post library XML to Vantora at " + FIPAddress);
}

bool TAgent_iTunesQorPoster::IsReady() {
  FStatus_DriveOK = false;
  THttpClient Client;
  std::string Answer;
  // Readiness means a 200 answer; the body is ignored.
  FStatus_DriveOK = Client.Get(ItunesUrl("is_ready"), Answer).Ok200();
  return FStatus_DriveOK;
}

TDateTime TAgent_iTunesQorPoster::FetchDTS(const std::string& LibraryID, const std::string& RelName) {
  THttpClient Client;
  std::string Answer;
  const std::string Url = ItunesUrl("media_getdts") + "&itunespid=" + TUriCoder::Encode(LibraryID) +
                          "&relname=" + TUriCoder::Encode(RelName);
  const THttpResult Result = Client.Get(Url, Answer);
  NoteStall(Result, "the time stamp request did not complete");
  if (!Result.Ok200()) return 0;
  try {
    // Trimmed: a stamp followed by a line break still reads as that stamp.
    return TiTunesLibrary_DateTimeHelper::FromString(Trim(Answer));
  } catch (...) {
    return 0;
  }
}

bool TAgent_iTunesQorPoster::PostFile(const std::string& LibraryID, const std::string& FilePath,
                                      const std::string& RelName) {
  if (!FileExists(FilePath)) return false;
  // The stamp sent is in the form FetchDTS parses, so on a later run the comparison finds the two
  // equal and skips the file.
  const std::string LocalStamp = TiTunesLibrary_DateTimeHelper::ToString(FileStamp(FilePath));
  const std::string Url = ItunesUrl("media_store") + "&itunespid=" + TUriCoder::Encode(LibraryID) +
                          "&relname=" + TUriCoder::Encode(RelName) + "&dts=" + TUriCoder::Encode(LocalStamp);
  THttpClient Client;
  std::string Answer;
  // Streamed from disk with the file's length as the body's; the file is closed when the call returns.
  const THttpResult Result = Client.PostFile(Url, FilePath, Answer);
  // A failed upload sets FErrorMsg; a stall also ends the track loop in Execute.
  NoteFailure(Result, "The upload of " + RelName + " did not complete");
  NoteStall(Result, "the upload did not complete");
  return Result.Ok200();
}

bool TAgent_iTunesQorPoster::PostXML(const std::string& LibraryID) {
  // Produced as it is sent, with its length known first; a document that cannot be built is not
  // posted.
  TiTunesLibraryDocumentStream Body(*FData, "");
  if (!Body.Valid()) return false;
  THttpClient Client;
  std::string Answer;
  const THttpResult Result =
      Client.Post(ItunesUrl("xml_store") + "&itunespid=" + TUriCoder::Encode(LibraryID), Body, Answer);
  NoteFailure(Result, "The library document was not stored");
  return Result.Ok200();
}

// A 200 leaves FErrorMsg unchanged, and so does any other 2xx not flagged by
// SuccessStatusNotCounted. Each later failure overwrites the earlier text.
void TAgent_iTunesQorPoster::NoteFailure(const THttpResult& Result, std::string_view What) {
  if (Result.Ok200()) return;
  if (Result.SuccessStatusNotCounted()) {
    FErrorMsg = std::string(What) + ": " + Result.FailureText();
  } else if (!Result.Success2xx()) {
    FErrorMsg = Result.ReasonPhrase();
  }
}

void TAgent_iTunesQorPoster::NoteStall(const THttpResult& Result, std::string_view What) {
  // Only the first stall is kept, and Execute appends it to the warning for that file.
  if (Result.Stalled && FStallCause.empty()) FStallCause = std::string(What) + ": " + Result.Error;
}
