// The library model: location rules, lookups and sort, copies, the element form (the document
// posted to the servers), the server stamp text, the default library location, merging and the
// property-list export.

#include "itunes/Data_iTunesLibrary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

using TLib = TDOC_iTunesLibrary;
using TTrack = TDOC_iTunesLibrary_Track;
using TPlaylist = TDOC_iTunesLibrary_Playlist;

std::unique_ptr<TTrack> MakeTrack(int32_t ID, const std::string& Pid,
                                  const std::string& Relative = "Music/x.mp3") {
  auto T = std::make_unique<TTrack>();
  T->SetID(ID);
  T->SetPersistentID(Pid);
  T->SetName("Song " + std::to_string(ID));
  T->SetOriginalLocation("file://localhost/Users/a/Music/" + Relative);
  T->SetRelativeLocation(Relative);
  return T;
}

// The playlist's persistent ID is "PL" followed by its ID. The entry list is assigned as given,
// with no trimming or upper-casing.
std::unique_ptr<TPlaylist> MakePlaylist(int32_t ID, const std::string& Name, std::vector<std::string> Pids) {
  auto P = std::make_unique<TPlaylist>();
  P->SetID(ID);
  P->SetPersistentID("PL" + std::to_string(ID));
  P->SetName(Name);
  P->TrackPersistentIDs() = std::move(Pids);
  return P;
}

// A track with every field set.
std::unique_ptr<TTrack> FullTrack() {
  // Every field differs from its default. The name holds markup characters that must be escaped,
  // the size of 5000000000 needs more than 32 bits, and blanks around the location test trimming.
  auto T = std::make_unique<TTrack>();
  T->SetID(7);
  T->SetPersistentID("0a1b2c3d4e5f6789");
  T->SetName("Caf\xC3\xA9 & <Bar>");
  T->SetArtist("Artist");
  T->SetAlbum("Album");
  T->SetGenre("Genre");
  T->SetSortArtist("Sort");
  T->SetTrackNumber(3);
  T->SetYear(2005);
  T->SetDateAdded(EncodeDateTime(2015, 3, 21, 18, 20, 0, 0));
  T->SetDateModified(EncodeDateTime(2015, 3, 21, 18, 22, 3, 0));
  T->SetSizeInBytes(5000000000);
  T->SetBitRate(256);
  T->SetSampleRate(44100);
  T->SetTimeInSeconds(215000);
  T->SetOriginalLocation(" file://localhost/Users/a/Music/x%20y.mp3 ");
  T->SetRelativeLocation("x%20y.mp3");
  return T;
}

// Compares every field, including HostLocation, which is derived from the original location rather
// than set.
void ExpectSameTrack(const TTrack& A, const TTrack& B) {
  EXPECT_EQ(A.ID(), B.ID());
  EXPECT_EQ(A.PersistentID(), B.PersistentID());
  EXPECT_EQ(A.Name(), B.Name());
  EXPECT_EQ(A.Artist(), B.Artist());
  EXPECT_EQ(A.Album(), B.Album());
  EXPECT_EQ(A.Genre(), B.Genre());
  EXPECT_EQ(A.SortArtist(), B.SortArtist());
  EXPECT_EQ(A.TrackNumber(), B.TrackNumber());
  EXPECT_EQ(A.Year(), B.Year());
  EXPECT_EQ(A.DateAdded(), B.DateAdded());
  EXPECT_EQ(A.DateModified(), B.DateModified());
  EXPECT_EQ(A.SizeInBytes(), B.SizeInBytes());
  EXPECT_EQ(A.BitRate(), B.BitRate());
  EXPECT_EQ(A.SampleRate(), B.SampleRate());
  EXPECT_EQ(A.TimeInSeconds(), B.TimeInSeconds());
  EXPECT_EQ(A.OriginalLocation(), B.OriginalLocation());
  EXPECT_EQ(A.HostLocation(), B.HostLocation());
  EXPECT_EQ(A.RelativeLocation(), B.RelativeLocation());
}

// ---- Locations ----------------------------------------------------------------------------------

TEST(Data_iTunesLibrary, HostLocations) {
  const struct {
    const char* Original;
    const char* Host;
  } Cases[] = {
      {"FILE://LOCALHOST/Users/a/x.mp3", "/Users/a/x.mp3"},
      {"file:///Users/a/x.mp3", "/Users/a/x.mp3"},
      {"file://localhost/C:/Music/a.mp3", "/C:/Music/a.mp3"},
      {"File://LocalHost//NAS/x.mp3", "//NAS/x.mp3"},
      {"localhost/Users/a/x.mp3", "localhost/Users/a/x.mp3"},
      {"http://example.net/x.mp3", "http://example.net/x.mp3"},
      {"file://localhost", ""},
      {"file:/", "file:/"},
      {"", ""},
      {"file://localhost/a%20b", "/a%20b"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(TTrack::OriginalLocation_to_HostLocation(C.Original), C.Host) << C.Original;
}

TEST(Data_iTunesLibrary, RelativeLocations) {
  // The music folder is removed as a plain, case-sensitive string prefix, not by path parts.
  // Against "/Users/a/Music", "/Users/a/Musicals/x.mp3" gives "als/x.mp3", and "/Users/Ann/" does
  // not strip "/Users/ann/". Leading delimiters are then dropped and a drive colon is removed, so
  // "/C:/Music/a.mp3" gives "C/Music/a.mp3".
  const struct {
    const char* Host;
    const char* Music;
    const char* Relative;
  } Cases[] = {
      {"/Users/ann/Music/iTunes/iTunes%20Media/Music/Band/Album/01%20Song.m4a",
       "/Users/ann/Music/iTunes/iTunes%20Media/", "Music/Band/Album/01%20Song.m4a"},
      {"/Users/a/x.mp3", "", "Users/a/x.mp3"},
      {"/Users/ann/Music/x.mp3", "/Users/Ann/Music/", "Users/ann/Music/x.mp3"},
      {"/C:/Music/a.mp3", "", "C/Music/a.mp3"},
      {"/C:/Music/a.mp3", "/D:/", "C/Music/a.mp3"},
      {"/Users/a/Musicals/x.mp3", "/Users/a/Music", "als/x.mp3"},
      {"///x", "", "x"},
      {"/a:", "", "a"},
      {"", "/m/", ""},
      {"http://example.net/x.mp3", "/m/", "http://example.net/x.mp3"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(TTrack::HostLocation_to_RelativeLocation(C.Host, C.Music), C.Relative)
        << C.Host << " | " << C.Music;

  // All leading delimiters go, not just one. A trailing one is added only when missing, so even an
  // empty string becomes "/".
  EXPECT_EQ(ExcludeLeadingLocationDelimiter("//a/b/"), "a/b/");
  EXPECT_EQ(ExcludeLeadingLocationDelimiter("///"), "");
  EXPECT_EQ(IncludeTrailingLocationDelimiter(""), "/");
  EXPECT_EQ(IncludeTrailingLocationDelimiter("a"), "a/");
  EXPECT_EQ(IncludeTrailingLocationDelimiter("a/"), "a/");

  TLib L;
  // Blanks around the value, including the tab, are trimmed before the host music location is
  // derived from it.
  L.SetOriginalMusicLocation("  file://localhost/Users/ann/Music/iTunes/iTunes%20Media/\t");
  EXPECT_EQ(L.OriginalMusicLocation(), "file://localhost/Users/ann/Music/iTunes/iTunes%20Media/");
  EXPECT_EQ(L.HostMusicLocation(), "/Users/ann/Music/iTunes/iTunes%20Media/");

  TTrack T;
  T.SetRelativeLocation("kept");
  // Setting the original location trims it and updates the host location, but the relative
  // location set earlier is kept as it was.
  T.SetOriginalLocation(" file:///x.mp3\n");
  EXPECT_EQ(T.OriginalLocation(), "file:///x.mp3");
  EXPECT_EQ(T.HostLocation(), "/x.mp3");
  EXPECT_EQ(T.RelativeLocation(), "kept");
}

// ---- Tracks, playlists, lookups ----------------------------------------------------------------

TEST(Data_iTunesLibrary, PersistentIdsValidityAndLookups) {
  TLib L;
  // AddTrack trims and upper-cases the persistent ID, so both tracks end up as "ABC12". The
  // duplicate is kept and the null is ignored.
  L.AddTrack(MakeTrack(5, " abc12 "));
  L.AddTrack(MakeTrack(6, "abc12"));
  L.AddTrack(nullptr);
  ASSERT_EQ(L.TrackCount(), 2);
  EXPECT_EQ(L.GetTrack(0)->PersistentID(), "ABC12");
  // The lookup ignores letter case in the query but does not trim it, so " ABC12" finds nothing.
  EXPECT_EQ(L.FindTrack("abc12"), L.GetTrack(0));  // the first match
  EXPECT_EQ(L.FindTrack(" ABC12"), nullptr);
  EXPECT_EQ(L.FindTrack(6), L.GetTrack(1));
  EXPECT_EQ(L.FindTrack(9), nullptr);
  EXPECT_EQ(L.GetTrack(-1), nullptr);
  EXPECT_EQ(L.GetTrack(2), nullptr);

  // A track is valid only with a positive ID, a non-empty name and a non-empty original location;
  // each invalid row breaks exactly one of these.
  const struct {
    int32_t ID;
    const char* Name;
    const char* Location;
    bool Valid;
  } Tracks[] = {{1, "n", "l", true},
                {0, "n", "l", false},
                {-1, "n", "l", false},
                {1, "", "l", false},
                {1, "n", "", false}};
  for (const auto& C : Tracks) {
    TTrack T;
    T.SetID(C.ID);
    T.SetName(C.Name);
    T.SetOriginalLocation(C.Location);
    EXPECT_EQ(T.IsValid(), C.Valid) << C.ID << " " << C.Name << " " << C.Location;
  }
  // A playlist needs a name or an ID; a persistent ID alone does not make it valid.
  TPlaylist P;
  EXPECT_FALSE(P.IsValid());
  P.SetPersistentID("X");
  EXPECT_FALSE(P.IsValid());
  P.SetName("N");
  EXPECT_TRUE(P.IsValid());
  TPlaylist Q;
  Q.SetID(1);
  EXPECT_TRUE(Q.IsValid());

  L.AddPlaylist(MakePlaylist(1, "Favourites", {}));
  L.AddPlaylist(MakePlaylist(2, "\xC3\x89lan \xD0\x9C\xD0\xB8\xD1\x80", {}));  // Élan Мир
  // With true the name must match exactly, case included; with false case is ignored, and the next
  // lookup shows this reaches beyond ASCII letters. Blanks in the query are never trimmed.
  EXPECT_EQ(L.FindPlaylist("favourites", true), nullptr);
  EXPECT_EQ(L.FindPlaylist("favourites", false), L.GetPlaylist(0));
  EXPECT_EQ(L.FindPlaylist("\xC3\xA9LAN \xD0\xBC\xD0\x98\xD0\xA0", false), L.GetPlaylist(1));  // éLAN мИР
  EXPECT_EQ(L.FindPlaylist(" Favourites", false), nullptr);
  EXPECT_EQ(L.FindPlaylist(2), L.GetPlaylist(1));
  EXPECT_EQ(L.GetPlaylist(5), nullptr);

  // Many at once: appended in order, nulls ignored.
  std::vector<std::unique_ptr<TTrack>> More;
  // AddTracks appends after the existing track in the given order and skips the null.
  More.push_back(MakeTrack(7, "x7"));
  More.push_back(nullptr);
  More.push_back(MakeTrack(8, "x8"));
  TLib Bulk;
  Bulk.AddTrack(MakeTrack(1, "x1"));
  Bulk.AddTracks(std::move(More));
  ASSERT_EQ(Bulk.TrackCount(), 3);
  EXPECT_EQ(Bulk.GetTrack(1)->ID(), 7);
  EXPECT_EQ(Bulk.GetTrack(2)->ID(), 8);
}

TEST(Data_iTunesLibrary, SortByIdAndNormalize) {
  TLib L;
  // INT_MIN and INT_MAX are included so the comparison is checked at both ends of the int32 range.
  for (int32_t ID : {5, INT_MIN, INT_MAX, 0, -3}) L.AddTrack(MakeTrack(ID, "P" + std::to_string(ID)));
  L.Sort_Tracks_ByID();
  std::vector<int32_t> IDs;
  for (const auto& T : L.Tracks()) IDs.push_back(T->ID());
  EXPECT_EQ(IDs, (std::vector<int32_t>{INT_MIN, -3, 0, 5, INT_MAX}));
  EXPECT_LT(TLib::Compare_TrackID(*L.GetTrack(0), *L.GetTrack(4)), 0);
  EXPECT_GT(TLib::Compare_TrackID(*L.GetTrack(4), *L.GetTrack(0)), 0);
  EXPECT_EQ(TLib::Compare_TrackID(*L.GetTrack(1), *L.GetTrack(1)), 0);

  // Renumbers the tracks in their current order from 10 upward. The persistent IDs stay as they
  // were, so the first track, formerly INT_MIN, still has "P-2147483648".
  L.NormalizeTrackIDs(10);
  IDs.clear();
  for (const auto& T : L.Tracks()) IDs.push_back(T->ID());
  EXPECT_EQ(IDs, (std::vector<int32_t>{10, 11, 12, 13, 14}));
  EXPECT_EQ(L.GetTrack(0)->PersistentID(), "P-2147483648");
}

TEST(Data_iTunesLibrary, CopiesShareNothing) {
  auto Src = std::make_unique<TLib>();
  Src->SetApplicationVersion("12.3");
  Src->SetOriginalMusicLocation("file:///m/");
  Src->SetPersistentID("lib");
  Src->AddTrack(FullTrack());
  Src->AddPlaylist(MakePlaylist(1, "P", {" abc ", "DEF"}));
  // The copy and Track are made from Src, which is then destroyed, so every later check shows the
  // copies hold their own data.
  TLib Copy(Src.get());
  const auto Track = std::make_unique<TTrack>(Src->GetTrack(0));
  Src.reset();
  EXPECT_EQ(Copy.ApplicationVersion(), "12.3");
  EXPECT_EQ(Copy.HostMusicLocation(), "/m/");
  EXPECT_EQ(Copy.PersistentID(), "lib");
  ASSERT_EQ(Copy.TrackCount(), 1);
  ExpectSameTrack(*Copy.GetTrack(0), *FullTrack());
  ExpectSameTrack(*Track, *FullTrack());
  ASSERT_EQ(Copy.PlaylistCount(), 1);
  // Copying trims entries but does not upper-case them.
  EXPECT_EQ(Copy.GetPlaylist(0)->TrackPersistentIDs(), (TStringList{"abc", "DEF"}));

  // A record of another class copies nothing of its own.
  TTrack T(&Copy);
  EXPECT_EQ(T.ID(), 0);
  EXPECT_EQ(T.Name(), "");
  TLib Again(&Copy);
  // Duplicating a library onto itself must leave its single track in place rather than clearing
  // it.
  Again.Duplicate(&Again);
  EXPECT_EQ(Again.TrackCount(), 1);
}

// ---- The element form ---------------------------------------------------------------------------

TEST(Data_iTunesLibrary, EmptyLibraryDocument) {
  TLib L;
  // An empty name gives the "Configuration" root. The document starts with the UTF-8 byte-order
  // mark, writes all four attributes even when empty, and writes empty lists as self-closed
  // elements.
  EXPECT_EQ(L.SaveTo_String(""),
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><Configuration>"
            "<itunes_library application_version=\"\" original_music_folder=\"\" host_music_folder=\"\" "
            "persistent_id=\"\"><tracks/><playlists/></itunes_library></Configuration>");
}

TEST(Data_iTunesLibrary, DocumentFormAndRoundTrip) {
  TLib L;
  L.SetApplicationVersion("12.3 \"beta\"");
  L.SetOriginalMusicLocation("file://localhost/Users/a/Music/");
  L.SetPersistentID("0a1B");
  L.AddTrack(FullTrack());
  L.AddTrack(std::make_unique<TTrack>());
  // The duplicate entry "5C2B" is written twice; the document does not remove duplicates.
  L.AddPlaylist(MakePlaylist(3, "Mix & Match", {"5C2B", "5C2B", "7D3E"}));
  L.AddPlaylist(MakePlaylist(4, "Empty", {}));
  const std::string Doc = L.SaveTo_String("");
  ASSERT_FALSE(Doc.empty());

  // The eighteen track elements, always, in their order; playlists with their "tracks".
  const char* const Order[] = {
      "<track><id>7</id>",
      "<persistent_id>0A1B2C3D4E5F6789</persistent_id>",
      "<name>Caf\xC3\xA9 &amp; &lt;Bar&gt;</name>",
      "<artist>",
      "<album>",
      "<genre>",
      "<sort_artist>",
      "<track_number>3</track_number>",
      "<year>2005</year>",
      "<date_added>",
      "<date_modified>",
      "<size_in_bytes>5000000000</size_in_bytes>",
      "<bit_rate>256</bit_rate>",
      "<sample_rate>44100</sample_rate>",
      "<time_in_seconds>215000</time_in_seconds>",
      "<original_location>file://localhost/Users/a/Music/x%20y.mp3</original_location>",
      "<host_location>/Users/a/Music/x%20y.mp3</host_location>",
      "<relative_location>x%20y.mp3</relative_location></track>",
      "<track><id>0</id><persistent_id/><name/>",
      "<playlist><id>3</id><persistent_id>PL3</persistent_id><name>Mix &amp; Match</name>"
      "<tracks><persistent_id>5C2B</persistent_id><persistent_id>5C2B</persistent_id>"
      "<persistent_id>7D3E</persistent_id></tracks></playlist>",
      "<playlist><id>4</id><persistent_id>PL4</persistent_id><name>Empty</name><tracks/></playlist>"};
  // Each search starts where the previous piece was found, so only the order is checked, not what
  // lies between.
  size_t At = 0;
  for (const char* Part : Order) {
    const size_t P = Doc.find(Part, At);
    ASSERT_NE(P, std::string::npos) << Part;
    At = P;
  }
  // The quotes in the version are escaped as &quot;. The library's persistent ID "0a1B" keeps its
  // case, unlike track IDs, which AddTrack upper-cases.
  EXPECT_NE(
      Doc.find(
          "<itunes_library application_version=\"12.3 &quot;beta&quot;\" original_music_folder=\"file://"
          "localhost/Users/a/Music/\" host_music_folder=\"/Users/a/Music/\" persistent_id=\"0a1B\"><tracks>"),
      std::string::npos);

  TLib Back;
  ASSERT_TRUE(Back.LoadFrom_String(Doc));
  EXPECT_EQ(Back.ApplicationVersion(), L.ApplicationVersion());
  EXPECT_EQ(Back.HostMusicLocation(), "/Users/a/Music/");
  EXPECT_EQ(Back.PersistentID(), "0a1B");
  ASSERT_EQ(Back.TrackCount(), 2);
  ExpectSameTrack(*Back.GetTrack(0), *L.GetTrack(0));
  // The track with default fields, written as empty elements, reads back equal to a fresh track.
  ExpectSameTrack(*Back.GetTrack(1), TTrack());
  ASSERT_EQ(Back.PlaylistCount(), 2);
  EXPECT_EQ(Back.GetPlaylist(0)->TrackPersistentIDs(), L.GetPlaylist(0)->TrackPersistentIDs());
  EXPECT_TRUE(Back.GetPlaylist(1)->TrackPersistentIDs().empty());
}

TEST(Data_iTunesLibrary, ReadingTheElementFormKeepsWhatItFinds) {
  TLib L;
  L.AddTrack(MakeTrack(1, "X"));
  // Reading trims and upper-cases playlist entries (" c0ffee " gives "C0FFEE") and skips the
  // unknown <other> element, but it keeps the library attribute " keep " exactly as written.
  ASSERT_TRUE(L.LoadFrom_String(
      "<Configuration><itunes_library persistent_id=\" keep \"><playlists><playlist><id>9</id>"
      "<persistent_id>ab</persistent_id><tracks><persistent_id> c0ffee </persistent_id><other>x</other>"
      "</tracks></playlist></playlists></itunes_library></Configuration>"));
  EXPECT_EQ(L.TrackCount(), 0);  // reading replaces the content
  EXPECT_EQ(L.PersistentID(), " keep ");
  ASSERT_EQ(L.PlaylistCount(), 1);
  EXPECT_EQ(L.GetPlaylist(0)->PersistentID(), "ab");
  EXPECT_EQ(L.GetPlaylist(0)->TrackPersistentIDs(), (TStringList{"C0FFEE"}));

  // The root element's name is not checked ("<r>" is accepted). A track's persistent ID keeps its
  // lower case here, and host_location is taken as written without an original location.
  ASSERT_TRUE(
      L.LoadFrom_String("<r><itunes_library><tracks><track><id>4</id><persistent_id>low</persistent_id>"
                        "<host_location>/h</host_location></track><track/></tracks></itunes_library></r>"));
  ASSERT_EQ(L.TrackCount(), 2);  // appended without any check
  EXPECT_EQ(L.GetTrack(0)->PersistentID(), "low");
  EXPECT_EQ(L.GetTrack(0)->HostLocation(), "/h");
  EXPECT_EQ(L.GetTrack(0)->OriginalLocation(), "");
}

// ---- Server stamps ------------------------------------------------------------------------------

TEST(Data_iTunesLibrary, ServerStampText) {
  // The stamp is written as year-month-day, an underscore, then hours:minutes:seconds, each part
  // zero-padded.
  EXPECT_EQ(TiTunesLibrary_DateTimeHelper::ToString(EncodeDateTime(2016, 4, 5, 13, 7, 9, 0)),
            "2016-04-05_13:07:09");
  EXPECT_EQ(TiTunesLibrary_DateTimeHelper::ToString(EncodeDateTime(1999, 12, 31, 0, 0, 0, 0)),
            "1999-12-31_00:00:00");
  const struct {
    const char* Text;
    TDateTime Value;
  } Cases[] = {{"2016-04-05", EncodeDate(2016, 4, 5)},
               {"2016-04-05_13:07:09", EncodeDateTime(2016, 4, 5, 13, 7, 9, 0)},
               {"2016-04-05_13:07:09\n", EncodeDateTime(2016, 4, 5, 13, 7, 0, 0)},
               {"2016-04-05_13", EncodeDateTime(2016, 4, 5, 13, 0, 0, 0)},
               {"1850-06-01_06:00:00", EncodeDateTime(1850, 6, 1, 6, 0, 0, 0)}};
  for (const auto& C : Cases) EXPECT_EQ(TiTunesLibrary_DateTimeHelper::FromString(C.Text), C.Value) << C.Text;
  // An empty string, an impossible day, hour 24 and free text all raise EConvertError.
  for (const char* Bad : {"", "2016-02-30", "2016-04-05_24:00:00", "garbage"})
    EXPECT_THROW(TiTunesLibrary_DateTimeHelper::FromString(Bad), EConvertError) << Bad;
}

// ---- The default library location ---------------------------------------------------------------

TEST(Data_iTunesLibrary, DefaultLibraryLocation) {
  // HOME and XDG_CONFIG_HOME point into a temporary folder, so the user's real configuration is
  // never consulted.
  const qortest::TTempDir HomeDir("itunes_home_");
  const std::string Home = HomeDir.Str();
  qortest::TScopedEnv Config("XDG_CONFIG_HOME", (Home + "/.config").c_str());
  std::string Msg = "kept";
  {
    qortest::TScopedEnv NoHome("HOME", nullptr);
    EXPECT_EQ(TLib::FindMusicLibrary_DefaultLocation(Msg), "");
    EXPECT_EQ(Msg, "Unable to acquire the user's Music folder.");
  }
  // The checks go step by step: a missing Music/iTunes folder, then a missing library file, each
  // with its own message naming the full path.
  qortest::TScopedEnv SetHome("HOME", Home.c_str());
  const std::string Folder = Home + "/Music/iTunes/";
  EXPECT_EQ(TLib::FindMusicLibrary_DefaultLocation(Msg), "");
  EXPECT_EQ(Msg, "Unable to locate the user's iTunes folder (" + Folder + ").");
  ASSERT_TRUE(ForceDirectories(Folder));
  EXPECT_EQ(TLib::FindMusicLibrary_DefaultLocation(Msg), "");
  EXPECT_EQ(Msg,
            "Unable to find the user's iTunes Music Library file (" + Folder + "iTunes Music Library.xml).");
  std::ofstream(Folder + "iTunes Music Library.xml") << "<plist/>";
  Msg = "kept";
  // On success the path is returned and Msg is left unchanged; the overload without Msg gives the
  // same path.
  EXPECT_EQ(TLib::FindMusicLibrary_DefaultLocation(Msg), Folder + "iTunes Music Library.xml");
  EXPECT_EQ(Msg, "kept");
  EXPECT_EQ(TLib::FindMusicLibrary_DefaultLocation(), Folder + "iTunes Music Library.xml");
}

// ---- Merging -------------------------------------------------------------------------------------

TEST(Data_iTunesLibrary, MergingPrefixesLocationsAndJoinsPlaylistsByName) {
  TLib A, B, C;
  A.SetPersistentID("AAAA");
  B.SetPersistentID("BBBB");
  A.AddTrack(MakeTrack(1, "A1", "Music/x.mp3"));
  B.AddTrack(MakeTrack(1, "B1", "Music/x.mp3"));
  A.AddPlaylist(MakePlaylist(10, "Favourites", {"A1"}));
  B.AddPlaylist(MakePlaylist(20, "favourites", {"B1", "B1"}));
  B.AddPlaylist(MakePlaylist(21, "Other", {" B1 "}));
  C.AddTrack(MakeTrack(2, "C2", "y.mp3"));  // no persistent id: just "/"

  // Each track's relative location is prefixed with its library's persistent ID and "/". The null
  // source is skipped, and the merged library gets no persistent ID.
  const auto M = TLib::MergeLibraries({&A, nullptr, &B, &C});
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->PersistentID(), "");
  ASSERT_EQ(M->TrackCount(), 3);
  EXPECT_EQ(M->GetTrack(0)->RelativeLocation(), "AAAA/Music/x.mp3");
  EXPECT_EQ(M->GetTrack(1)->RelativeLocation(), "BBBB/Music/x.mp3");
  EXPECT_EQ(M->GetTrack(2)->RelativeLocation(), "/y.mp3");
  EXPECT_EQ(M->GetTrack(1)->ID(), 1);  // ids are copied as they stand
  ASSERT_EQ(M->PlaylistCount(), 2);
  // Playlists are joined by name regardless of case. The first one's name and ID are kept, and
  // entries are appended in source order, trimmed, with duplicates kept.
  EXPECT_EQ(M->GetPlaylist(0)->Name(), "Favourites");
  EXPECT_EQ(M->GetPlaylist(0)->ID(), 10);
  EXPECT_EQ(M->GetPlaylist(0)->TrackPersistentIDs(), (TStringList{"A1", "B1", "B1"}));
  EXPECT_EQ(M->GetPlaylist(1)->TrackPersistentIDs(), (TStringList{"B1"}));
  // The sources are unchanged.
  EXPECT_EQ(A.GetTrack(0)->RelativeLocation(), "Music/x.mp3");
  EXPECT_EQ(A.GetPlaylist(0)->TrackPersistentIDs(), (TStringList{"A1"}));

  // An empty list gives no library at all rather than an empty one.
  EXPECT_EQ(TLib::MergeLibraries({}), nullptr);
}

// ---- The property-list export --------------------------------------------------------------------

TEST(Data_iTunesLibrary, ExportOfAnEmptyLibrary) {
  TLib L;
  // Each line is one list entry with tab indentation; a library with no tracks or playlists still
  // gets both containers.
  const auto Lines = TLib::ExportToPListXML(&L, "/Volumes/Media");
  ASSERT_NE(Lines, nullptr);
  EXPECT_EQ(*Lines,
            (TStringList{"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                         "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">",
                         "<plist version=\"1.0\">", "<dict>", "\t<key>Tracks</key>", "\t<dict>", "\t</dict>",
                         "\t<key>Playlists</key>", "\t<array>", "\t</array>", "</dict>", "</plist>"}));
  EXPECT_EQ(TLib::ExportToPListXML(nullptr, "/"), nullptr);
}

TEST(Data_iTunesLibrary, ExportLinesAndRoots) {
  TLib L;
  auto T = FullTrack();
  T->SetID(-7);
  T->SetRelativeLocation("AAAA/Music/x%20y.mp3");
  L.AddTrack(std::move(T));
  // The second track shares the first one's persistent ID, so playlist entries resolve to the
  // first track's ID, -7.
  L.AddTrack(MakeTrack(8, "0A1B2C3D4E5F6789"));  // same persistent id: entries refer to the first
  L.AddPlaylist(MakePlaylist(1, "Rock & Roll <3", {"0A1B2C3D4E5F6789", "MISSING"}));
  L.AddPlaylist(MakePlaylist(2, "None", {"MISSING"}));
  const auto Lines = TLib::ExportToPListXML(&L, "/Volumes/Media");
  ASSERT_NE(Lines, nullptr);
  const TStringList Track = {
      "\t\t<key>-7</key>",
      "\t\t<dict>",
      "\t\t\t<key>Track ID</key><integer>-7</integer>",
      "\t\t\t<key>Size</key><integer>5000000000</integer>",
      "\t\t\t<key>Total Time</key><integer>215000</integer>",
      "\t\t\t<key>Track Number</key><integer>3</integer>",
      "\t\t\t<key>Year</key><integer>2005</integer>",
      "\t\t\t<key>Date Modified</key><date>2015-03-21T18:22:03Z</date>",
      "\t\t\t<key>Date Added</key><date>2015-03-21T18:20:00Z</date>",
      "\t\t\t<key>Bit Rate</key><integer>256</integer>",
      "\t\t\t<key>Sample Rate</key><integer>44100</integer>",
      "\t\t\t<key>Persistent ID</key><string>0A1B2C3D4E5F6789</string>",
      "\t\t\t<key>Name</key><string>Caf\xC3\xA9 &amp; &lt;Bar&gt;</string>",
      "\t\t\t<key>Artist</key><string>Artist</string>",
      "\t\t\t<key>Album</key><string>Album</string>",
      "\t\t\t<key>Genre</key><string>Genre</string>",
      "\t\t\t<key>Location</key><string>file://localhost/Volumes/Media/AAAA/Music/x&#37;20y.mp3</string>",
      "\t\t</dict>"};
  // The track starts after six header lines: the declaration, doctype, plist, dict, the Tracks key
  // and its dict.
  ASSERT_GE(Lines->size(), 6 + Track.size());
  EXPECT_EQ(TStringList(Lines->begin() + 6, Lines->begin() + 6 + static_cast<long>(Track.size())), Track);
  // "MISSING" resolves to no track and is dropped. The playlist with no resolved entries is still
  // written with an empty array, and playlist IDs and persistent IDs are not exported.
  const TStringList Playlists = {"\t<key>Playlists</key>",
                                 "\t<array>",
                                 "\t\t<dict>",
                                 "\t\t\t<key>Name</key><string>Rock &amp; Roll &lt;3</string>",
                                 "\t\t\t<key>Playlist Items</key>",
                                 "\t\t\t<array>",
                                 "\t\t\t\t<dict>",
                                 "\t\t\t\t\t<key>Track ID</key><integer>-7</integer>",
                                 "\t\t\t\t</dict>",
                                 "\t\t\t</array>",
                                 "\t\t</dict>",
                                 "\t\t<dict>",
                                 "\t\t\t<key>Name</key><string>None</string>",
                                 "\t\t\t<key>Playlist Items</key>",
                                 "\t\t\t<array>",
                                 "\t\t\t</array>",
                                 "\t\t</dict>",
                                 "\t</array>",
                                 "</dict>",
                                 "</plist>"};
  EXPECT_EQ(TStringList(Lines->end() - static_cast<long>(Playlists.size()), Lines->end()), Playlists);

  // Leading and trailing slashes on the root are reduced to one each. An empty root leaves "//"
  // before the relative location.
  const struct {
    const char* Root;
    const char* Location;
  } Roots[] = {{"/Volumes/Media", "file://localhost/Volumes/Media/Music/x.mp3"},
               {"Volumes/Media", "file://localhost/Volumes/Media/Music/x.mp3"},
               {"//Volumes/Media/", "file://localhost/Volumes/Media/Music/x.mp3"},
               {"/Volumes/Media/", "file://localhost/Volumes/Media/Music/x.mp3"},
               {"", "file://localhost//Music/x.mp3"}};
  TLib One;
  One.AddTrack(MakeTrack(1, "P"));
  for (const auto& R : Roots) {
    const auto Out = TLib::ExportToPListXML(&One, R.Root);
    // Index 6 + 16 is the Location line. It sits at the same index as in the full track, so the
    // export writes the same keys even for fields left at their defaults.
    EXPECT_EQ((*Out)[6 + 16], "\t\t\t<key>Location</key><string>" + std::string(R.Location) + "</string>")
        << R.Root;
  }
}

TEST(Data_iTunesLibrary, ExportedPropertyListReadsBack) {
  TLib L;
  L.AddTrack(FullTrack());
  L.AddTrack(MakeTrack(9, "FEED", "Music/b%20c.mp3"));
  L.AddPlaylist(MakePlaylist(1, "Both", {"FEED", "0A1B2C3D4E5F6789"}));
  const auto Lines = TLib::ExportToPListXML(&L, "/Volumes/Media");
  // Lines are joined with "\n" to rebuild the file text the reader expects.
  const std::string Text = std::accumulate(Lines->begin(), Lines->end(), std::string(),
                                           [](std::string A, const std::string& B) { return A + B + "\n"; });
  TLib Back;
  std::string Msg;
  ASSERT_TRUE(TLib::ReadFromPListXML_Memory(Text, "export", &Back, Msg)) << Msg;
  ASSERT_EQ(Back.TrackCount(), 2);
  const TTrack& T = *Back.GetTrack(0);
  EXPECT_EQ(T.ID(), 7);
  EXPECT_EQ(T.Name(), "Caf\xC3\xA9 & <Bar>");
  EXPECT_EQ(T.SizeInBytes(), 5000000000);
  EXPECT_EQ(T.DateModified(), EncodeDateTime(2015, 3, 21, 18, 22, 3, 0));
  // The export put the root in front of "x%20y.mp3". The &#37; escape reads back as "%", and with
  // no Music Folder key the relative location is the whole host path minus its leading slash.
  EXPECT_EQ(T.OriginalLocation(), "file://localhost/Volumes/Media/x%20y.mp3");
  EXPECT_EQ(T.RelativeLocation(), "Volumes/Media/x%20y.mp3");
  ASSERT_EQ(Back.PlaylistCount(), 1);
  EXPECT_EQ(Back.GetPlaylist(0)->TrackPersistentIDs(), (TStringList{"FEED", "0A1B2C3D4E5F6789"}));
}

}  // namespace
