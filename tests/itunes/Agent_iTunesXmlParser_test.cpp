// The parser thread: its results as the owner reads them in the termination event, its pause
// after the reading, and a cancelled thread that ends unheard.

#include "itunes/Agent_iTunesXmlParser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/Thread.h"
#include "support/MainThreadPump.h"
#include "support/TempDir.h"

namespace {

// Fixture folder for the iTunes tests; the trailing slash lets each test append a bare file name
// such as "minimal.xml".
const std::string kData = std::string(QOR_TEST_DATA) + "/itunes/";

// What the termination handler saw, kept for the test to check after the pump returns. Tracks
// starts at -1 so a handler that never ran differs from an empty library. Copy is a deep copy
// because the parser is built to free itself after the event, which also takes its library.
struct TOutcome {
  bool Ended = false;
  bool OnMainThread = false;
  bool Success = false;
  std::string ErrorMsg;
  int64_t DataAge = 0;
  int Tracks = -1;
  std::unique_ptr<TDOC_iTunesLibrary> Copy;
  // Measured from before construction to the moment the handler runs, so it includes the reading
  // and the pause that follows it.
  std::chrono::steady_clock::duration Elapsed{};
};

// Starts a parser on Path and pumps the main thread until its termination event has run.
TOutcome RunParser(const std::string& Path) {
  TOutcome Out;
  const auto Start = std::chrono::steady_clock::now();
  // Created with new and never deleted here: FreeOnTerminate is expected to be set, so the thread
  // deletes itself after OnTerminate.
  auto* Parser = new TAgent_iTunesXmlParser(Path);
  EXPECT_TRUE(Parser->FreeOnTerminate());
  EXPECT_EQ(Parser->DataAge(), 0);
  EXPECT_FALSE(Parser->Success());
  // Out and Start are captured by reference; RunParser pumps until Ended is set before it returns,
  // so they are still alive when the handler writes to them.
  Parser->OnTerminate = [&](TObject* Sender) {
    auto* P = static_cast<TAgent_iTunesXmlParser*>(Sender);
    Out.Ended = true;
    Out.OnMainThread = MainThread::IsMainThread();
    Out.Success = P->Success();
    Out.ErrorMsg = P->ErrorMsg();
    Out.DataAge = P->DataAge();
    // Data() is read inside the handler, while the parser still exists; after the event the parser
    // and its library are gone.
    Out.Tracks = P->Data()->TrackCount();
    Out.Copy = std::make_unique<TDOC_iTunesLibrary>(P->Data());
    Out.Elapsed = std::chrono::steady_clock::now() - Start;
  };
  // The handler is set before Start so it is already in place however quickly the thread ends.
  Parser->Start();
  // The termination event runs on the main thread, so the queue has to be pumped for the handler
  // to run; 60000 is the limit PumpUntil is given.
  qortest::PumpUntil([&] { return Out.Ended; }, 60000);
  return Out;
}

TEST(Agent_iTunesXmlParser, ReadsTheLibraryTakesTheFileTimeAndPauses) {
  const qortest::TTempDir Dir("itunes_parser_");
  const std::string File = Dir.File("library.xml");
  // Works on a copy in a temporary folder so the fixture's own modification time stays untouched.
  ASSERT_TRUE(std::filesystem::copy_file(kData + "minimal.xml", File));
  // A modification time after 2038 needs more than 32 bits.
  const int64_t Age = 4102444800;  // 2100-01-01 00:00:00 UTC
  // For utimensat the first entry is the access time and the second the modification time; both
  // get Age, with no nanoseconds.
  const struct timespec Times[2] = {{Age, 0}, {Age, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, File.c_str(), Times, 0), 0);

  const TOutcome Out = RunParser(File);
  ASSERT_TRUE(Out.Ended);
  EXPECT_TRUE(Out.OnMainThread);
  EXPECT_TRUE(Out.Success);
  EXPECT_EQ(Out.ErrorMsg, "");
  // DataAge is expected to be the file's modification time in whole seconds, compared here at its
  // full 64-bit value.
  EXPECT_EQ(Out.DataAge, Age);
  EXPECT_EQ(Out.Tracks, 3);
  ASSERT_NE(Out.Copy, nullptr);
  EXPECT_EQ(Out.Copy->TrackCount(), 3);  // the copy outlives the thread and its library
  EXPECT_EQ(Out.Copy->GetTrack(2)->Name(), "Solo Piece");
  // The thread waits a second after the reading before it ends.
  EXPECT_GE(Out.Elapsed, std::chrono::milliseconds(TAgent_iTunesXmlParser::kPauseAfterReadingMs - 50));
}

// Each failing read should leave Success false and DataAge 0 and still wait out the pause. The
// no_tracks case fails with an empty message, so an empty ErrorMsg alone does not mean success.
TEST(Agent_iTunesXmlParser, ReportsTheReadersMessages) {
  const struct {
    std::string Path;
    std::string Msg;
  } Cases[] = {
      {kData + "missing.xml", "iTunes Music Library XML not found at (" + kData + "missing.xml)"},
      {kData + "malformed.xml", "Failed to read " + kData + "malformed.xml"},
      {kData + "no_tracks.xml", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Path);
    const TOutcome Out = RunParser(C.Path);
    ASSERT_TRUE(Out.Ended);
    EXPECT_FALSE(Out.Success);
    EXPECT_EQ(Out.ErrorMsg, C.Msg);
    EXPECT_EQ(Out.DataAge, 0);
    EXPECT_GE(Out.Elapsed, std::chrono::milliseconds(TAgent_iTunesXmlParser::kPauseAfterReadingMs - 50));
  }
}

// The loop stops once the text reaches 9u << 20 bytes (9437184), so Count ends up as the number of
// track entries written.
TEST(Agent_iTunesXmlParser, ReadsALargeLibraryWithItsWorkers) {
  // Large enough for the reader to split "Tracks" among worker threads of its own.
  std::string Text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>Music Folder</key>"
      "<string>file://localhost/Users/a/Music/</string>\n\t<key>Tracks</key>\n\t<dict>\n";
  int Count = 0;
  // The size is checked before each append, so Count always equals the number of entries actually
  // added.
  for (; Text.size() < (9u << 20); ++Count) {
    const std::string ID = std::to_string(1000 + Count);
    // Track IDs run from 1000 upward; each Location lies under the Music Folder, so the reader
    // should strip that prefix.
    Text += "\t\t<key>" + ID + "</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>" + ID +
            "</integer>\n\t\t\t<key>Persistent ID</key><string>AB" + ID +
            "</string>\n\t\t\t<key>Name</key><string>Song " + ID +
            "</string>\n\t\t\t<key>Kind</key><string>MPEG audio file</string>\n\t\t\t<key>Location</key>"
            "<string>file://localhost/Users/a/Music/Band/" +
            ID + ".mp3</string>\n\t\t</dict>\n";
  }
  // The single playlist refers only to track 1000, the first one written.
  Text +=
      "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n\t\t<dict><key>Name</key><string>All</string>"
      "<key>Playlist Items</key><array><dict><key>Track "
      "ID</key><integer>1000</integer></dict></array></dict>\n"
      "\t</array>\n</dict>\n</plist>\n";
  const qortest::TTempDir Dir("itunes_parser_");
  // Binary mode writes each "\n" exactly as built.
  std::ofstream(Dir.File("library.xml"), std::ios::binary) << Text;

  const TOutcome Out = RunParser(Dir.File("library.xml"));
  ASSERT_TRUE(Out.Ended);
  EXPECT_TRUE(Out.Success) << Out.ErrorMsg;
  EXPECT_EQ(Out.Tracks, Count);
  ASSERT_EQ(Out.Copy->PlaylistCount(), 1);
  EXPECT_EQ(Out.Copy->GetTrack(Count - 1)->RelativeLocation(),
            "Band/" + std::to_string(999 + Count) + ".mp3");
}

// Tells when the self-freeing thread is gone.
class TObservedParser : public TAgent_iTunesXmlParser {
 public:
  // Holds a reference to the caller's flag because the object deletes itself; the destructor is
  // the only sign that it is gone. The flag has to outlive the thread.
  TObservedParser(const std::string& Path, bool& Freed) : TAgent_iTunesXmlParser(Path), FFreed(Freed) {}
  ~TObservedParser() override { FFreed = true; }

 private:
  bool& FFreed;
};

TEST(Agent_iTunesXmlParser, ACancelledThreadEndsUnheardWithoutItsPauseAndFreesItself) {
  bool Heard = false, Freed = false;
  const auto Start = std::chrono::steady_clock::now();
  auto* Parser = new TObservedParser(kData + "minimal.xml", Freed);
  // The handler is cleared right after Start. The test expects it never to run, so the handler in
  // force when the thread ends is the cleared one.
  Parser->OnTerminate = [&](TObject*) { Heard = true; };
  Parser->Start();
  Parser->OnTerminate = nullptr;
  // Terminate asks the running thread to stop. The timing check below expects this to cut the
  // pause short.
  Parser->Terminate();
  // Pumps until the destructor has run, which shows the thread freed itself even though no handler
  // heard it end.
  EXPECT_TRUE(qortest::PumpUntil([&] { return Freed; }, 60000));
  EXPECT_FALSE(Heard);
  // Asked to terminate, it does not wait out the pause after the reading.
  EXPECT_LT(std::chrono::steady_clock::now() - Start,
            std::chrono::milliseconds(TAgent_iTunesXmlParser::kPauseAfterReadingMs));
}

}  // namespace
