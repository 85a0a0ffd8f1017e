// The library file reader against a whole-tree walk of the same files (pugixml, loaded as the XML
// library loads them), on the fixtures, on generated libraries and on randomly shaped documents;
// the edge cases of the fixtures; hostile and broken files.

#include "itunes/iTunesPListReader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "bench/libgen/ItunesLibraryGenerator.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Strings.h"
#include "support/SpecialFiles.h"
#include "support/TempDir.h"

namespace itl {

using TLib = TDOC_iTunesLibrary;
using TReader = TiTunesPListReader;

// Fixture directory under the build's test data root; the trailing slash lets each fixture name be
// appended directly.
const std::string kData = std::string(QOR_TEST_DATA) + "/itunes/";

// ---- The whole-tree walk ------------------------------------------------------------------------

namespace oracle {

// Concatenates the text and CDATA of every descendant in document order, iteratively rather than
// recursively, so deep nesting cannot exhaust the stack. Text inside nested elements is included,
// so `<key>Na<x/>me</key>` reads as "Name" and `<string>a<b> </b>c</string>` as "a c". Only pcdata
// and cdata nodes add text.
std::string Text(pugi::xml_node N) {
  std::string R;
  for (pugi::xml_node C = N.first_child(); C;) {
    if (C.type() == pugi::node_pcdata || C.type() == pugi::node_cdata) R += C.value();
    // Descending before moving to a sibling makes this a pre-order walk, which keeps nested text
    // in its document position.
    if (C.first_child()) {
      C = C.first_child();
      continue;
    }
    while (C != N && !C.next_sibling()) C = C.parent();
    // The climb ran out of siblings all the way back to N, so the whole subtree has been visited.
    if (C == N) break;
    C = C.next_sibling();
  }
  return R;
}

// A null pugi node has type node_null, so this is also false past the end of a sibling list.
// Callers rely on that after stepping with next_sibling.
bool Is(pugi::xml_node N, const char* Name) {
  return N.type() == pugi::node_element && std::strcmp(N.name(), Name) == 0;
}

// One known key, the element name its value must have, and what to do with that value.
struct TTest {
  const char* Key;
  const char* Type;
  std::function<void(pugi::xml_node)> Take;
};

// The dictionary walk: at each step the tests in order, each on the node under the cursor.
void Walk(pugi::xml_node Dict, const std::vector<TTest>& Tests) {
  // Key text is compared untrimmed, so "Name " matches nothing. After a match the cursor sits on
  // the value node, and the step at the bottom moves past it. If the value is the wrong type it is
  // skipped, not re-examined as a key. If the value node is itself a key, a later test in the list
  // can still match it in the same step, but an earlier one cannot. A repeated key calls Take
  // again, so the later value is the one that remains.
  pugi::xml_node Cur = Dict.first_child();
  while (Cur) {
    for (const TTest& T : Tests) {
      // If the key is the last child, the next line sets Cur to null. Is() is then false for every
      // remaining test, and next_sibling of a null node ends the loop.
      if (Is(Cur, "key") && Text(Cur) == T.Key) {
        Cur = Cur.next_sibling();
        if (Is(Cur, T.Type)) T.Take(Cur);
      }
    }
    Cur = Cur.next_sibling();
  }
}

// Reference reader. Its return value and message are what every real reader must reproduce. The
// checks run in a fixed order: existence, parse, root name, first child, Tracks. The first one
// that fails decides the message.
bool Read(const std::string& Path, TLib* Lib, std::string& Msg) {
  Msg.clear();
  if (!FileExists(Path)) {
    Msg = "iTunes Music Library XML not found at (" + Path + ")";
    return false;
  }
  pugi::xml_document Doc;
  // The encoding is forced to UTF-8 instead of being detected. A document with no root element
  // counts as a load failure too.
  if (!Doc.load_file(Path.c_str(), pugi::parse_default, pugi::encoding_utf8) || !Doc.document_element()) {
    Msg = "Failed to read " + Path;
    return false;
  }
  const pugi::xml_node Root = Doc.document_element();
  if (std::strcmp(Root.name(), "plist") != 0) {
    Msg = "This doesn't look like a PList. (Missing \"plist\" root)";
    return false;
  }
  // The first child node, not the first element. Since default parsing keeps non-blank text, any
  // such text before the dict fails this check.
  const pugi::xml_node Top = Root.first_child();
  if (!Is(Top, "dict")) {
    Msg = "This doesn't look like a PList. (Missing \"dict\" element)";
    return false;
  }
  // Only remembered during the top-level walk. Tracks are read after the whole top dictionary has
  // been walked, so a Music Folder written after Tracks is already set when track locations are
  // computed.
  pugi::xml_node Tracks, Playlists;
  // Strings are trimmed. Dates are handed to ReadDate untrimmed.
  const auto Str = [](pugi::xml_node N) { return Trim(Text(N)); };
  Walk(Top, {{"Application Version", "string", [&](pugi::xml_node N) { Lib->SetApplicationVersion(Str(N)); }},
             {"Music Folder", "string", [&](pugi::xml_node N) { Lib->SetOriginalMusicLocation(Str(N)); }},
             {"Library Persistent ID", "string", [&](pugi::xml_node N) { Lib->SetPersistentID(Str(N)); }},
             {"Tracks", "dict", [&](pugi::xml_node N) { Tracks = N; }},
             {"Playlists", "array", [&](pugi::xml_node N) { Playlists = N; }}});
  // A missing Tracks dictionary, or a Tracks key followed by something other than a dict, fails
  // with an empty message. The header fields set by the walk above stay in the library.
  if (!Tracks) return false;

  // Walks key/value pairs by hand. Nodes that are not keys are skipped, and a key's number is kept
  // as a fallback track ID.
  for (pugi::xml_node Cur = Tracks.first_child(); Cur; Cur = Cur.next_sibling()) {
    if (!Is(Cur, "key")) continue;
    // ReadInteger does its own trimming, so " 77 " gives 77, while "abc" and "" give 0.
    const int32_t KeyID = TReader::ReadInteger(Text(Cur));
    Cur = Cur.next_sibling();
    // A key not followed by a dict loses its entry. Because the loop's next_sibling then steps
    // past that node too, a key directly followed by another key also loses the second key. A
    // trailing key with nothing after it ends the loop.
    if (!Is(Cur, "dict")) {
      if (!Cur) break;
      continue;
    }
    // The track stays owned here until AddTrack takes it. If it is not added, it is freed at the
    // end of the iteration. The raw pointer P is what the lambdas below write through.
    auto T = std::make_unique<TDOC_iTunesLibrary_Track>();
    TDOC_iTunesLibrary_Track* P = T.get();
    const auto Int = [](pugi::xml_node N) { return TReader::ReadInteger(Text(N)); };
    Walk(Cur, {{"Track ID", "integer", [&](pugi::xml_node N) { P->SetID(Int(N)); }},
               {"Persistent ID", "string", [&](pugi::xml_node N) { P->SetPersistentID(Str(N)); }},
               {"Name", "string", [&](pugi::xml_node N) { P->SetName(Str(N)); }},
               {"Artist", "string", [&](pugi::xml_node N) { P->SetArtist(Str(N)); }},
               {"Album", "string", [&](pugi::xml_node N) { P->SetAlbum(Str(N)); }},
               {"Genre", "string", [&](pugi::xml_node N) { P->SetGenre(Str(N)); }},
               {"Sort Artist", "string", [&](pugi::xml_node N) { P->SetSortArtist(Str(N)); }},
               {"Track Number", "integer", [&](pugi::xml_node N) { P->SetTrackNumber(Int(N)); }},
               {"Year", "integer", [&](pugi::xml_node N) { P->SetYear(Int(N)); }},
               {"Date Added", "date", [&](pugi::xml_node N) { P->SetDateAdded(TReader::ReadDate(Text(N))); }},
               {"Date Modified", "date",
                [&](pugi::xml_node N) { P->SetDateModified(TReader::ReadDate(Text(N))); }},
               {"Size", "integer", [&](pugi::xml_node N) { P->SetSizeInBytes(TReader::ReadInt64(Text(N))); }},
               {"Bit Rate", "integer", [&](pugi::xml_node N) { P->SetBitRate(Int(N)); }},
               {"Sample Rate", "integer", [&](pugi::xml_node N) { P->SetSampleRate(Int(N)); }},
               {"Total Time", "integer", [&](pugi::xml_node N) { P->SetTimeInSeconds(Int(N)); }},
               {"Location", "string", [&](pugi::xml_node N) {
                  // The relative location is computed right after the original one is stored, from
                  // the track's HostLocation and the library's HostMusicLocation. That is why the
                  // Music Folder must already have been read.
                  P->SetOriginalLocation(Str(N));
                  P->SetRelativeLocation(TDOC_iTunesLibrary_Track::HostLocation_to_RelativeLocation(
                      P->HostLocation(), Lib->HostMusicLocation()));
                }}});
    // A Track ID of 0, or none at all, falls back to the key's number. In ids_and_items.xml that
    // is how track 1240 gets its ID.
    if (P->ID() == 0) P->SetID(KeyID);
    // Tracks the library does not consider valid are never added. Playlist items that point to
    // them then resolve to nothing.
    if (P->IsValid()) Lib->AddTrack(std::move(T));
  }

  if (Playlists) {
    // Only dict children count as playlists. Any other element between them, such as a stray
    // string, is skipped.
    for (pugi::xml_node D : Playlists.children("dict")) {
      auto PL = std::make_unique<TDOC_iTunesLibrary_Playlist>();
      // Stays null when there is no Playlist Items array. The children range of a null node is
      // empty, so such a playlist gets no tracks and is dropped.
      pugi::xml_node Items;
      Walk(D,
           {{"Playlist ID", "integer", [&](pugi::xml_node N) { PL->SetID(TReader::ReadInteger(Text(N))); }},
            {"Playlist Persistent ID", "string", [&](pugi::xml_node N) { PL->SetPersistentID(Str(N)); }},
            {"Name", "string", [&](pugi::xml_node N) { PL->SetName(Str(N)); }},
            {"Playlist Items", "array", [&](pugi::xml_node N) { Items = N; }}});
      // Items are resolved through the library's kept tracks, and the stored ID is the track's own
      // persistent ID, not the item's text. Items that point to unknown or dropped tracks add
      // nothing.
      const auto Append = [&](const TDOC_iTunesLibrary_Track* T) {
        if (T && !T->PersistentID().empty()) PL->TrackPersistentIDs().push_back(T->PersistentID());
      };
      // Each resolved key appends on its own, so an item with both a Track ID and a Track
      // Persistent ID that both resolve appends twice. A repeated key in one item appends again.
      for (pugi::xml_node Item : Items.children("dict"))
        Walk(Item,
             {{"Track ID", "integer",
               [&](pugi::xml_node N) { Append(Lib->FindTrack(TReader::ReadInteger(Text(N)))); }},
              {"Track Persistent ID", "string", [&](pugi::xml_node N) { Append(Lib->FindTrack(Str(N))); }}});
      // A playlist none of whose items resolved is left out entirely.
      if (!PL->TrackPersistentIDs().empty()) Lib->AddPlaylist(std::move(PL));
    }
  }
  // Success does not require that any track or playlist was kept.
  return true;
}

}  // namespace oracle

// ---- Helpers ------------------------------------------------------------------------------------

void ExpectSameLibrary(const TLib& A, const TLib& B, const std::string& What) {
  // Field-by-field comparison in index order, so both libraries must also hold tracks and
  // playlists in the same order. ASSERT_EQ on the counts returns only from this helper, not from
  // the calling test.
  SCOPED_TRACE(What);
  EXPECT_EQ(A.ApplicationVersion(), B.ApplicationVersion());
  EXPECT_EQ(A.OriginalMusicLocation(), B.OriginalMusicLocation());
  EXPECT_EQ(A.HostMusicLocation(), B.HostMusicLocation());
  EXPECT_EQ(A.PersistentID(), B.PersistentID());
  ASSERT_EQ(A.TrackCount(), B.TrackCount());
  for (int I = 0; I < A.TrackCount(); ++I) {
    const auto& X = *A.GetTrack(I);
    const auto& Y = *B.GetTrack(I);
    SCOPED_TRACE("track " + std::to_string(I) + " id " + std::to_string(X.ID()));
    EXPECT_EQ(X.ID(), Y.ID());
    EXPECT_EQ(X.PersistentID(), Y.PersistentID());
    EXPECT_EQ(X.Name(), Y.Name());
    EXPECT_EQ(X.Artist(), Y.Artist());
    EXPECT_EQ(X.Album(), Y.Album());
    EXPECT_EQ(X.Genre(), Y.Genre());
    EXPECT_EQ(X.SortArtist(), Y.SortArtist());
    EXPECT_EQ(X.TrackNumber(), Y.TrackNumber());
    EXPECT_EQ(X.Year(), Y.Year());
    EXPECT_EQ(X.DateAdded(), Y.DateAdded());
    EXPECT_EQ(X.DateModified(), Y.DateModified());
    EXPECT_EQ(X.SizeInBytes(), Y.SizeInBytes());
    EXPECT_EQ(X.BitRate(), Y.BitRate());
    EXPECT_EQ(X.SampleRate(), Y.SampleRate());
    EXPECT_EQ(X.TimeInSeconds(), Y.TimeInSeconds());
    EXPECT_EQ(X.OriginalLocation(), Y.OriginalLocation());
    EXPECT_EQ(X.HostLocation(), Y.HostLocation());
    EXPECT_EQ(X.RelativeLocation(), Y.RelativeLocation());
    // HasFailure covers the whole test. Once anything has failed, the loop stops after the current
    // track instead of reporting every later track again.
    if (::testing::Test::HasFailure()) return;
  }
  ASSERT_EQ(A.PlaylistCount(), B.PlaylistCount());
  for (int I = 0; I < A.PlaylistCount(); ++I) {
    const auto& X = *A.GetPlaylist(I);
    const auto& Y = *B.GetPlaylist(I);
    SCOPED_TRACE("playlist " + std::to_string(I));
    EXPECT_EQ(X.ID(), Y.ID());
    EXPECT_EQ(X.PersistentID(), Y.PersistentID());
    EXPECT_EQ(X.Name(), Y.Name());
    EXPECT_EQ(X.TrackPersistentIDs(), Y.TrackPersistentIDs());
  }
}

std::string ReadText(const std::string& Path) {
  // Binary mode keeps CR LF pairs and any NUL bytes exactly. A file that cannot be opened yields
  // an empty string.
  std::ifstream In(Path, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

void WriteText(const std::string& Path, const std::string& Text) {
  // Truncates, so reusing one temporary file name across cases leaves no tail from a longer
  // earlier case.
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out << Text;
}

// Every way of reading Path gives the whole-tree walk's result.
void ExpectAllReadersAgree(const std::string& Path, const std::string& What) {
  // The oracle's library is compared even when reading fails. For no_tracks.xml the oracle has
  // already set the header fields before returning false, so each reader must leave exactly those
  // fields set as well.
  SCOPED_TRACE(What);
  TLib Expected;
  std::string ExpectedMsg;
  const bool ExpectedOk = oracle::Read(Path, &Expected, ExpectedMsg);

  struct TWay {
    const char* Name;
    std::function<bool(TLib&, std::string&)> Read;
  };
  // Builds a ReadFile-based way. Threads and Chunk are copied into the lambda because this factory
  // returns before the lambda runs. Path is taken by reference from the enclosing function, which
  // outlives every call.
  const auto WithOptions = [&](int Threads, int64_t Chunk) {
    return [&, Threads, Chunk](TLib& L, std::string& M) {
      TReader::TOptions O;
      O.Threads = Threads;
      // A zero minimum size, so even the small fixtures are read with the given thread count and
      // part size.
      O.ParallelMinBytes = 0;
      O.ChunkBytes = Chunk;
      const TReader::TResult R = TReader::ReadFile(Path, L, O);
      // Translates the result into the oracle's wording so messages can be compared too. Any other
      // result maps to an empty message, matching the oracle's silent false when Tracks is
      // missing.
      M = R == TReader::TResult::LoadFailed ? "Failed to read " + Path
          : R == TReader::TResult::NotPList ? "This doesn't look like a PList. (Missing \"plist\" root)"
          : R == TReader::TResult::NoDict   ? "This doesn't look like a PList. (Missing \"dict\" element)"
                                            : "";
      return R == TReader::TResult::Ok;
    };
  };
  // Covers the path-based and in-memory entry points, one thread with 1 MiB parts, and two
  // parallel settings. With parts of 600 bytes or even 1 byte, nearly every boundary falls inside
  // an entry.
  const TWay Ways[] = {
      {"ReadFromPListXML", [&](TLib& L, std::string& M) { return TLib::ReadFromPListXML(Path, &L, M); }},
      {"memory",
       [&](TLib& L, std::string& M) { return TLib::ReadFromPListXML_Memory(ReadText(Path), Path, &L, M); }},
      {"sequential", WithOptions(1, 1 << 20)},
      {"parallel, small parts", WithOptions(4, 600)},
      {"parallel, tiny parts", WithOptions(3, 1)},
  };
  for (const TWay& Way : Ways) {
    SCOPED_TRACE(Way.Name);
    TLib Got;
    std::string Msg = "not set";
    // Msg starts as "not set", so a way that forgets to assign its message fails the next check.
    EXPECT_EQ(Way.Read(Got, Msg), ExpectedOk);
    EXPECT_EQ(Msg, ExpectedMsg);
    ExpectSameLibrary(Expected, Got, Way.Name);
  }
}

const char* const kFixtures[] = {"bad_date.xml",
                                 "big_size.xml",
                                 "crlf.xml",
                                 "empty.xml",
                                 "empty_tracks.xml",
                                 "entities.xml",
                                 "file_triple_slash.xml",
                                 "folders_smart.xml",
                                 "ids_and_items.xml",
                                 "key_then_other_type.xml",
                                 "malformed.xml",
                                 "minimal.xml",
                                 "music_folder_after_tracks.xml",
                                 "nfd_names.xml",
                                 "no_playlist_items.xml",
                                 "no_tracks.xml",
                                 "not_plist.xml",
                                 "playlists_before_tracks.xml",
                                 "plist_array.xml",
                                 "remote_url_tracks.xml",
                                 "repeated_keys.xml",
                                 "tracks_not_dict.xml",
                                 "tracks_trailing_key.xml",
                                 "windows_locations.xml"};

// EXPECT rather than ASSERT, so a failed read still returns a library and the caller's own checks
// report what is missing.
std::unique_ptr<TLib> ReadFixture(const std::string& Name) {
  auto L = std::make_unique<TLib>();
  std::string Msg;
  EXPECT_TRUE(TLib::ReadFromPListXML(kData + Name, L.get(), Msg)) << Name << ": " << Msg;
  return L;
}

// No bounds check; callers assert the playlist count first.
std::vector<std::string> Pids(const TLib& L, int Playlist) {
  return L.GetPlaylist(Playlist)->TrackPersistentIDs();
}

// ---- The fixtures ---------------------------------------------------------------------------------

TEST(iTunesPListReader, EveryFixtureReadsAsTheWholeTreeWalk) {
  // Every fixture, including the ones that fail to load, goes through all five ways of reading.
  for (const char* Name : kFixtures) ExpectAllReadersAgree(kData + Name, Name);
}

TEST(iTunesPListReader, FixtureOutcomesAndMessages) {
  struct TCase {
    const char* File;
    bool Ok;
    const char* Msg;  // "@" stands for "Failed to read " + the path
  };
  const TCase Cases[] = {
      {"minimal.xml", true, ""},
      {"empty_tracks.xml", true, ""},
      {"malformed.xml", false, "@"},
      {"empty.xml", false, "@"},
      {"not_plist.xml", false, "This doesn't look like a PList. (Missing \"plist\" root)"},
      {"plist_array.xml", false, "This doesn't look like a PList. (Missing \"dict\" element)"},
      {"no_tracks.xml", false, ""},
      {"tracks_not_dict.xml", false, ""},
      {"no_such_file.xml", false,
       "iTunes Music Library XML not found at (" QOR_TEST_DATA "/itunes/no_such_file.xml)"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.File);
    TLib L;
    std::string Msg = "before";
    EXPECT_EQ(TLib::ReadFromPListXML(kData + C.File, &L, Msg), C.Ok);
    // The "@" placeholder is expanded here with the full path, because that message depends on
    // where the test data lives.
    EXPECT_EQ(Msg, std::string(C.Msg) == "@" ? "Failed to read " + kData + C.File : std::string(C.Msg));
  }
  std::string Msg;
  // A null library is rejected with its own message, before the file is even opened.
  EXPECT_FALSE(TLib::ReadFromPListXML(kData + "minimal.xml", nullptr, Msg));
  EXPECT_EQ(Msg, "iTunesLibrary must be assigned before call.");
}

TEST(iTunesPListReader, MinimalLibrary) {
  const auto LPtr = ReadFixture("minimal.xml");
  const TLib& L = *LPtr;
  EXPECT_EQ(L.ApplicationVersion(), "12.3.2.35");
  EXPECT_EQ(L.HostMusicLocation(), "/Users/ann/Music/iTunes/iTunes%20Media/");
  EXPECT_EQ(L.PersistentID(), "0A1B2C3D4E5F6071");
  ASSERT_EQ(L.TrackCount(), 3);
  const auto& T = *L.GetTrack(0);
  EXPECT_EQ(T.ID(), 101);
  EXPECT_EQ(T.PersistentID(), "5C2B6AD1E25A7F4E");
  EXPECT_EQ(T.Name(), "First Song");
  EXPECT_EQ(T.SortArtist(), "Example Band");
  EXPECT_EQ(T.TimeInSeconds(), 215000);  // the file's milliseconds, unchanged
  EXPECT_EQ(T.DateModified(), EncodeDateTime(2015, 3, 21, 18, 22, 3, 0));  // no time-zone shift
  EXPECT_EQ(T.HostLocation(),
            "/Users/ann/Music/iTunes/iTunes%20Media/Music/The%20Example%20Band/Example%20Album/"
            "01%20First%20Song.m4a");
  // The relative location is the host location with the HostMusicLocation prefix
  // "/Users/ann/Music/iTunes/iTunes%20Media/" removed; percent escapes are kept as written.
  EXPECT_EQ(T.RelativeLocation(), "Music/The%20Example%20Band/Example%20Album/01%20First%20Song.m4a");
  ASSERT_EQ(L.PlaylistCount(), 2);
  EXPECT_EQ(L.GetPlaylist(1)->Name(), "Favourites");
  // Items keep their file order. They are stored as persistent IDs, not track IDs.
  EXPECT_EQ(Pids(L, 1), (std::vector<std::string>{"7D3E1F2A9B8C6D54", "5C2B6AD1E25A7F4E"}));
}

TEST(iTunesPListReader, CrlfFileReadsAsItsLfTwin) {
  // The same library written with CR LF line ends must read field for field like its LF original,
  // locations and names included.
  ExpectSameLibrary(*ReadFixture("minimal.xml"), *ReadFixture("crlf.xml"), "crlf");
}

TEST(iTunesPListReader, LocationsOfEveryShape) {
  struct TCase {
    const char* File;
    int32_t ID;
    const char* Relative;
  };
  // Each case names one track by ID and its expected relative location. Some tracks sit outside
  // the music folder; those keep a path from the root of their location, such as
  // "Volumes/Backup/...". The remote URL is kept whole.
  const TCase Cases[] = {
      {"windows_locations.xml", 201, "Music/Caf%C3%A9%20Lumi%C3%A8re/%C3%89t%C3%A9/01%20Lumi%C3%A8re.mp3"},
      {"windows_locations.xml", 203, "D/Music/Live%20Set/02%20Encore.mp3"},
      {"windows_locations.xml", 205, "NAS/Media/Music/Share%20Band/03%20On%20the%20Share.mp3"},
      {"windows_locations.xml", 207,
       "c/Users/ann/Music/iTunes/iTunes%20Media/Music/Lower/04%20Lower%20Drive.mp3"},
      {"file_triple_slash.xml", 301, "Music/Slash%20Band/Slashes/01%20Triple%20One.m4a"},
      {"file_triple_slash.xml", 305, "Volumes/Backup/Old%20Music/Backup%20Copy.mp3"},
      {"remote_url_tracks.xml", 407, "http://radio.example.net:8000/stream.mp3?type=.mp3&sid=2"},
      {"nfd_names.xml", 501, "Music/Zoe%CC%81/Re%CC%82ve/01%20Cafe%CC%81.m4a"},
      {"music_folder_after_tracks.xml", 1301, "Music/Order/Keys/01%20Order%20One.mp3"},
      {"playlists_before_tracks.xml", 1303, "Music/Order/Keys/02%20Order%20Two.mp3"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.File) + " " + std::to_string(C.ID));
    const auto LPtr = ReadFixture(C.File);
    const TLib& L = *LPtr;
    const auto* T = L.FindTrack(C.ID);
    ASSERT_NE(T, nullptr);
    EXPECT_EQ(T->RelativeLocation(), C.Relative);
  }
  // A drive-letter music folder keeps a leading slash before the drive.
  EXPECT_EQ(ReadFixture("windows_locations.xml")->HostMusicLocation(),
            "/C:/Users/ann/Music/iTunes/iTunes%20Media/");
  EXPECT_EQ(ReadFixture("file_triple_slash.xml")->HostMusicLocation(),
            "/Users/ann/Music/Music/Media.localized/");
}

TEST(iTunesPListReader, TracksWithoutLocationAndTheirItemsAreDropped) {
  const auto LPtr = ReadFixture("remote_url_tracks.xml");
  const TLib& L = *LPtr;
  std::vector<int32_t> IDs;
  // Tracks() is iterated in stored order, so this also checks that the surviving tracks keep their
  // file order.
  for (const auto& T : L.Tracks()) IDs.push_back(T->ID());
  EXPECT_EQ(IDs, (std::vector<int32_t>{401, 407}));
  ASSERT_EQ(L.PlaylistCount(), 2);  // "Cloud Only" refers to dropped tracks only
  EXPECT_EQ(L.GetPlaylist(1)->Name(), "Mixed");
  // Only items resolving to the kept tracks 401 and 407 remain in "Mixed".
  EXPECT_EQ(Pids(L, 1), (std::vector<std::string>{"D000000000000191", "D000000000000197"}));
}

TEST(iTunesPListReader, IdsItemsAndPadding) {
  const auto LPtr = ReadFixture("ids_and_items.xml");
  const TLib& L = *LPtr;
  ASSERT_EQ(L.TrackCount(), 2);
  EXPECT_EQ(L.GetTrack(0)->ID(), 1234);  // from its key; the one under "abc" is dropped
  EXPECT_EQ(L.GetTrack(0)->Name(), "Padded Name");
  EXPECT_EQ(L.GetTrack(0)->PersistentID(), "0A1B2C3D4E5F6789");
  EXPECT_EQ(L.GetTrack(1)->ID(), 1240);             // Track ID 0 counts as none
  EXPECT_EQ(L.PersistentID(), "0a1b2c3d4e5f60ff");  // the library's keeps its letter case
  EXPECT_EQ(L.GetPlaylist(0)->PersistentID(), "c9000000000008fc");
  ASSERT_EQ(L.PlaylistCount(), 2);  // "Only Missing" is dropped
  // Duplicates are not collapsed. Each item, and each resolving key within an item, appends in
  // order.
  EXPECT_EQ(Pids(L, 1), (std::vector<std::string>{"0A1B2C3D4E5F6789", "C900000000000003", "C900000000000003",
                                                  "0A1B2C3D4E5F6789"}));
}

TEST(iTunesPListReader, KnownKeysFollowedByOtherTypes) {
  const auto LPtr = ReadFixture("key_then_other_type.xml");
  const TLib& L = *LPtr;
  EXPECT_EQ(L.FindTrack(1701), nullptr);  // Name as <integer>
  EXPECT_EQ(L.FindTrack(1709), nullptr);  // Location as <true/>
  const auto* T3 = L.FindTrack(1703);
  ASSERT_NE(T3, nullptr);
  // Size, Date Added and Year written with other element types are ignored, so the defaults of 0
  // remain.
  EXPECT_EQ(T3->SizeInBytes(), 0);
  EXPECT_EQ(T3->DateAdded(), 0);
  EXPECT_EQ(T3->Year(), 0);
  const auto* T5 = L.FindTrack(1705);
  ASSERT_NE(T5, nullptr);
  // An Album or Artist that is not a string leaves the field empty, but the track itself is kept.
  EXPECT_EQ(T5->Album(), "");
  EXPECT_EQ(T5->Artist(), "");
  const auto* T7 = L.FindTrack(1707);
  ASSERT_NE(T7, nullptr);
  EXPECT_EQ(T7->Album(), "Found Album");
  EXPECT_EQ(T7->Artist(), "");
}

TEST(iTunesPListReader, RepeatedKeysAndTrailingKeys) {
  const auto RPtr = ReadFixture("repeated_keys.xml");
  const TLib& R = *RPtr;
  EXPECT_EQ(R.ApplicationVersion(), "12.3.2.35");
  ASSERT_EQ(R.TrackCount(), 2);
  EXPECT_EQ(R.GetTrack(0)->ID(), 1502);
  // The later of the repeated keys wins, for the name and also for the location the relative path
  // is built from.
  EXPECT_EQ(R.GetTrack(0)->Name(), "New Name");
  EXPECT_EQ(R.GetTrack(0)->SizeInBytes(), 1234);
  EXPECT_EQ(R.GetTrack(0)->RelativeLocation(), "Music/Repeat/Keys/01%20New%20Name.mp3");

  const auto TPtr = ReadFixture("tracks_trailing_key.xml");
  const TLib& T = *TPtr;
  ASSERT_EQ(T.TrackCount(), 2);
  // The trailing key with no dict after it adds no track, so the second track is the last complete
  // entry.
  EXPECT_EQ(T.GetTrack(1)->ID(), 1103);
  EXPECT_EQ(T.GetTrack(1)->Genre(), "");
}

TEST(iTunesPListReader, SizesAboveTwoGibibytesAreKept) {
  const auto LPtr = ReadFixture("big_size.xml");
  const TLib& L = *LPtr;
  ASSERT_EQ(L.TrackCount(), 3);
  EXPECT_EQ(L.GetTrack(0)->SizeInBytes(), 5000000000);
  // The values around 2^31 show sizes go through ReadInt64, not the 32-bit integer conversion.
  EXPECT_EQ(L.GetTrack(1)->SizeInBytes(), 2147483647);
  EXPECT_EQ(L.GetTrack(2)->SizeInBytes(), 2147483648);
}

TEST(iTunesPListReader, AnImpossibleDateReadsAsZeroAndTheReadingGoesOn) {
  const auto LPtr = ReadFixture("bad_date.xml");
  const TLib& L = *LPtr;
  ASSERT_EQ(L.TrackCount(), 2);
  EXPECT_EQ(L.GetTrack(1)->ID(), 2103);
  // A bad date zeroes only its own field; the next date of the same track still reads.
  EXPECT_EQ(L.GetTrack(1)->DateAdded(), 0);
  EXPECT_EQ(L.GetTrack(1)->DateModified(), EncodeDateTime(2015, 3, 21, 18, 22, 3, 0));
  EXPECT_EQ(L.PlaylistCount(), 1);
}

TEST(iTunesPListReader, ReferencesCdataAndDecomposedNames) {
  const auto EPtr = ReadFixture("entities.xml");
  const TLib& E = *EPtr;
  ASSERT_EQ(E.TrackCount(), 4);
  // Entity and character references are decoded. CDATA text is taken literally, so markup
  // characters survive as plain text.
  EXPECT_EQ(E.GetTrack(0)->Name(), "Simon & Friends Medley");
  EXPECT_EQ(E.GetTrack(0)->Album(), "<Untitled>");
  EXPECT_EQ(E.GetTrack(1)->Artist(), "Bj\xC3\xB6rk-ish");
  EXPECT_EQ(E.GetTrack(2)->Name(), "\xF0\x9F\x8E\xB8 Guitar \"Solo\" 'Take 2'");
  EXPECT_EQ(E.GetTrack(3)->Name(), "A & B <C>");
  EXPECT_EQ(E.GetTrack(0)->RelativeLocation(),
            "Music/Salt%20&%20Pepper/Untitled/01%20Simon%20&%20Friends%20Medley.mp3");
  EXPECT_EQ(E.GetPlaylist(1)->Name(), "Rock & Roll <3");

  const auto NPtr = ReadFixture("nfd_names.xml");
  const TLib& N = *NPtr;
  // No Unicode normalisation is applied; the combining accent bytes stay separate.
  EXPECT_EQ(N.GetTrack(0)->Name(), "Cafe\xCC\x81");  // kept decomposed, byte for byte
  EXPECT_EQ(N.GetPlaylist(1)->Name(),
            "E\xCC\x81"
            "te\xCC\x81 a\xCC\x80 Zu\xCC\x88"
            "rich");
}

TEST(iTunesPListReader, PlaylistsWithoutItemsFoldersAndSmartPlaylists) {
  const auto NPtr = ReadFixture("no_playlist_items.xml");
  const TLib& N = *NPtr;
  // The playlist without items is dropped, leaving two.
  ASSERT_EQ(N.PlaylistCount(), 2);
  EXPECT_EQ(N.GetPlaylist(1)->Name(), "Has Items");
  const auto FPtr = ReadFixture("folders_smart.xml");
  const TLib& F = *FPtr;
  std::vector<std::string> Names;
  for (const auto& P : F.Playlists()) Names.push_back(P->Name());
  // Folder and smart playlists need no special treatment. They are kept whenever their items
  // resolve, in file order.
  EXPECT_EQ(Names, (std::vector<std::string>{"Library", "Music", "90\xE2\x80\x99s Music", "Mixes",
                                             "Road Trip", "Old Mixes", "1970s", "Ninety One Genius"}));
  const auto EmptyPtr = ReadFixture("empty_tracks.xml");
  const TLib& Empty = *EmptyPtr;
  EXPECT_EQ(Empty.TrackCount(), 0);
  EXPECT_EQ(Empty.PlaylistCount(), 0);
}

TEST(iTunesPListReader, ReadingAppendsAndFailuresLeaveTheLibraryAsItWas) {
  auto LPtr = ReadFixture("minimal.xml");
  TLib& L = *LPtr;
  std::string Msg;
  // A second read of the same file appends rather than replaces: 3 tracks and 2 playlists become 6
  // and 4.
  ASSERT_TRUE(TLib::ReadFromPListXML(kData + "minimal.xml", &L, Msg));
  EXPECT_EQ(L.TrackCount(), 6);
  EXPECT_EQ(L.PlaylistCount(), 4);

  const auto BeforePtr = ReadFixture("windows_locations.xml");
  const TLib& Before = *BeforePtr;
  // These fail while loading, before anything is taken from the file. The library read earlier
  // must come out unchanged.
  for (const char* Bad : {"malformed.xml", "not_plist.xml", "plist_array.xml", "empty.xml"}) {
    SCOPED_TRACE(Bad);
    auto LibPtr = ReadFixture("windows_locations.xml");
    TLib& Lib = *LibPtr;
    EXPECT_FALSE(TLib::ReadFromPListXML(kData + Bad, &Lib, Msg));
    ExpectSameLibrary(Before, Lib, Bad);
  }

  // A reading that fails late, after its header, tracks and playlists were read, leaves nothing
  // behind either, read in one pass or in parallel parts.
  const qortest::TTempDir Dir("itunes_reader_");
  const std::string Text = ReadText(kData + "ids_and_items.xml");
  const std::string File = Dir.File("late.xml");
  // The valid file is cut just before its closing tag and an unclosed element is appended, so the
  // document turns out broken only at its very end.
  WriteText(File, Text.substr(0, Text.rfind("</plist>")) + "<junk>");
  for (int Threads : {1, 3}) {
    SCOPED_TRACE(Threads);
    auto LibPtr = ReadFixture("windows_locations.xml");
    TReader::TOptions O;
    O.Threads = Threads;
    O.ParallelMinBytes = 0;
    // 200-byte parts make the three-thread read split the file into many parts before the failure
    // is found.
    O.ChunkBytes = 200;
    EXPECT_EQ(TReader::ReadFile(File, *LibPtr, O), TReader::TResult::LoadFailed);
    ExpectSameLibrary(Before, *LibPtr, "late failure");
  }
}

// ---- Values -------------------------------------------------------------------------------------

TEST(iTunesPListReader, ValueConversions) {
  // 2147483648 is one past the 32-bit maximum and gives 0 instead of wrapping. The minimum is
  // written as an expression because 2147483648 is not an int literal. Signs and surrounding white
  // space are accepted; decimals, hex notation and trailing letters give 0.
  const struct {
    const char* Text;
    int32_t Value;
  } Integers[] = {{"42", 42},
                  {" 42\n", 42},
                  {"+42", 42},
                  {"-7", -7},
                  {"2147483647", 2147483647},
                  {"2147483648", 0},
                  {"-2147483648", -2147483647 - 1},
                  {"4.2", 0},
                  {"$2A", 0},
                  {"", 0},
                  {"12a", 0}};
  for (const auto& C : Integers) EXPECT_EQ(TReader::ReadInteger(C.Text), C.Value) << C.Text;
  EXPECT_EQ(TReader::ReadInt64("5000000000"), 5000000000);

  const struct {
    const char* Text;
    TDateTime Value;
  } Dates[] = {{"2015-03-21T18:22:03Z", EncodeDateTime(2015, 3, 21, 18, 22, 3, 0)},
               {"2015-03-21", EncodeDate(2015, 3, 21)},
               {"2016-02-29T23:59:59Z", EncodeDateTime(2016, 2, 29, 23, 59, 59, 0)},
               {"1850-06-01T06:00:00Z", EncodeDateTime(1850, 6, 1, 6, 0, 0, 0)},
               {"2016-02-30T10:00:00Z", 0},
               {"2016-01-01T24:00:00Z", 0},
               {"", 0},
               {" 2015-03-21T18:22:03Z", 0},  // not trimmed
               {"garbage", 0}};
  for (const auto& C : Dates) EXPECT_EQ(TReader::ReadDate(C.Text), C.Value) << C.Text;
}

// ---- Generated libraries --------------------------------------------------------------------------

TEST(iTunesPListReader, GeneratedLibrariesReadAsTheWholeTreeWalk) {
  // The generator seeds differ, so each run reads three different 2000-track libraries.
  const qortest::TTempDir Dir("itunes_reader_");
  for (int Seed : {1, 2, 3}) {
    const std::string File = Dir.File("gen" + std::to_string(Seed) + ".xml");
    TLibraryGenOptions Gen;
    Gen.Tracks = 2000;
    Gen.Seed = static_cast<uint64_t>(Seed);
    Gen.Out = File;
    ASSERT_EQ(GenerateItunesLibrary(Gen), 0);
    ExpectAllReadersAgree(File, "seed " + std::to_string(Seed));

    // The parallel reading really splits such a file, and needs no second try.
    TLib L;
    TReader::TStats Stats;
    TReader::TOptions O;
    O.Threads = 4;
    O.ParallelMinBytes = 0;
    // With 64 KiB parts a 2000-track file splits into more than ten parts. GuessHit and no
    // FellBack mean the first split was used as it was.
    O.ChunkBytes = 64 << 10;
    O.Stats = &Stats;
    EXPECT_EQ(TReader::ReadFile(File, L, O), TReader::TResult::Ok);
    EXPECT_GT(Stats.Parts, 10);
    EXPECT_TRUE(Stats.GuessHit);
    EXPECT_FALSE(Stats.FellBack);
    // Only a lower bound on kept tracks, not all 2000.
    EXPECT_GT(L.TrackCount(), 1500);
  }
}

// ---- Randomly shaped documents ---------------------------------------------------------------------

// Well-formed property lists of awkward shapes: known keys in any order, repeated, followed by the
// wrong type or by nothing, text and CDATA between entries, comments, references to white space,
// nested values, ids that repeat, persistent ids in any letter case, bad dates, CR LF.
class TShapes {
 public:
  // The seed is scrambled into the starting state, so seeds 1, 2, 3 give unrelated streams. The
  // same seed always yields the same document.
  explicit TShapes(uint64_t Seed) : FState(Seed * 2654435761u + 1) {}

  std::string Document() {
    std::string D = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Nl() +
                    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">" +
                    Nl() + "<plist version=\"1.0\">" + Nl() + "<dict>" + Nl();
    std::vector<std::string> Entries;
    // The header entries are always present. Every entry goes through Entry(), so any of them may
    // come out mistyped, missing its value or nested.
    Entries.push_back(Entry("Application Version", "string", "12." + std::to_string(Below(9))));
    Entries.push_back(Entry("Music Folder", "string",
                            Pick({"file://localhost/Users/a/Music/", "file:///Users/a/Music/",
                                  " file://localhost/C:/Music/ ", ""})));
    Entries.push_back(Entry("Library Persistent ID", "string", Pid()));
    Entries.push_back("<key>Tracks</key>" + Ws() + TracksDict());
    if (Chance(85)) Entries.push_back("<key>Playlists</key>" + Ws() + PlaylistsArray());
    // A second Tracks dictionary or Music Folder tests that the later one wins, as it does in the
    // oracle's walk.
    if (Chance(10)) Entries.push_back("<key>Tracks</key>" + Ws() + TracksDict());
    if (Chance(10)) Entries.push_back(Entry("Music Folder", "string", "file://localhost/Users/b/"));
    // Only one document in five is shuffled, so most keep the usual order with Tracks before
    // Playlists.
    Shuffle(Entries, 20);
    for (const std::string& E : Entries) D += E + Between();
    // A trailing Tracks key with no value after it; the walk matches it but finds nothing to take.
    if (Chance(10)) D += "<key>Tracks</key>";
    return D + Nl() + "</dict>" + Nl() + "</plist>" + Nl();
  }

 private:
  // One SplitMix64 step: the state advances by a fixed odd constant and the result is mixed, so
  // each call changes FState exactly once.
  uint64_t Next() {
    uint64_t Z = (FState += 0x9E3779B97F4A7C15ull);
    Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
    Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
    return Z ^ (Z >> 31);
  }
  // N must be positive. The modulo bias is negligible for the small bounds used here.
  int Below(int N) { return static_cast<int>(Next() % static_cast<uint64_t>(N)); }
  bool Chance(int Percent) { return Below(100) < Percent; }
  std::string Pick(std::initializer_list<const char*> Options) {
    // The list must not be empty, since Below(0) would divide by zero.
    return *(Options.begin() + Below(static_cast<int>(Options.size())));
  }
  template <typename T>
  void Shuffle(std::vector<T>& V, int Percent) {
    if (!Chance(Percent)) return;
    // Fisher–Yates shuffle, applied to only Percent percent of the calls.
    for (size_t I = V.size(); I > 1; --I)
      std::swap(V[I - 1], V[static_cast<size_t>(Below(static_cast<int>(I)))]);
  }
  std::string Nl() { return FCrLf ? "\r\n" : "\n"; }
  // Seventy percent of the time a line break and two tabs, otherwise nothing, so entries are often
  // packed together.
  std::string Ws() { return Chance(70) ? Nl() + "\t\t" : ""; }
  // What may stand between two entries.
  std::string Between() {
    // Six of the forty cases put text, CDATA, a comment, a processing instruction or a character
    // reference between entries. These are nodes the walks must step over. The rest are white
    // space.
    switch (Below(40)) {
      case 0:
        return "stray text";
      case 1:
        return "<![CDATA[ ]]>";
      case 2:
        return "<!-- a comment -->";
      case 3:
        return "&#32;";
      case 4:
        return "<?pi data?>";
      case 5:
        return " &#9; ";
      default:
        return Ws();
    }
  }
  std::string Escaped(const std::string& S) {
    std::string R;
    for (char C : S) R += C == '&' ? "&amp;" : C == '<' ? "&lt;" : C == '>' ? "&gt;" : std::string(1, C);
    return R;
  }
  // A value's text, written in one of several equivalent or near-equivalent forms.
  std::string TextForm(const std::string& S) {
    // Half is moved forward past UTF-8 continuation bytes, so the split never cuts a character.
    // For "é" (bytes C3 A9, size 2), Half starts at 1 on A9 and moves to 2.
    size_t Half = S.size() / 2;
    while (Half < S.size() && (static_cast<unsigned char>(S[Half]) & 0xC0) == 0x80) ++Half;
    switch (Below(12)) {
      case 0:
        // CDATA carries the raw text unescaped, which works because no generated value contains
        // "]]>".
        return "<![CDATA[" + S + "]]>";
      case 1:
        // Padding changes nothing for trimmed strings and integers, but makes a date unreadable,
        // since dates are not trimmed.
        return "  " + Escaped(S) + Nl();
      case 2:
        return Escaped(S.substr(0, Half)) + "<!--x-->" + Escaped(S.substr(Half));
      case 3:
        // The nested element's text joins the value, since Text() collects descendants: "ab"
        // becomes "a b".
        return Escaped(S.substr(0, Half)) + "<b> </b>" + Escaped(S.substr(Half));
      case 4:
        return Escaped(S) + "<i>more</i>";
      default:
        return Escaped(S);
    }
  }
  // Only the trailing-space form stops a key from matching. The split-around-an-element and CDATA
  // forms still read as the same key, because Text() collects descendant text.
  std::string KeyText(const std::string& K) {
    switch (Below(30)) {
      case 0:
        return K + " ";
      case 1:
        return K.substr(0, K.size() / 2) + "<x/>" + K.substr(K.size() / 2);
      case 2:
        return "<![CDATA[" + K + "]]>";
      default:
        return K;
    }
  }
  std::string Element(const std::string& Type, const std::string& Text) {
    // An empty value is written self-closing half the time; both forms have empty text.
    if (Text.empty() && Chance(50)) return "<" + Type + "/>";
    return "<" + Type + ">" + TextForm(Text) + "</" + Type + ">";
  }
  // A key with its value, now and then of another type or missing.
  std::string Entry(const std::string& Key, const std::string& Type, const std::string& Text) {
    // In the repeated-key case the first key's value is the second key. That is not of the wanted
    // type, and the step past it lands on the real value, which is then not a key, so the value is
    // normally lost. Without the repeat, the key has no value at all.
    std::string R = "<key>" + KeyText(Key) + "</key>" + (Chance(20) ? Between() : "");
    switch (Below(25)) {
      case 0:
        return R + (Chance(50) ? "<key>" + Key + "</key>" + Element(Type, Text) : "");
      case 1:
        return R + Element(Type == "string" ? "integer" : "string", Text);
      case 2:
        return R + "<true/>";
      case 3:
        // The key and value hidden one level down, inside a nested dict, are not seen by the walk
        // of this dictionary.
        return R + "<dict><key>" + Key + "</key>" + Element(Type, Text) + "</dict>";
      default:
        return R + Element(Type, Text);
    }
  }
  std::string Pid() {
    // 22 characters, so IDs come in mixed case. One in ten calls reuses an earlier ID, so
    // duplicates occur across tracks and playlists.
    static const char kHex[] = "0123456789ABCDEFabcdef";
    std::string P;
    for (int I = 0; I < 16; ++I) P += kHex[Below(22)];
    if (Chance(10)) P = FPids.empty() ? P : FPids[static_cast<size_t>(Below(static_cast<int>(FPids.size())))];
    FPids.push_back(P);
    return P;
  }
  std::string Date() {
    // One date in ten is impossible, empty or junk, so it reads as 0. The others use days 1 to 28,
    // which exist in every month.
    if (Chance(10))
      return Pick({"2016-02-30T10:00:00Z", "", "2015-13-01T00:00:00Z", "2015-03-21T25:00:00Z", "junk"});
    char Buf[80];
    std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", 1990 + Below(30), 1 + Below(12),
                  1 + Below(28), Below(24), Below(60), Below(60));
    return Buf;
  }
  std::string Track(int ID) {
    std::vector<std::string> E;
    // Track ID is sometimes missing and sometimes 0; both fall back to the key's number.
    if (Chance(85)) E.push_back(Entry("Track ID", "integer", std::to_string(Chance(5) ? 0 : ID)));
    E.push_back(Entry("Persistent ID", "string", Pid()));
    if (Chance(95))
      E.push_back(Entry("Name", "string",
                        Pick({"Song", "Caf\xC3\xA9 & Bar", "A <B>", " ", "x"}) + std::to_string(ID)));
    E.push_back(Entry("Artist", "string", Pick({"Band", "", "Bj\xC3\xB6rk"})));
    if (Chance(50)) E.push_back(Entry("Album", "string", "Album"));
    if (Chance(50)) E.push_back(Entry("Genre", "string", "Rock"));
    if (Chance(30)) E.push_back(Entry("Sort Artist", "string", "Band, The"));
    if (Chance(60)) E.push_back(Entry("Track Number", "integer", std::to_string(Below(20))));
    if (Chance(60)) E.push_back(Entry("Year", "integer", std::to_string(1950 + Below(70))));
    E.push_back(Entry("Date Added", "date", Date()));
    if (Chance(70)) E.push_back(Entry("Date Modified", "date", Date()));
    // Sizes cover the 32-bit boundary, a value above it, a negative one and a non-number.
    E.push_back(Entry("Size", "integer", Pick({"4321987", "5000000000", "-1", "2147483648", "x"})));
    if (Chance(50)) E.push_back(Entry("Bit Rate", "integer", "256"));
    if (Chance(50)) E.push_back(Entry("Sample Rate", "integer", "44100"));
    if (Chance(50)) E.push_back(Entry("Total Time", "integer", std::to_string(Below(400000))));
    if (Chance(90))
      E.push_back(
          Entry("Location", "string",
                Pick({"file://localhost/Users/a/Music/", "file:///Users/a/Music/",
                      "file://localhost/C:/Music/", "http://example.net/", "FILE://LOCALHOST/Users/b/"}) +
                    "x%20" + std::to_string(ID) + ".mp3"));
    // Zero to three keys the readers do not know, which must be stepped over.
    for (int I = Below(4); I > 0; --I)
      E.push_back(Entry(Pick({"Kind", "Play Count", "Loved", "Disc Number"}), "integer", "1"));
    // Copies one entry to the end to make a repeated key, often with a different rendering than
    // the original.
    if (Chance(15)) E.push_back(E[static_cast<size_t>(Below(static_cast<int>(E.size())))]);
    Shuffle(E, 30);
    std::string R = "<dict>" + Ws();
    for (const std::string& X : E) R += X + (Chance(5) ? Between() : Ws());
    // A key with no value at the end of the track dictionary.
    if (Chance(5)) R += "<key>Name</key>";
    return R + "</dict>";
  }
  std::string TracksDict() {
    std::string R = "<dict>" + Nl();
    const int Count = Below(40);
    for (int I = 0; I < Count; ++I) {
      // IDs fall in 100 to 159, so keys repeat within one dictionary. They are recorded in FIDs
      // for the playlist items.
      const int ID = 100 + Below(60);
      FIDs.push_back(ID);
      std::string Key = std::to_string(ID);
      // A key that is not a number, is padded or is empty, testing the fallback ID from
      // ReadInteger.
      if (Chance(5)) Key = Pick({"abc", " 77 ", ""});
      R += "\t\t<key>" + Key + "</key>" + Ws();
      // Something other than the track dict right after the key. A key here, per the oracle, also
      // costs the next key.
      if (Chance(5)) R += Pick({"<key>1</key>", "<string>x</string>", "text"});
      R += Track(ID) + (Chance(8) ? Between() : Nl());
    }
    // A trailing track key with no dictionary after it.
    if (Chance(10)) R += "<key>999</key>";
    return R + "</dict>";
  }
  std::string Item() {
    std::vector<std::string> E;
    // Mostly an ID used by some track, and one time in ten an arbitrary ID below 200 that may
    // resolve to nothing.
    const int ID = FIDs.empty() || Chance(10)
                       ? Below(200)
                       : FIDs[static_cast<size_t>(Below(static_cast<int>(FIDs.size())))];
    if (Chance(85)) E.push_back(Entry("Track ID", "integer", std::to_string(ID)));
    if (Chance(20) && !FPids.empty()) {
      std::string P = FPids[static_cast<size_t>(Below(static_cast<int>(FPids.size())))];
      // Random letter case, and sometimes padding, on an existing persistent ID. Whether such an
      // item resolves is decided by FindTrack, identically for the oracle and the readers.
      for (char& C : P)
        if (Chance(50)) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
      E.push_back(Entry("Track Persistent ID", "string", Chance(20) ? " " + P + " " : P));
    }
    Shuffle(E, 50);
    std::string R = "<dict>";
    for (const std::string& X : E) R += X;
    return R + "</dict>";
  }
  std::string PlaylistsArray() {
    std::string R = "<array>" + Nl();
    for (int P = Below(6); P > 0; --P) {
      std::vector<std::string> E;
      E.push_back(Entry("Name", "string", Pick({"Library", "Favourites", " Mix ", ""})));
      if (Chance(80)) E.push_back(Entry("Playlist ID", "integer", std::to_string(Below(1000))));
      E.push_back(Entry("Playlist Persistent ID", "string", Pid()));
      std::string Items = "<array>";
      for (int I = Below(30); I > 0; --I) Items += Item() + (Chance(5) ? Between() : Nl());
      Items += "</array>";
      // Playlist Items given as an empty dict is the wrong type, so that playlist gets no items.
      if (Chance(85)) E.push_back("<key>Playlist Items</key>" + Ws() + (Chance(5) ? "<dict/>" : Items));
      // A second Playlist Items array; in the walk the later one replaces the first.
      if (Chance(10)) E.push_back("<key>Playlist Items</key><array>" + Item() + "</array>");
      Shuffle(E, 40);
      R += "<dict>";
      for (const std::string& X : E) R += X + Ws();
      // A non-dict element between playlists, which the playlist loops skip.
      R += "</dict>" + (Chance(5) ? std::string("<string>not a playlist</string>") : Nl());
    }
    return R + "</array>";
  }

  uint64_t FState;
  // Initialised by drawing from FState, so FState must stay declared above this member; otherwise
  // the draw would read it uninitialised.
  bool FCrLf = Chance(20);
  // IDs given to generated tracks, which items pick from so that most of them resolve.
  std::vector<int> FIDs;
  // Every persistent ID handed out, used for reuse and for item references.
  std::vector<std::string> FPids;
};

TEST(iTunesPListReader, RandomlyShapedDocumentsReadAsTheWholeTreeWalk) {
  const qortest::TTempDir Dir("itunes_reader_");
  // Seeds are fixed, so a failing shape can be regenerated exactly.
  for (uint64_t Seed = 1; Seed <= 60; ++Seed) {
    const std::string File = Dir.File("shape" + std::to_string(Seed) + ".xml");
    WriteText(File, TShapes(Seed).Document());
    // Setting KEEP_SHAPES copies each document to a fixed scratch directory for inspection. That
    // directory must already exist, since WriteText reports no failure.
    if (std::getenv("KEEP_SHAPES"))
      WriteText("/tmp/itq/shape" + std::to_string(Seed) + ".xml", ReadText(File));
    ExpectAllReadersAgree(File, "shape seed " + std::to_string(Seed));
    // Stops at the first failing seed so one bad shape does not flood the output.
    if (::testing::Test::HasFailure()) return;
  }
}

// ---- The parallel reading's second tries -----------------------------------------------------------

std::string TrackEntry(int ID, const std::string& Extra = "") {
  // Persistent IDs are 1000 plus the track ID. Extra is inserted between Name and Location.
  return "<key>" + std::to_string(ID) + "</key><dict><key>Track ID</key><integer>" + std::to_string(ID) +
         "</integer><key>Persistent ID</key><string>" + std::to_string(1000 + ID) +
         "</string><key>Name</key><string>N</string>" + Extra +
         "<key>Location</key><string>file:///m/x.mp3</string></dict>\n";
}

std::string Library(const std::string& Tracks, const std::string& After) {
  // One playlist whose only item refers to track 2. After is inserted after the Playlists entry,
  // inside the top dictionary.
  return "<plist><dict><key>Music Folder</key><string>file:///m/</string><key>Tracks</key><dict>\n" + Tracks +
         "</dict>\n<key>Playlists</key><array><dict><key>Name</key><string>L</string><key>Playlist "
         "Items</key><array>"
         "<dict><key>Track ID</key><integer>2</integer></dict></array></dict></array>" +
         After + "</dict></plist>";
}

TEST(iTunesPListReader, ParallelReadingFallsBackWhenAPartIsNotWholeEntries) {
  const qortest::TTempDir Dir("itunes_reader_");
  struct TCase {
    const char* Name;
    std::string Text;
    bool FellBack;
    bool GuessHit;
  };
  std::string Plain, Nested;
  for (int I = 1; I <= 40; ++I) {
    Plain += TrackEntry(I);
    // A nested dictionary inside a track looks like a place between two entries.
    Nested += TrackEntry(I, "<key>Art</key><dict><key>a</key><dict></dict>\n<key>b</key><string/></dict>");
  }
  // Every case must read like the oracle whichever way it is read. FellBack and GuessHit are the
  // statistics the 4-thread read with 100-byte parts is expected to report.
  const TCase Cases[] = {
      {"plain", Library(Plain, ""), false, true},
      {"nested dictionaries", Library(Nested, ""), true, false},
      {"a decoy end after the playlists", Library(Plain, "<!-- </dict> <key>Playlists</key> -->"), false,
       false},
      {"a second Tracks entry", Library(Plain, "<key>Tracks</key><dict>" + TrackEntry(77) + "</dict>"), false,
       true},
      {"a second Music Folder", Library(Plain, "<key>Music Folder</key><string>file:///</string>"), false,
       true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string File = Dir.File("case.xml");
    WriteText(File, C.Text);
    ExpectAllReadersAgree(File, C.Name);
    TLib L;
    TReader::TStats Stats;
    TReader::TOptions O;
    O.Threads = 4;
    O.ParallelMinBytes = 0;
    // 100-byte parts put several boundaries inside each track entry.
    O.ChunkBytes = 100;
    O.Stats = &Stats;
    EXPECT_EQ(TReader::ReadFile(File, L, O), TReader::TResult::Ok);
    EXPECT_EQ(Stats.FellBack, C.FellBack);
    // Part count and GuessHit are checked only when the reading did not fall back.
    if (!C.FellBack) {
      EXPECT_GT(Stats.Parts, 5);
      EXPECT_EQ(Stats.GuessHit, C.GuessHit);
    }
  }
}

// ---- Hostile and broken files ------------------------------------------------------------------------

TEST(iTunesPListReader, HostileFilesFailCleanly) {
  const qortest::TTempDir Dir("itunes_reader_");
  const std::string Minimal = ReadText(kData + "minimal.xml");
  // Entity a holds 10 characters, and each of b to k holds ten references to the one before.
  // Expanding k would give 10 × 10^10 = 10^11 characters.
  std::string Laughs = "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\">";
  for (char C = 'b'; C <= 'k'; ++C) {
    const std::string Prev(1, static_cast<char>(C - 1));
    Laughs += std::string("<!ENTITY ") + C + " \"&" + Prev + ";&" + Prev + ";&" + Prev + ";&" + Prev + ";&" +
              Prev + ";&" + Prev + ";&" + Prev + ";&" + Prev + ";&" + Prev + ";&" + Prev + ";\">";
  }
  Laughs +=
      "]><plist><dict><key>Tracks</key><dict/><key>Application "
      "Version</key><string>&k;</string></dict></plist>";
  // An external entity, and below a parameter entity; both cases must fail to load instead of
  // pulling in another file.
  const std::string External =
      "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<plist><dict><key>Application "
      "Version</key><string>&x;</string><key>Tracks</key><dict/></dict></plist>";
  const std::string Parameter =
      "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]>"
      "<plist><dict><key>Tracks</key><dict/></dict></plist>";
  // The track's Kind value is 100000 nested dicts, followed by a normal Name and Location; reading
  // must succeed.
  std::string Deep = "<plist><dict><key>Tracks</key><dict><key>1</key><dict><key>Kind</key>";
  for (int I = 0; I < 100000; ++I) Deep += "<dict>";
  for (int I = 0; I < 100000; ++I) Deep += "</dict>";
  Deep +=
      "<key>Name</key><string>n</string><key>Location</key><string>file:///x</string></dict></dict></dict></"
      "plist>";
  struct TCase {
    const char* Name;
    std::string Text;
    bool Ok;
  };
  const TCase Cases[] = {
      {"entity expansion", Laughs, false},
      {"external entity", External, false},
      {"parameter entity", Parameter, false},
      {"deep nesting", Deep, true},
      {"a huge text",
       "<plist><dict><key>Tracks</key><dict/><key>Application Version</key><string>" +
           std::string(20 << 20, 'x') + "</string></dict></plist>",
       true},
      {"UTF-16", std::string("\xFF\xFE<\0p\0", 6), false},
      {"a NUL byte", Minimal.substr(0, 500) + std::string(1, '\0') + Minimal.substr(500), false},
      {"an invalid UTF-8 byte", Minimal.substr(0, 700) + "\xFF" + Minimal.substr(700), false},
      {"text after the root", Minimal + "junk", false},
      {"two roots", Minimal + "<plist/>", false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string File = Dir.File("hostile.xml");
    WriteText(File, C.Text);
    // Each case is read with one thread and with four. Every failing case must report LoadFailed,
    // not some other result.
    for (int Threads : {1, 4}) {
      TLib L;
      TReader::TOptions O;
      O.Threads = Threads;
      O.ParallelMinBytes = 0;
      O.ChunkBytes = 256;
      const TReader::TResult R = TReader::ReadFile(File, L, O);
      EXPECT_EQ(R == TReader::TResult::Ok, C.Ok) << static_cast<int>(R);
      if (!C.Ok) {
        EXPECT_EQ(R, TReader::TResult::LoadFailed);
      }
    }
  }
}

TEST(iTunesPListReader, EveryTruncationOfAFileFailsWithItsMessage) {
  // Cuts the fixture every 7 bytes, from an empty file up to just before the end of its closing
  // tag. Whole is the index of "</plist>" plus its 8 characters, so the complete file is never
  // tried. Every prefix must fail with the load message and leave no tracks behind.
  const qortest::TTempDir Dir("itunes_reader_");
  const std::string Text = ReadText(kData + "ids_and_items.xml");
  const std::string File = Dir.File("cut.xml");
  const size_t Whole = Text.rfind("</plist>") + 8;
  for (size_t Len = 0; Len < Whole; Len += 7) {
    WriteText(File, Text.substr(0, Len));
    TLib L;
    std::string Msg;
    ASSERT_FALSE(TLib::ReadFromPListXML(File, &L, Msg)) << Len;
    EXPECT_EQ(Msg, "Failed to read " + File) << Len;
    EXPECT_EQ(L.TrackCount(), 0) << Len;
  }
}

TEST(iTunesPListReader, SpecialFilesFailAtOnce) {
  const qortest::TTempDir Dir("itunes_reader_");
  const qortest::TSpecialFiles Special(Dir.Str());
  // Uses ReadFile's default options. For each special path, RunBounded must see a LoadFailed
  // result, so reading neither hangs nor succeeds.
  for (const auto& S : Special.All()) {
    SCOPED_TRACE(S.Kind);
    EXPECT_EQ(qortest::RunBounded([&] {
                TLib L;
                return TReader::ReadFile(S.Path, L) == TReader::TResult::LoadFailed;
              }),
              qortest::TBoundedRun::Passed);
  }
}

}  // namespace itl
