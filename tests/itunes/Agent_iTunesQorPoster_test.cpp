// The library poster against the QOR server simulator: the requests it sends (from the simulator's
// request log), what it decides from the answers, and what it reports.

#include "itunes/Agent_iTunesQorPoster.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/MainThreadPump.h"
#include "support/RawHttpServer.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The persistent ID NewLibrary gives by default; it is sent as itunespid in every track and
// document request and names the simulator's media folder and library file.
const std::string kLibraryID = "4F1A2B3C4D5E6F70";
// The action name follows this prefix directly, which is what Actions() relies on when it cuts the
// name after "?action=".
const std::string kItunesPath = "/qor/api/1/manage/itunes/extended?action=";

// 2016-04-05 13:07:09 local time, the modification time of every test file.
std::time_t FileTime() {
  std::tm T{};
  T.tm_year = 2016 - 1900;
  // tm_mon counts from zero, so 3 is April, and tm_year counts from 1900.
  T.tm_mon = 3;
  T.tm_mday = 5;
  T.tm_hour = 13;
  T.tm_min = 7;
  T.tm_sec = 9;
  // -1 lets mktime work out whether daylight saving applies on that day, so the result stays
  // 13:07:09 local time in any time zone or season.
  T.tm_isdst = -1;
  return std::mktime(&T);
}
const std::string kFileStamp = "2016-04-05_13:07:09";
// The same stamp as it appears in the media_store query: form-encoded, with each colon as %3A.
const std::string kFileStampQuery = "2016-04-05_13%3A07%3A09";

// Reported stays false until the termination handler has run, and Post waits on it; the other
// fields are what the poster held at that moment.
struct TOutcome {
  bool Reported = false;
  bool DriveOK = false;
  bool Success = false;
  std::string ErrorMsg;
  TStringList Errors;
};

// Notes when the poster is freed, for the cancelled run that reports nothing.
class TTrackedPoster : public TAgent_iTunesQorPoster {
 public:
  // Freed must outlive the poster, since the destructor writes through it.
  TTrackedPoster(std::string Address, std::shared_ptr<const TDOC_iTunesLibrary> Library,
                 const TStringList* Extensions, bool* Freed)
      : TAgent_iTunesQorPoster(std::move(Address), std::move(Library), Extensions), FFreed(Freed) {}
  // The cancelled run gets no termination event, so this flag is the only sign that the poster was
  // released.
  ~TTrackedPoster() override { *FFreed = true; }

 private:
  bool* FFreed;
};

class PosterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here keeps the test body from running, so no simulator is started.
    if (std::string Why = TSimProcess::SkipReason(); !Why.empty()) GTEST_SKIP() << Why;
    // Each test its own address, so that no connection of an earlier simulator is met.
    static int NextHost = 2;
    FAddress = "127.0.0." + std::to_string(NextHost++);
  }
  // Stops the simulator before the FDir member and its folder are destroyed.
  void TearDown() override { FSim.reset(); }

  TSimProcess& StartSim(const std::vector<std::string>& Args = {}) {
    // A second call in one test replaces the pointer, which destroys the earlier simulator. EXPECT
    // instead of ASSERT lets the reference be returned even when the start fails.
    FSim = std::make_unique<TSimProcess>(FAddress, FDir / "sim");
    EXPECT_TRUE(FSim->Start(Args)) << "qor-sim did not start";
    return *FSim;
  }

  // The trailing slash lets a relative path be appended directly; the blank in the name matches
  // the %20 in the library's URL.
  std::string MusicFolder() const { return (FDir / "iTunes Media").string() + "/"; }

  // A library whose music folder is under the test folder (its URL with %20 for the blank).
  std::shared_ptr<TDOC_iTunesLibrary> NewLibrary(const std::string& PersistentID = kLibraryID) {
    auto Library = std::make_shared<TDOC_iTunesLibrary>();
    Library->SetPersistentID(PersistentID);
    // The library's location is a file URL whose folder name is percent-encoded; every track
    // location is built by appending to it.
    Library->SetOriginalMusicLocation("file://localhost" + FDir.Str() + "/iTunes%20Media/");
    return Library;
  }

  // Adds a track at Relative (percent-encoded, below the music folder), as the library reader does.
  TDOC_iTunesLibrary_Track* AddTrack(TDOC_iTunesLibrary& Library, const std::string& Relative,
                                     const std::string& Name = "Song") {
    auto Track = std::make_unique<TDOC_iTunesLibrary_Track>();
    // IDs and persistent IDs come from the count before the add, so the tracks get 100, 101... and
    // "ab0", "ab1"...
    Track->SetID(Library.TrackCount() + 100);
    Track->SetName(Name);
    Track->SetPersistentID("ab" + std::to_string(Library.TrackCount()));
    Track->SetOriginalLocation(Library.OriginalMusicLocation() + Relative);
    Track->SetRelativeLocation(TDOC_iTunesLibrary_Track::HostLocation_to_RelativeLocation(
        Track->HostLocation(), Library.HostMusicLocation()));
    // The raw pointer is taken before the move, since the unique_ptr is empty afterwards; the
    // library owns the track from then on.
    TDOC_iTunesLibrary_Track* Added = Track.get();
    Library.AddTrack(std::move(Track));
    return Added;
  }

  // Writes the media file at Relative (decoded) below the music folder, modified at FileTime().
  std::string AddFile(const std::string& Relative, const std::string& Bytes = "media bytes") {
    const fs::path Path = fs::path(MusicFolder()) / Relative;
    fs::create_directories(Path.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are flushed before
    // utimensat sets the times; a later flush would move the modification time again.
    std::ofstream(Path, std::ios::binary) << Bytes;
    // Access and modification times both get FileTime() with zero nanoseconds, so the file's stamp
    // is a whole second, like the server's stamps.
    const timespec Times[2] = {{FileTime(), 0}, {FileTime(), 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, Path.c_str(), Times, 0), 0);
    return Path.string();
  }

  // Runs a poster to its end on FAddress and returns what its termination event read.
  TOutcome Post(std::shared_ptr<const TDOC_iTunesLibrary> Library, const TStringList* Extensions = nullptr) {
    TOutcome Outcome;
    // Post never deletes the poster; the cancelled test shows the poster being freed without its
    // owner deleting it.
    auto* Poster = new TAgent_iTunesQorPoster(FAddress, std::move(Library), Extensions);
    Poster->OnTerminate = [&Outcome](TObject* Sender) {
      auto* P = static_cast<TAgent_iTunesQorPoster*>(Sender);
      // The handler copies everything at once and sets Reported, which ends the PumpUntil wait
      // below.
      Outcome = {true, P->StatusDriveOK(), P->Success(), P->ErrorMsg(), P->Errors()};
    };
    Poster->Start();
    // After 120 s this gives up and returns an Outcome with Reported false and default fields, so
    // the checks that follow fail as well.
    EXPECT_TRUE(qortest::PumpUntil([&] { return Outcome.Reported; }, 120000)) << "the poster did not end";
    return Outcome;
  }

  // The actions of the requests the simulator received, in order ("is_ready", "xml_store" ...).
  std::vector<std::string> Actions() const {
    std::vector<std::string> Result;
    // With no simulator, as in the NoServer case, there is no log and the list is empty.
    if (!FSim) return Result;
    for (const std::string& Line : FSim->RequestLines()) {
      const size_t At = Line.find("?action=");
      if (At == std::string::npos) continue;
      // 8 is the length of "?action=". If neither & nor a blank follows, End is npos and substr
      // takes the rest of the line. For example "...?action=media_getdts&itunespid=..." gives
      // "media_getdts".
      const size_t End = Line.find_first_of("& ", At);
      Result.push_back(Line.substr(At + 8, End - At - 8));
    }
    return Result;
  }
  size_t CountOf(const std::string& Action) const {
    // The simulator's log covers every run in the test, so the counts add up across repeated Post
    // calls.
    const auto All = Actions();
    return static_cast<size_t>(std::count(All.begin(), All.end(), Action));
  }

  // Declared first, so it is destroyed last, after the simulator that writes below it.
  const qortest::TTempDir FDir{"poster-test."};
  std::string FAddress;
  std::unique_ptr<TSimProcess> FSim;
};

using TActions = std::vector<std::string>;

TEST_F(PosterTest, SendsExactUrlsBodiesAndNoHeadersOfItsOwn) {
  TSimProcess& Sim = StartSim();
  auto Library = NewLibrary();
  // Track locations are percent-encoded; a literal + in a path stays a plus and is not read as a
  // blank.
  AddTrack(*Library, "Music/Band/01%20Caf%C3%A9.m4a");
  AddTrack(*Library, "Music/Rock+Roll%20Band/02.mp3");
  // 3 ASCII letters, 2 bytes for the é and " bytes" make 11 bytes, the Content-Length checked
  // below.
  const std::string Cafe = "caf\xC3\xA9 bytes";
  AddFile("Music/Band/01 Caf\xC3\xA9.m4a", Cafe);
  AddFile("Music/Rock+Roll Band/02.mp3", "x");

  // On the first run the server has no stamps, so both files are uploaded.
  const TOutcome Outcome = Post(Library);
  EXPECT_TRUE(Outcome.DriveOK);
  EXPECT_TRUE(Outcome.Success);
  EXPECT_EQ(Outcome.ErrorMsg, "");
  EXPECT_EQ(Outcome.Errors, TStringList{});

  const std::string Ids = "&itunespid=" + kLibraryID;
  const std::string Cafe1 = "&relname=Music%2FBand%2F01+Caf%C3%A9.m4a";
  const std::string Rock2 = "&relname=Music%2FRock%2BRoll+Band%2F02.mp3";
  // The relname values are the decoded relative paths, form-encoded: / becomes %2F, a blank
  // becomes +, + becomes %2B, and é becomes %C3%A9. Each track gets a stamp request and then its
  // upload, and the document comes last.
  const TActions Expected = {
      "GET " + kItunesPath + "is_ready HTTP/1.1",
      "GET " + kItunesPath + "media_getdts" + Ids + Cafe1 + " HTTP/1.1",
      "POST " + kItunesPath + "media_store" + Ids + Cafe1 + "&dts=" + kFileStampQuery + " HTTP/1.1",
      "GET " + kItunesPath + "media_getdts" + Ids + Rock2 + " HTTP/1.1",
      "POST " + kItunesPath + "media_store" + Ids + Rock2 + "&dts=" + kFileStampQuery + " HTTP/1.1",
      "POST " + kItunesPath + "xml_store" + Ids + " HTTP/1.1"};
  EXPECT_EQ(Sim.RequestLines(), Expected);

  // Only Host and Content-Length: no content type, no expectation, and the file's own length.
  const std::string Log = Sim.Log();
  EXPECT_EQ(Log.find("Content-Type:"), std::string::npos);
  EXPECT_EQ(Log.find("Expect:"), std::string::npos);
  // Requests go to port 9720, and Host carries the address with that port.
  EXPECT_NE(Log.find("Host: " + FAddress + ":9720\n"), std::string::npos);
  EXPECT_NE(Log.find("Content-Length: " + std::to_string(Cafe.size()) + "\n"), std::string::npos);

  // Uploads are stored below media/<library ID>/ under the decoded relative path.
  EXPECT_EQ(TSimProcess::ReadAll(Sim.DataPath() / "media" / kLibraryID / "Music/Band/01 Caf\xC3\xA9.m4a"),
            Cafe);
  // The stored document is byte for byte what the library saves to a string.
  EXPECT_EQ(TSimProcess::ReadAll(Sim.DataPath() / "libraries" / (kLibraryID + ".xml")),
            Library->SaveTo_String(""));

  // A second run finds the server's stamps equal to the files': stamp requests only.
  EXPECT_TRUE(Post(Library).Success);
  // Two stamp requests per run over two runs make 4. The media_store count stays at the first
  // run's 2, while the document is posted on both runs.
  EXPECT_EQ(CountOf("media_getdts"), 4u);
  EXPECT_EQ(CountOf("media_store"), 2u);
  EXPECT_EQ(CountOf("xml_store"), 2u);
}

// None passes a null library. NoPersistentID is a library with a blank persistent ID and one
// track. Empty is a library with the default ID and no tracks.
enum class TLibraryKind { None, NoPersistentID, Empty };

struct TEarlyCase {
  const char* Name;
  std::optional<std::vector<std::string>> SimArgs;  // none: no server at the address
  TLibraryKind Library;
  bool DriveOK;
  bool Success;
  std::string ErrorMsg;
  TActions Requests;
};

// The three readiness failures (a 204, a 503 and no listener) end with DriveOK false and no later
// requests. The two library faults pass is_ready and then stop, while an empty library still gets
// its document posted.
const TEarlyCase kEarlyCases[] = {
    {"EmptyLibrary",
     std::vector<std::string>{},
     TLibraryKind::Empty,
     true,
     true,
     "",
     {"is_ready", "xml_store"}},
    {"ReadyAs204",
     std::vector<std::string>{"--status", "is_ready=204"},
     TLibraryKind::Empty,
     false,
     false,
     "The Vantora is not ready for iTunes.",
     {"is_ready"}},
    {"NotReady503",
     std::vector<std::string>{"--not-ready"},
     TLibraryKind::Empty,
     false,
     false,
     "The Vantora is not ready for iTunes.",
     {"is_ready"}},
    {"NoServer", std::nullopt, TLibraryKind::Empty, false, false, "The Vantora is not ready for iTunes.", {}},
    {"NoLibrary",
     std::vector<std::string>{},
     TLibraryKind::None,
     true,
     false,
     "No library to process.",
     {"is_ready"}},
    {"NoPersistentID",
     std::vector<std::string>{},
     TLibraryKind::NoPersistentID,
     true,
     false,
     "iTunes is missing a Persistent ID",
     {"is_ready"}},
};

class PosterEarlyTest : public PosterTest, public ::testing::WithParamInterface<TEarlyCase> {};

TEST_P(PosterEarlyTest, StopsEarlyOrPostsTheDocument) {
  const TEarlyCase& C = GetParam();
  if (C.SimArgs) StartSim(*C.SimArgs);
  std::shared_ptr<TDOC_iTunesLibrary> Library;
  if (C.Library != TLibraryKind::None)
    Library = NewLibrary(C.Library == TLibraryKind::Empty ? kLibraryID : "");
  if (Library && C.Library == TLibraryKind::NoPersistentID) {
    AddTrack(*Library, "a.mp3");
    AddFile("a.mp3");
  }
  const TOutcome Outcome = Post(Library);
  EXPECT_EQ(Outcome.DriveOK, C.DriveOK);
  EXPECT_EQ(Outcome.Success, C.Success);
  EXPECT_EQ(Outcome.ErrorMsg, C.ErrorMsg);
  EXPECT_EQ(Outcome.Errors, TStringList{});
  // In the NoServer case FSim is null, so the expected list is empty.
  EXPECT_EQ(Actions(), C.Requests);
}

INSTANTIATE_TEST_SUITE_P(Cases, PosterEarlyTest, ::testing::ValuesIn(kEarlyCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct TStampCase {
  const char* Name;
  std::vector<std::string> SimArgs;
  bool Uploads;
};

// The file is modified at 2016-04-05 13:07:09.
const TStampCase kStampCases[] = {
    {"Equal", {"--stamp", "2016-04-05_13:07:09"}, false},
    {"ServerOlder", {"--stamp", "2016-04-05_13:07:08"}, true},
    {"ServerNewer", {"--stamp", "2016-04-05_13:07:10"}, false},
    {"NotFound404", {"--status", "media_getdts=404"}, true},
    {"Garbage", {"--stamp", "garbage"}, true},
    {"DateOnly", {"--stamp", "2016-04-05"}, true},
    {"EqualWithLineBreak", {"--stamp", "2016-04-05_13:07:09", "--stamp-newline"}, false},
};

class PosterStampTest : public PosterTest, public ::testing::WithParamInterface<TStampCase> {};

// An upload happens only when the server's stamp is older than the file's, or is missing or
// unreadable; a date without a time counts as unreadable. A trailing line break after an equal
// stamp still counts as equal.
TEST_P(PosterStampTest, UploadsOnlyFilesNewerThanTheServerStamp) {
  StartSim(GetParam().SimArgs);
  auto Library = NewLibrary();
  AddTrack(*Library, "Music/a.mp3");
  AddFile("Music/a.mp3");
  const TOutcome Outcome = Post(Library);
  EXPECT_TRUE(Outcome.Success);
  EXPECT_EQ(Outcome.Errors, TStringList{});
  const TActions Uploaded = {"is_ready", "media_getdts", "media_store", "xml_store"};
  const TActions Checked = {"is_ready", "media_getdts", "xml_store"};
  EXPECT_EQ(Actions(), GetParam().Uploads ? Uploaded : Checked);
}

INSTANTIATE_TEST_SUITE_P(Cases, PosterStampTest, ::testing::ValuesIn(kStampCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct TExtensionCase {
  const char* Name;
  TStringList Extensions;
  const char* FileName;
  bool OK;
};

// Matching ignores case, non-ASCII letters included, and looks only at the text after the last dot
// of the file name, not of a folder. An empty list accepts every file; an empty entry accepts
// names with no extension; entries holding line breaks are split into several.
const TExtensionCase kExtensionCases[] = {
    {"EmptyListAcceptsAll", {}, "/m/song.xyz", true},
    {"OtherCase", {".MP3"}, "/m/song.mp3", true},
    {"SecondEntry", {".m4a", ".mp3"}, "/m/Song.MP3", true},
    {"OtherExtension", {".mp3"}, "/m/song.m4a", false},
    {"NoExtension", {".mp3"}, "/m/song", false},
    {"DotOnlyInFolder", {".mp3"}, "/m/a.mp3/song", false},
    {"EmptyEntryAcceptsNoExtension", {".mp3", ""}, "/m/song", true},
    {"LastDotCounts", {".mp3"}, "/m/song.mp3.part", false},
    {"TrailingDot", {"."}, "/m/song.", true},
    {"EntriesSplitAtLineBreaks", {".m4a\r\n.mp3"}, "/m/song.mp3", true},
    {"NonAsciiOtherCase", {".\xC3\x89T\xC3\x89"}, "/m/song.\xC3\xA9t\xC3\xA9", true},  // .ÉTÉ, .été
    {"NonAsciiOtherLetter", {".\xC3\xA9t\xC3\xA9"}, "/m/song.ete", false},
};

class PosterExtensionTest : public ::testing::TestWithParam<TExtensionCase> {};

TEST_P(PosterExtensionTest, AcceptsListedExtensionsIgnoringCase) {
  const TExtensionCase& C = GetParam();
  // The poster is never started and has no library, so only the extension check is exercised and
  // the address is never contacted.
  auto Poster = std::make_unique<TAgent_iTunesQorPoster>("127.0.0.2", nullptr, &C.Extensions);
  EXPECT_EQ(Poster->IsExtensionOK(C.FileName), C.OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, PosterExtensionTest, ::testing::ValuesIn(kExtensionCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(PosterCopies, SharesTheLibrarySnapshotAndCopiesTheExtensions) {
  auto Library = std::make_shared<TDOC_iTunesLibrary>();
  Library->SetPersistentID(kLibraryID);
  // A raw pointer kept for comparison once the owner has let go of its shared pointer.
  const TDOC_iTunesLibrary* Snapshot = Library.get();
  auto Extensions = std::make_unique<TStringList>(TStringList{".mp3", ".a\n.b"});
  TAgent_iTunesQorPoster First("127.0.0.2", Library, Extensions.get());
  TAgent_iTunesQorPoster Second("127.0.0.3", Library, nullptr);
  // The owner lets go of its snapshot and its list: the posters keep theirs.
  Library.reset();
  Extensions.reset();
  ASSERT_EQ(First.Data().get(), Snapshot);
  EXPECT_EQ(Second.Data().get(), Snapshot);
  // First and Second each hold a reference, and the owner's was released, which makes 2.
  EXPECT_EQ(First.Data().use_count(), 2);
  EXPECT_EQ(First.Data()->PersistentID(), kLibraryID);
  // The entry ".a\n.b" was split at its line break when the list was copied.
  EXPECT_EQ(First.Extensions(), (TStringList{".mp3", ".a", ".b"}));
  EXPECT_EQ(Second.Extensions(), TStringList{});
  EXPECT_EQ(TAgent_iTunesQorPoster("127.0.0.4", nullptr, nullptr).Data(), nullptr);
  // %20 and the UTF-8 escapes are decoded; + stays a plus, and the malformed %zz and the cut-off
  // %4 are left as they are.
  EXPECT_EQ(TAgent_iTunesQorPoster::DecodeLocation("/a%20b+c/%C3%A9%zz%4"), "/a b+c/\xC3\xA9%zz%4");
}

TEST_F(PosterTest, SkipsRefusedAndMissingFilesWithWarnings) {
  StartSim();
  auto Library = NewLibrary();
  AddTrack(*Library, "Music/notes.txt");
  AddTrack(*Library, "Music/Gone%20Song.mp3");
  AddTrack(*Library, "Music/here.mp3");
  AddFile("Music/notes.txt");
  AddFile("Music/here.mp3");
  const TStringList Extensions = {".mp3"};
  const TOutcome Outcome = Post(Library, &Extensions);
  EXPECT_TRUE(Outcome.Success);
  // The refused file is named by its encoded location, the missing one by its decoded path in the
  // music folder. Neither makes a request, so only here.mp3 reaches the server.
  const TStringList Expected = {
      "Warning: File extension not supported (" + FDir.Str() + "/iTunes%20Media/Music/notes.txt)",
      "Warning: File not found (" + MusicFolder() + "Music/Gone Song.mp3)"};
  EXPECT_EQ(Outcome.Errors, Expected);
  EXPECT_EQ(Actions(), (TActions{"is_ready", "media_getdts", "media_store", "xml_store"}));
}

TEST_F(PosterTest, FailedUploadsWarnAndTheDocumentStillSucceeds) {
  StartSim({"--status", "media_store=500"});
  auto Library = NewLibrary();
  AddTrack(*Library, "Music/a%20b.mp3");
  AddTrack(*Library, "Music/c.mp3");
  const std::string File = AddFile("Music/a b.mp3");
  const std::string Second = AddFile("Music/c.mp3");
  const TOutcome Outcome = Post(Library);
  EXPECT_TRUE(Outcome.DriveOK);
  EXPECT_TRUE(Outcome.Success);
  // ErrorMsg holds the server's reason phrase from the failed uploads, even though the run as a
  // whole succeeds.
  EXPECT_EQ(Outcome.ErrorMsg, "Internal Server Error");
  EXPECT_EQ(Outcome.Errors,
            (TStringList{"Warning: Failed to post \"" + File + "\" to \"" + FAddress + "Music/a b.mp3\"",
                         "Warning: Failed to post \"" + Second + "\" to \"" + FAddress + "Music/c.mp3\""}));
  EXPECT_EQ(Actions(), (TActions{"is_ready", "media_getdts", "media_store", "media_getdts", "media_store",
                                 "xml_store"}));
}

struct TStallCase {
  const char* Name;
  std::vector<std::string> SimArgs;
  std::string Cause;     // how the first track's warning goes on, up to the HTTP client's own words
  std::string ErrorMsg;  // how ErrorMsg starts
  TActions Requests;
};

const TStallCase kStallCases[] = {
    {"Upload",
     {"--trickle", "media_store=2"},
     "the upload did not complete: ",
     "The upload of Music/0.mp3 did not complete: ",
     {"is_ready", "media_getdts", "media_store", "xml_store"}},
    {"TimeStamp",
     {"--stall", "media_getdts"},
     "the time stamp request did not complete: ",
     "",
     {"is_ready", "media_getdts", "xml_store"}},
};

class PosterStallTest : public PosterTest, public ::testing::WithParamInterface<TStallCase> {};

// With the HTTP client's own limits: a server that holds every request costs the post one stall.
TEST_P(PosterStallTest, ServerThatStallsIsGivenUpAtItsFirstStalledTrack) {
  // Forty tracks, yet the expected request lists end after the first track: the poster moves
  // straight to the document once one track has stalled, which keeps the run under the 150 s
  // bound.
  const TStallCase& C = GetParam();
  StartSim(C.SimArgs);
  auto Library = NewLibrary();
  std::string First;
  for (int i = 0; i < 40; ++i) {
    AddTrack(*Library, "Music/" + std::to_string(i) + ".mp3");
    const std::string File = AddFile("Music/" + std::to_string(i) + ".mp3");
    if (i == 0) First = File;
  }
  const auto Start = std::chrono::steady_clock::now();
  const TOutcome Outcome = Post(Library);
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(150));
  EXPECT_TRUE(Outcome.Success);
  // In the TimeStamp case the expected prefix is empty, so ErrorMsg is not constrained there.
  EXPECT_TRUE(Outcome.ErrorMsg.starts_with(C.ErrorMsg)) << Outcome.ErrorMsg;
  ASSERT_EQ(Outcome.Errors.size(), 1u);
  const std::string Warning =
      "Warning: Failed to post \"" + First + "\" to \"" + FAddress + "Music/0.mp3\": " + C.Cause;
  EXPECT_TRUE(Outcome.Errors[0].starts_with(Warning)) << Outcome.Errors[0];
  // The warning must go on past Cause with the HTTP client's own description of the failure.
  EXPECT_GT(Outcome.Errors[0].size(), Warning.size());
  EXPECT_EQ(Actions(), C.Requests);
}

INSTANTIATE_TEST_SUITE_P(Cases, PosterStallTest, ::testing::ValuesIn(kStallCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(PosterTest, FailedDocumentEndsWithoutSuccess) {
  StartSim({"--status", "xml_store=404"});
  auto Library = NewLibrary();
  const TOutcome Outcome = Post(Library);
  EXPECT_FALSE(Outcome.Success);
  EXPECT_EQ(Outcome.ErrorMsg, "Not Found");
  EXPECT_EQ(Outcome.Errors, TStringList{"Warning: Unable to post library XML to Vantora at " + FAddress});
}

struct TCutShortCase {
  const char* Name;
  bool UploadCut;    // media_store answers 200 with a body shorter than its length
  bool DocumentCut;  // xml_store does
  bool Success;
  std::string ErrorPrefix;
  bool UploadWarning;
};

const TCutShortCase kCutShortCases[] = {
    {"Upload", true, false, true, "The upload of Music/a b.mp3 did not complete: ", true},
    {"Document", false, true, false, "The library document was not stored: ", false},
};

class PosterCutShortTest : public PosterTest, public ::testing::WithParamInterface<TCutShortCase> {};

TEST_P(PosterCutShortTest, SuccessStatusOfAFailedTransferIsAFailureThatSaysWhat) {
  const TCutShortCase& C = GetParam();
  const std::string Whole = qortest::MakeAnswer("HTTP/1.1 200 OK", "");
  // The answer announces 100 body bytes, sends 5 and closes, so the status is 200 but the transfer
  // is incomplete.
  const std::string Cut = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort";
  qortest::TRawHttpServer Server(
      [&](const qortest::TRawRequest& R) {
        if (R.Target.find("action=media_getdts") != std::string::npos)
          return qortest::TRawReply{qortest::MakeAnswer("HTTP/1.1 404 Not Found", "")};
        if (R.Target.find("action=media_store") != std::string::npos)
          return qortest::TRawReply{C.UploadCut ? Cut : Whole};
        if (R.Target.find("action=xml_store") != std::string::npos)
          return qortest::TRawReply{C.DocumentCut ? Cut : Whole};
        return qortest::TRawReply{Whole};
      },
      false, FAddress.c_str(), 9720);
  auto Library = NewLibrary();
  AddTrack(*Library, "Music/a%20b.mp3");
  const std::string File = AddFile("Music/a b.mp3");
  const TOutcome Outcome = Post(Library);
  // is_ready, the 404 stamp request, one upload and the document make the 4 requests.
  EXPECT_EQ(Server.RequestCount(), 4u);
  EXPECT_EQ(Outcome.Success, C.Success);
  EXPECT_TRUE(Outcome.ErrorMsg.starts_with(C.ErrorPrefix)) << Outcome.ErrorMsg;
  EXPECT_GT(Outcome.ErrorMsg.size(), C.ErrorPrefix.size());
  TStringList Warnings;
  if (C.UploadWarning)
    Warnings.push_back("Warning: Failed to post \"" + File + "\" to \"" + FAddress + "Music/a b.mp3\"");
  // A failed document adds its own warning; in the Document case the upload itself completed, so
  // it has no upload warning.
  if (!C.Success) Warnings.push_back("Warning: Unable to post library XML to Vantora at " + FAddress);
  EXPECT_EQ(Outcome.Errors, Warnings);
}

INSTANTIATE_TEST_SUITE_P(Cases, PosterCutShortTest, ::testing::ValuesIn(kCutShortCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A server that answers 200 as soon as a request's head has arrived and closes: a body far larger
// than the socket buffers never reached it. Such an upload is not counted, whatever the status.
class PosterEarlyAnswerTest : public PosterTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PosterEarlyAnswerTest, AnswerBeforeTheWholeBodyIsAFailedUpload) {
  const bool DocumentEarly = GetParam();
  qortest::TRawHttpServer Server(
      [](const qortest::TRawRequest& R) {
        if (R.Target.find("action=media_getdts") != std::string::npos)
          return qortest::TRawReply{qortest::MakeAnswer("HTTP/1.1 404 Not Found", "")};
        return qortest::TRawReply{qortest::MakeAnswer("HTTP/1.1 200 OK", "")};
      },
      /*SkipBody=*/true, FAddress.c_str(), 9720);
  auto Library = NewLibrary();
  std::string File;
  if (DocumentEarly) {
    // No media file: the requests are the readiness and a 32 MB document.
    for (int i = 0; i < 32; ++i)
      AddTrack(*Library, "Music/gone" + std::to_string(i) + ".mp3", std::string(1u << 20, 'n'));
  } else {
    AddTrack(*Library, "Music/big.mp3");
    File = AddFile("Music/big.mp3");
    // truncate extends the file with zeros to 32 MiB, which is far more than the socket buffers
    // hold.
    ASSERT_EQ(truncate(File.c_str(), off_t{32} << 20), 0);
  }
  const TOutcome Outcome = Post(Library);
  // Either kind of run ends with at least one warning.
  ASSERT_FALSE(Outcome.Errors.empty());
  if (DocumentEarly) {
    EXPECT_FALSE(Outcome.Success);
    EXPECT_EQ(Outcome.Errors.back(), "Warning: Unable to post library XML to Vantora at " + FAddress);
    // A server that closes may reset the connection before its answer is read: then none came.
    if (!Outcome.ErrorMsg.empty()) {
      EXPECT_TRUE(Outcome.ErrorMsg.starts_with("The library document was not stored: ")) << Outcome.ErrorMsg;
    }
  } else {
    EXPECT_EQ(Outcome.Errors.front(),
              "Warning: Failed to post \"" + File + "\" to \"" + FAddress + "Music/big.mp3\"");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PosterEarlyAnswerTest, ::testing::Values(false, true),
                         [](const auto& Info) { return std::string(Info.param ? "Document" : "MediaFile"); });

TEST_F(PosterTest, DocumentThatCannotBeBuiltIsNotPosted) {
  StartSim();
  auto Library = NewLibrary();
  // The control character in the track name keeps the XML document from being built. The track is
  // still uploaded, and no xml_store follows.
  AddTrack(*Library, "Music/a.mp3", "Bad \x01 name");
  AddFile("Music/a.mp3");
  const TOutcome Outcome = Post(Library);
  EXPECT_TRUE(Outcome.DriveOK);
  EXPECT_FALSE(Outcome.Success);
  // No server answered a document request, so there is no message to report.
  EXPECT_EQ(Outcome.ErrorMsg, "");
  EXPECT_EQ(Outcome.Errors, TStringList{"Warning: Unable to post library XML to Vantora at " + FAddress});
  EXPECT_EQ(Actions(), (TActions{"is_ready", "media_getdts", "media_store"}));
}

TEST_F(PosterTest, CancelledDuringTracksStillPostsTheDocumentAndReportsNothing) {
  TSimProcess& Sim = StartSim({"--slow", "300"});
  auto Library = NewLibrary();
  for (int i = 0; i < 5; ++i) {
    AddTrack(*Library, "Music/" + std::to_string(i) + ".mp3");
    AddFile("Music/" + std::to_string(i) + ".mp3");
  }
  bool Freed = false;
  bool Reported = false;
  auto* Poster = new TTrackedPoster(FAddress, Library, nullptr, &Freed);
  Poster->OnTerminate = [&Reported](TObject*) { Reported = true; };
  Poster->Start();
  // Waits for the first stamp request, so that the cancel lands while tracks are still being
  // processed.
  ASSERT_TRUE(Sim.WaitForLog("action=media_getdts", 30000));
  // The owner's cancel: forget the handler, ask to terminate, let go.
  Poster->OnTerminate = nullptr;
  Poster->Terminate();
  // The owner keeps no pointer; the poster is released on its own, which sets Freed.
  Poster = nullptr;
  ASSERT_TRUE(qortest::PumpUntil([&] { return Freed; }, 60000));
  EXPECT_FALSE(Reported);
  EXPECT_GE(CountOf("media_getdts"), 1u);
  // Fewer than five stamp requests show the track loop stopped early, while the document was still
  // posted once and last.
  EXPECT_LT(CountOf("media_getdts"), 5u);
  EXPECT_EQ(CountOf("xml_store"), 1u);
  EXPECT_EQ(Actions().back(), "xml_store");
}

}  // namespace
