// The library document written as it is produced: the same bytes as the record's tree path (for
// every library file fixture, for random libraries full of awkward values, and for the failures),
// and the stream that an upload reads it from.

#include "itunes/iTunesLibraryDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/libgen/ItunesLibraryGenerator.h"
#include "platform/Exception.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using TLib = TDOC_iTunesLibrary;
using TTrack = TDOC_iTunesLibrary_Track;
using TPlaylist = TDOC_iTunesLibrary_Playlist;

// The tree path's bytes, as a poster that deep-copied the library would have posted them.
std::string TreeDocument(const TLib& Library, std::string_view DocumentName) {
  // The deep copy is serialised rather than the library itself, matching what a poster that copies
  // first would send.
  TLib Copy(&Library);
  return Copy.SaveTo_String(DocumentName);
}

// Every piece of the writer, in order.
std::string Pieces(const TLib& Library, std::string_view DocumentName, bool* Failed = nullptr) {
  // Next appends the next piece to Out and returns false once the document is done or writing has
  // failed. Failed is read only after that, when its value is final.
  TiTunesLibraryDocumentWriter Writer(Library, DocumentName);
  std::string Out;
  while (Writer.Next(Out)) {
  }
  if (Failed) *Failed = Writer.Failed();
  return Out;
}

// The stream read to its end in reads of ChunkSize bytes.
std::string ReadAll(TiTunesLibraryDocumentStream& S, int64_t ChunkSize) {
  std::string Out;
  std::vector<char> Buffer(static_cast<size_t>(ChunkSize));
  for (int64_t Got; (Got = S.Read(Buffer.data(), ChunkSize)) > 0;)
    Out.append(Buffer.data(), static_cast<size_t>(Got));
  return Out;
}

// The writer, the measure and the stream all give the tree path's bytes.
void ExpectSameAsTree(const TLib& Library, std::string_view DocumentName = "") {
  const std::string Tree = TreeDocument(Library, DocumentName);
  ASSERT_FALSE(Tree.empty());
  // Failed starts true, so the check below passes only if the writer reports false.
  bool Failed = true;
  EXPECT_EQ(Pieces(Library, DocumentName, &Failed), Tree);
  EXPECT_FALSE(Failed);
  EXPECT_EQ(TiTunesLibraryDocumentWriter::Measure(Library, DocumentName), static_cast<int64_t>(Tree.size()));
  TiTunesLibraryDocumentStream Stream(Library, DocumentName);
  ASSERT_TRUE(Stream.Valid());
  EXPECT_EQ(Stream.Size(), static_cast<int64_t>(Tree.size()));
  // The odd chunk size of 7 makes reads cross piece boundaries inside the stream. The position
  // must end at Size, with no byte left over.
  EXPECT_EQ(ReadAll(Stream, 7), Tree);
  EXPECT_EQ(Stream.Position(), Stream.Size());
}

TEST(iTunesLibraryDocument, EveryFixtureWritesTheTreeBytes) {
  int Read = 0;
  for (const auto& Entry : fs::directory_iterator(std::string(QOR_TEST_DATA) + "/itunes")) {
    if (Entry.path().extension() != ".xml") continue;
    SCOPED_TRACE(Entry.path().filename().string());
    TLib Library;
    std::string Error;
    // Every .xml fixture is used, including ones that fail to read, so partly read libraries are
    // compared too.
    TLib::ReadFromPListXML(Entry.path().string(), &Library, Error);  // failed reads keep what they took
    ExpectSameAsTree(Library);
    // Also tried with a document name that has blanks around it, to cover the root name's handling
    // in both paths.
    ExpectSameAsTree(Library, " itunes_doc ");
    ++Read;
  }
  // At least 20 fixtures must be found, so a wrong data folder cannot pass by finding nothing.
  EXPECT_GE(Read, 20);
}

TEST(iTunesLibraryDocument, GeneratedLibrariesWriteTheTreeBytes) {
  qortest::TTempDir Dir;
  for (const uint64_t Seed : {1, 2, 3}) {
    SCOPED_TRACE(Seed);
    TLibraryGenOptions Gen;
    Gen.Tracks = 1500;
    Gen.Seed = Seed;
    Gen.Out = Dir.File("library.xml");
    // GenerateItunesLibrary returning 0 is taken as success; the same file path is overwritten for
    // each seed.
    ASSERT_EQ(GenerateItunesLibrary(Gen), 0);
    TLib Library;
    std::string Error;
    ASSERT_TRUE(TLib::ReadFromPListXML(Gen.Out, &Library, Error)) << Error;
    ExpectSameAsTree(Library);
  }
}

// Values that exercise every escape and the trimming: markup, quotes, tabs, each line break, blanks
// around values, non-ASCII (NFC and NFD), empty values.
const std::vector<std::string> kAwkward = {
    "",
    "plain",
    "  blanks around\t",
    "a&b<c>d",
    "say \"hi\" 'x'",
    "tab\there",
    "line\nbreak",
    "cr\rlf\r\nend",
    "\r\n",
    "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5",
    "Cafe\xCC\x81",
    "100% #1 +x",
    "]]> &amp; <!-- -->",
};

// Returns one awkward value, and about one time in three joins a second one to it.
std::string Pick(std::mt19937& Rng) {
  std::string S = kAwkward[Rng() % kAwkward.size()];
  if (Rng() % 3 == 0) S += kAwkward[Rng() % kAwkward.size()];
  return S;
}

// IDs, track numbers and bit rates come from casting raw 32-bit draws, so they can be negative.
// Every fifth track gets a DateModified of 0, sample rates are zero or negative, and sizes are
// shifted by up to 31 bits into 64.
std::unique_ptr<TLib> RandomLibrary(unsigned Seed, int Tracks, int Playlists) {
  std::mt19937 Rng(Seed);
  auto Library = std::make_unique<TLib>();
  Library->SetApplicationVersion(Pick(Rng));
  Library->SetOriginalMusicLocation("file://localhost/Users/" + Pick(Rng) + "/Music/");
  Library->SetPersistentID(Pick(Rng));
  std::uniform_real_distribution<double> Date(-800000.0, 80000.0);
  for (int i = 0; i < Tracks; ++i) {
    auto T = std::make_unique<TTrack>();
    T->SetID(static_cast<int32_t>(Rng()));
    T->SetPersistentID(Pick(Rng));
    T->SetName(Pick(Rng));
    T->SetArtist(Pick(Rng));
    T->SetAlbum(Pick(Rng));
    T->SetGenre(Pick(Rng));
    T->SetSortArtist(Pick(Rng));
    T->SetTrackNumber(static_cast<int32_t>(Rng()));
    T->SetYear(static_cast<int32_t>(Rng() % 3000));
    T->SetDateAdded(Date(Rng));
    T->SetDateModified(i % 5 == 0 ? 0 : Date(Rng));
    T->SetSizeInBytes(static_cast<int64_t>(Rng()) << (Rng() % 32));
    T->SetBitRate(static_cast<int32_t>(Rng()));
    T->SetSampleRate(-static_cast<int32_t>(Rng() % 100000));
    T->SetTimeInSeconds(static_cast<int32_t>(Rng()));
    T->SetOriginalLocation("file://localhost/" + Pick(Rng));
    T->SetRelativeLocation(Pick(Rng));
    Library->AddTrack(std::move(T));
  }
  for (int i = 0; i < Playlists; ++i) {
    auto P = std::make_unique<TPlaylist>();
    P->SetID(static_cast<int32_t>(Rng()));
    P->SetPersistentID(Pick(Rng));
    P->SetName(Pick(Rng));
    const int Entries = static_cast<int>(Rng() % 6);
    for (int e = 0; e < Entries; ++e) P->TrackPersistentIDs().push_back(Pick(Rng));
    Library->AddPlaylist(std::move(P));
  }
  return Library;
}

TEST(iTunesLibraryDocument, RandomLibrariesWriteTheTreeBytes) {
  for (unsigned Seed = 1; Seed <= 40; ++Seed) {
    SCOPED_TRACE(Seed);
    // Track counts cycle through multiples of 9 from 0 to 54 and playlist counts from 0 to 3, so
    // some seeds produce an empty library.
    const auto Library = RandomLibrary(Seed, static_cast<int>(Seed % 7) * 9, static_cast<int>(Seed % 4));
    ExpectSameAsTree(*Library);
  }
}

TEST(iTunesLibraryDocument, WritesWhatACopyWritesWhateverTheLayoutSettings) {
  auto Library = RandomLibrary(7, 5, 2);
  // Layout settings on the library must not make the streaming writer differ from the copied tree
  // path.
  Library->SetLineBreak(TXmlLineBreak::lbCRLF);
  Library->SetIndentType(TXmlIndentType::itIndent);
  ExpectSameAsTree(*Library);
  Library->SetWriteBOM(false);
  ExpectSameAsTree(*Library);
  // With the BOM turned off, the writer's output starts directly with the declaration, so this
  // setting reaches the output.
  EXPECT_EQ(Pieces(*Library, "").substr(0, 5), "<?xml");
}

// Spoil damages a freshly generated library in one place; DocumentName is passed as the root name
// to every path.
struct TFailureCase {
  const char* Name;
  void (*Spoil)(TLib&);
  std::string_view DocumentName;
};

// The cases index tracks 0 to 2 and playlist 0, which RandomLibrary(3, 4, 1) provides with its
// four tracks and one playlist.
const TFailureCase kFailures[] = {
    {"ControlInTrackName", [](TLib& L) { L.GetTrack(1)->SetName("Bad \x01 name"); }, ""},
    {"NulInArtist", [](TLib& L) { L.GetTrack(0)->SetArtist(std::string("a\0b", 3)); }, ""},
    {"NotUtf8InLocation", [](TLib& L) { L.GetTrack(2)->SetRelativeLocation("x\xFFy"); }, ""},
    {"NoncharacterInAttribute", [](TLib& L) { L.SetApplicationVersion("1\xEF\xBF\xBF"); }, ""},
    {"ControlInPlaylistEntry",
     [](TLib& L) {
       L.GetPlaylist(0)->TrackPersistentIDs().push_back(
           "A\x02"
           "B");
     },
     ""},
    {"RootNameNotAName", [](TLib&) {}, "1root"},
    {"OtherCodePage", [](TLib& L) { L.SetWriteCodePage(1252); }, ""},
};

// For each case the tree path must give an empty string, the writer must report failure, Measure
// must return -1, and the stream must be invalid, with size 0 and reads returning 0.
TEST(iTunesLibraryDocument, FailsWhereTheTreePathFails) {
  for (const TFailureCase& C : kFailures) {
    SCOPED_TRACE(C.Name);
    auto Library = RandomLibrary(3, 4, 1);
    C.Spoil(*Library);
    EXPECT_EQ(TreeDocument(*Library, C.DocumentName), "");
    bool Failed = false;
    const std::string Written = Pieces(*Library, C.DocumentName, &Failed);
    EXPECT_TRUE(Failed);
    EXPECT_EQ(TiTunesLibraryDocumentWriter::Measure(*Library, C.DocumentName), -1);
    TiTunesLibraryDocumentStream Stream(*Library, C.DocumentName);
    EXPECT_FALSE(Stream.Valid());
    EXPECT_EQ(Stream.Size(), 0);
    char Byte;
    EXPECT_EQ(Stream.Read(&Byte, 1), 0);
    // Nothing of the failing piece is left behind.
    EXPECT_LT(Written.size(), TreeDocument(*RandomLibrary(3, 4, 1), "").size());
  }
  // Blanks that trimming removes are no fault.
  auto Library = RandomLibrary(3, 4, 1);
  // The control characters sit at both ends, so trimming removes them and the name writes without
  // failing.
  Library->GetTrack(0)->SetName("\x01 name \x02");
  ExpectSameAsTree(*Library);
}

TEST(iTunesLibraryDocument, StreamRewindsAndRefusesWrites) {
  const auto Library = RandomLibrary(11, 30, 3);
  const std::string Tree = TreeDocument(*Library, "");
  TiTunesLibraryDocumentStream Stream(*Library, "");
  ASSERT_EQ(Stream.Size(), static_cast<int64_t>(Tree.size()));
  // One large read and then 4096-byte reads after a rewind must both give the whole document.
  EXPECT_EQ(ReadAll(Stream, 1 << 20), Tree);
  Stream.SetPosition(0);
  EXPECT_EQ(Stream.Position(), 0);
  EXPECT_EQ(ReadAll(Stream, 4096), Tree);
  // Setting the position to where it already is, or back to 0, is accepted. Any other position,
  // writing and resizing raise EStreamError.
  Stream.SetPosition(Stream.Size());  // where it stands
  EXPECT_THROW(Stream.SetPosition(10), EStreamError);
  EXPECT_THROW(Stream.WriteString("x"), EStreamError);
  EXPECT_THROW(Stream.SetSize(0), EStreamError);
  // Copied out through the generic stream copy, as an upload reads it.
  TMemoryStream Copy;
  Stream.SetPosition(0);
  // The copy is asked for exactly Size bytes and must report that it copied all of them.
  EXPECT_EQ(Copy.CopyFrom(Stream, Stream.Size()), Stream.Size());
  EXPECT_EQ(Copy.Bytes(), Tree);
}

}  // namespace
