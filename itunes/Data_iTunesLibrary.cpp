/*
 * Holds the library's document model: a library that owns its tracks and playlists, and the code
 * that moves them to and from XML nodes, copies them, merges them and writes them out. Tracks and
 * playlists each read and write their own node, and the library places them inside "tracks" and
 * "playlists" container elements. Copying builds new track and playlist objects, so the copy
 * shares nothing with its source. Merging gives each track a relative location under its library's
 * persistent ID and joins playlists whose names match. Export writes Apple plist lines whose
 * locations point under a given root, and the stamp helpers convert the server's date-time text.
 */
#include "itunes/Data_iTunesLibrary.h"

#include <charconv>
#include <cstring>

#include "foundation/Zyn_StrUtils.h"
#include "foundation/Zyn_XmlCoder.h"
#include "platform/Exception.h"
#include "platform/Files.h"

namespace {

// The element names each document type passes to its TDOX_Base constructor.
constexpr std::string_view kTrackNode = "track";
constexpr std::string_view kPlaylistNode = "playlist";
constexpr std::string_view kLibraryNode = "itunes_library";

// Twenty-four chars hold any int64 in decimal, sign included, so to_chars always succeeds here;
// the text is locale-free, e.g. -42 gives "-42".
std::string DecimalText(int64_t V) {
  char Buf[24];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
  return std::string(Buf, R.ptr);
}

// "yyyy-mm-ddThh:nn:ssZ" with the stored wall-clock value, no time-zone conversion.
std::string PListDate(TDateTime V) {
  // Two FormatDateTime calls joined by "T" and closed with "Z", so the output follows the plist
  // date layout whatever the default settings' separators are.
  return FormatDateTime("yyyy-mm-dd", V, DefaultFormatSettings()) + "T" +
         FormatDateTime("hh:nn:ss", V, DefaultFormatSettings()) + "Z";
}

}  // namespace

// ---- Location helpers --------------------------------------------------------------------------

std::string ExcludeLeadingLocationDelimiter(std::string_view Value) {
  // Drops every leading "/", e.g. "///srv/music" gives "srv/music"; an empty value, or one made
  // only of slashes, gives an empty string.
  const size_t P = Value.find_first_not_of('/');
  return P == std::string_view::npos ? std::string() : std::string(Value.substr(P));
}

// Appends "/" only when it is missing, so "abc" gives "abc/" and "abc/" stays the same; an empty
// value gives "/".
std::string IncludeTrailingLocationDelimiter(std::string_view Value) {
  std::string R(Value);
  if (R.empty() || R.back() != '/') R += '/';
  return R;
}

// ---- Track -------------------------------------------------------------------------------------

TDOC_iTunesLibrary_Track::TDOC_iTunesLibrary_Track() : TDOX_Base(std::string(kTrackNode)) {
  // Initialize runs after CreateInternal, so every field starts from its reset value.
  CreateInternal();
  Initialize();
}

// Builds a reset track, then copies from Obj; if Obj is not a track, only the base part is copied
// and the track fields keep their reset values.
TDOC_iTunesLibrary_Track::TDOC_iTunesLibrary_Track(const TDOX_Base* Obj) : TDOC_iTunesLibrary_Track() {
  Duplicate(Obj);
}

// Resets the base first, then sets every field to zero or empty; IsValid is false afterwards
// because ID is 0.
void TDOC_iTunesLibrary_Track::Initialize() {
  TDOX_Base::Initialize();
  FID = 0;
  FPersistentID.clear();
  FName.clear();
  FArtist.clear();
  FAlbum.clear();
  FGenre.clear();
  FSortArtist.clear();
  FTrackNumber = 0;
  FYear = 0;
  FDateAdded = 0;
  FDateModified = 0;
  FSizeInBytes = 0;
  FBitRate = 0;
  FSampleRate = 0;
  FTimeInSeconds = 0;
  FOriginalLocation.clear();
  FHostLocation.clear();
  FRelativeLocation.clear();
}

// A self-copy returns at once. The base part is copied before the cast, so a source that is not a
// track still changes the base state.
void TDOC_iTunesLibrary_Track::Duplicate(const TDOX_Base* Obj) {
  if (Obj == this) return;
  TDOX_Base::Duplicate(Obj);
  const auto* Src = dynamic_cast<const TDOC_iTunesLibrary_Track*>(Obj);
  if (!Src) return;
  FID = Src->FID;
  FPersistentID = Src->FPersistentID;
  FName = Src->FName;
  FArtist = Src->FArtist;
  FAlbum = Src->FAlbum;
  FGenre = Src->FGenre;
  FSortArtist = Src->FSortArtist;
  FTrackNumber = Src->FTrackNumber;
  FYear = Src->FYear;
  FDateAdded = Src->FDateAdded;
  FDateModified = Src->FDateModified;
  FSizeInBytes = Src->FSizeInBytes;
  FBitRate = Src->FBitRate;
  FSampleRate = Src->FSampleRate;
  FTimeInSeconds = Src->FTimeInSeconds;
  FOriginalLocation = Src->FOriginalLocation;
  FHostLocation = Src->FHostLocation;
  FRelativeLocation = Src->FRelativeLocation;
}

// Child names and order must stay in step with ReadFromNode, which looks up the same names.
void TDOC_iTunesLibrary_Track::WriteToNode(TXmlNode ANode) {
  TDOX_Base::WriteToNode(ANode);
  ChildNode_Write_AsInteger(ANode, "id", FID);
  ChildNode_Write_AsString(ANode, "persistent_id", FPersistentID);
  ChildNode_Write_AsString(ANode, "name", FName);
  ChildNode_Write_AsString(ANode, "artist", FArtist);
  ChildNode_Write_AsString(ANode, "album", FAlbum);
  ChildNode_Write_AsString(ANode, "genre", FGenre);
  ChildNode_Write_AsString(ANode, "sort_artist", FSortArtist);
  ChildNode_Write_AsInteger(ANode, "track_number", FTrackNumber);
  ChildNode_Write_AsInteger(ANode, "year", FYear);
  ChildNode_Write_AsDateTime(ANode, "date_added", FDateAdded);
  ChildNode_Write_AsDateTime(ANode, "date_modified", FDateModified);
  ChildNode_Write_AsInt64(ANode, "size_in_bytes", FSizeInBytes);
  ChildNode_Write_AsInteger(ANode, "bit_rate", FBitRate);
  ChildNode_Write_AsInteger(ANode, "sample_rate", FSampleRate);
  ChildNode_Write_AsInteger(ANode, "time_in_seconds", FTimeInSeconds);
  ChildNode_Write_AsString(ANode, "original_location", FOriginalLocation);
  ChildNode_Write_AsString(ANode, "host_location", FHostLocation);
  ChildNode_Write_AsString(ANode, "relative_location", FRelativeLocation);
}

// Each read passes the current value as its default, so a child missing from the node leaves that
// field unchanged rather than clearing it.
void TDOC_iTunesLibrary_Track::ReadFromNode(TXmlNode ANode) {
  TDOX_Base::ReadFromNode(ANode);
  FID = ChildNode_Read_AsInteger(ANode, "id", FID);
  FPersistentID = ChildNode_Read_AsString(ANode, "persistent_id", FPersistentID);
  FName = ChildNode_Read_AsString(ANode, "name", FName);
  FArtist = ChildNode_Read_AsString(ANode, "artist", FArtist);
  FAlbum = ChildNode_Read_AsString(ANode, "album", FAlbum);
  FGenre = ChildNode_Read_AsString(ANode, "genre", FGenre);
  FSortArtist = ChildNode_Read_AsString(ANode, "sort_artist", FSortArtist);
  FTrackNumber = ChildNode_Read_AsInteger(ANode, "track_number", FTrackNumber);
  FYear = ChildNode_Read_AsInteger(ANode, "year", FYear);
  FDateAdded = ChildNode_Read_AsDateTime(ANode, "date_added", FDateAdded);
  FDateModified = ChildNode_Read_AsDateTime(ANode, "date_modified", FDateModified);
  FSizeInBytes = ChildNode_Read_AsInt64(ANode, "size_in_bytes", FSizeInBytes);
  FBitRate = ChildNode_Read_AsInteger(ANode, "bit_rate", FBitRate);
  FSampleRate = ChildNode_Read_AsInteger(ANode, "sample_rate", FSampleRate);
  FTimeInSeconds = ChildNode_Read_AsInteger(ANode, "time_in_seconds", FTimeInSeconds);
  FOriginalLocation = ChildNode_Read_AsString(ANode, "original_location", FOriginalLocation);
  FHostLocation = ChildNode_Read_AsString(ANode, "host_location", FHostLocation);
  FRelativeLocation = ChildNode_Read_AsString(ANode, "relative_location", FRelativeLocation);
}

// Trims, then upper-cases only ASCII a–z by subtracting 32, e.g. " 1a2b " gives "1A2B"; playlist
// entries read by ReadFromNode are upper-cased as well.
void TDOC_iTunesLibrary_Track::SetPersistentID(std::string_view Value) {
  FPersistentID.assign(TrimView(Value));
  for (char& C : FPersistentID)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 32);
}

// HostLocation is derived again on every set, so it always follows OriginalLocation; ReadFromNode
// reads both from the node and does not derive either.
void TDOC_iTunesLibrary_Track::SetOriginalLocation(std::string_view Value) {
  FOriginalLocation.assign(TrimView(Value));
  FHostLocation = OriginalLocation_to_HostLocation(FOriginalLocation);
}

// A track needs a positive ID, a name and an original location; a freshly reset track fails
// because its ID is 0.
bool TDOC_iTunesLibrary_Track::IsValid() const {
  return FID > 0 && !FName.empty() && !FOriginalLocation.empty();
}

std::string TDOC_iTunesLibrary_Track::OriginalLocation_to_HostLocation(std::string_view OriginalLocation) {
  if (!StartsText("file://", OriginalLocation)) return std::string(OriginalLocation);
  std::string_view Rest = OriginalLocation.substr(7);
  if (StartsText("localhost", Rest)) Rest.remove_prefix(9);
  return std::string(Rest);
}

// Strips the music folder only when HostLocation starts with it exactly, then strips any leading
// slashes. Example: "/C:/Music/a.mp3" with folder "/C:/Music/" gives "a.mp3"; with an empty folder
// it gives "C:/Music/a.mp3".
std::string TDOC_iTunesLibrary_Track::HostLocation_to_RelativeLocation(std::string_view HostLocation,
                                                                       std::string_view HostMusicLocation) {
  std::string_view R = HostLocation;
  if (!HostMusicLocation.empty() && R.starts_with(HostMusicLocation))
    R.remove_prefix(HostMusicLocation.size());
  while (!R.empty() && R.front() == '/') R.remove_prefix(1);
  std::string Result(R);
  // Removes a drive letter's colon at index 1, so "C:/Music/a.mp3" becomes "C/Music/a.mp3".
  if (Result.size() >= 2 && Result[1] == ':') Result.erase(1, 1);
  return Result;
}

// ---- Playlist ----------------------------------------------------------------------------------

TDOC_iTunesLibrary_Playlist::TDOC_iTunesLibrary_Playlist() : TDOX_Base(std::string(kPlaylistNode)) {
  // Same order as the track: internals first, then reset.
  CreateInternal();
  Initialize();
}

TDOC_iTunesLibrary_Playlist::TDOC_iTunesLibrary_Playlist(const TDOX_Base* Obj)
    : TDOC_iTunesLibrary_Playlist() {
  Duplicate(Obj);
}

void TDOC_iTunesLibrary_Playlist::Initialize() {
  TDOX_Base::Initialize();
  FID = 0;
  FPersistentID.clear();
  FName.clear();
  FTrackPersistentIDs.clear();
}

// Each track entry is trimmed as it is copied, and the entries are appended after any that are
// already in the list.
void TDOC_iTunesLibrary_Playlist::Duplicate(const TDOX_Base* Obj) {
  if (Obj == this) return;
  TDOX_Base::Duplicate(Obj);
  const auto* Src = dynamic_cast<const TDOC_iTunesLibrary_Playlist*>(Obj);
  if (!Src) return;
  FID = Src->FID;
  FPersistentID = Src->FPersistentID;
  FName = Src->FName;
  FTrackPersistentIDs.reserve(Src->FTrackPersistentIDs.size());
  for (const std::string& Entry : Src->FTrackPersistentIDs) FTrackPersistentIDs.emplace_back(TrimView(Entry));
}

// The "tracks" element is written empty, then one persistent_id child is added under it for each
// entry.
void TDOC_iTunesLibrary_Playlist::WriteToNode(TXmlNode ANode) {
  TDOX_Base::WriteToNode(ANode);
  ChildNode_Write_AsInteger(ANode, "id", FID);
  ChildNode_Write_AsString(ANode, "persistent_id", FPersistentID);
  ChildNode_Write_AsString(ANode, "name", FName);
  TXmlNode Tracks = ChildNode_Write_AsString(ANode, "tracks", "");
  for (const std::string& Entry : FTrackPersistentIDs)
    ChildNode_Write_AsString(Tracks, "persistent_id", Entry);
}

// Without a node, only the base and the scalar defaults apply; entries found are trimmed,
// upper-cased and appended to the list.
void TDOC_iTunesLibrary_Playlist::ReadFromNode(TXmlNode ANode) {
  TDOX_Base::ReadFromNode(ANode);
  FID = ChildNode_Read_AsInteger(ANode, "id", FID);
  FPersistentID = ChildNode_Read_AsString(ANode, "persistent_id", FPersistentID);
  FName = ChildNode_Read_AsString(ANode, "name", FName);
  if (!ANode) return;
  const TXmlNode Tracks = ANode.child("tracks");
  for (TXmlNode N = Tracks.child("persistent_id"); N; N = N.next_sibling("persistent_id"))
    FTrackPersistentIDs.push_back(Trim(UpperCase(TDOX_Base::Node_Text(N))));
}

// Unlike a track, a playlist is valid with a positive ID alone, or with both a persistent ID and a
// name.
bool TDOC_iTunesLibrary_Playlist::IsValid() const {
  return FID > 0 || (!FPersistentID.empty() && !FName.empty());
}

// ---- Library -----------------------------------------------------------------------------------

TDOC_iTunesLibrary::TDOC_iTunesLibrary() : TDOX_Base(std::string(kLibraryNode)) {
  CreateInternal();
  Initialize();
}

TDOC_iTunesLibrary::TDOC_iTunesLibrary(const TDOX_Base* Obj) : TDOC_iTunesLibrary() {
  Duplicate(Obj);
}

// Resetting also drops every owned track and playlist.
void TDOC_iTunesLibrary::Initialize() {
  TDOX_Base::Initialize();
  FApplicationVersion.clear();
  FOriginalMusicLocation.clear();
  FHostMusicLocation.clear();
  FPersistentID.clear();
  DropAllTracks();
  DropAllPlaylists();
}

// A deep copy: each source track and playlist becomes a new object through its copying constructor
// and is appended after the items already held.
void TDOC_iTunesLibrary::Duplicate(const TDOX_Base* Obj) {
  if (Obj == this) return;
  TDOX_Base::Duplicate(Obj);
  const auto* Src = dynamic_cast<const TDOC_iTunesLibrary*>(Obj);
  if (!Src) return;
  FApplicationVersion = Src->FApplicationVersion;
  FOriginalMusicLocation = Src->FOriginalMusicLocation;
  FHostMusicLocation = Src->FHostMusicLocation;
  FPersistentID = Src->FPersistentID;
  FTracks.Reserve(Src->FTracks.Count());
  for (const auto& T : Src->FTracks) FTracks.Add(std::make_unique<TTrack>(T.get()));
  FPlaylists.Reserve(Src->FPlaylists.Count());
  for (const auto& P : Src->FPlaylists) FPlaylists.Add(std::make_unique<TPlaylist>(P.get()));
}

// Library fields go out as attributes of the node, while tracks and playlists go out as children
// of their container elements, in list order.
void TDOC_iTunesLibrary::WriteToNode(TXmlNode ANode) {
  TDOX_Base::WriteToNode(ANode);
  Attribute_Write_AsString(ANode, "application_version", FApplicationVersion);
  Attribute_Write_AsString(ANode, "original_music_folder", FOriginalMusicLocation);
  Attribute_Write_AsString(ANode, "host_music_folder", FHostMusicLocation);
  Attribute_Write_AsString(ANode, "persistent_id", FPersistentID);
  TXmlNode Tracks = ChildNode_Write_AsString(ANode, "tracks", "");
  for (const auto& T : FTracks) ChildNode_AddAndWrite(Tracks, T.get());
  TXmlNode Playlists = ChildNode_Write_AsString(ANode, "playlists", "");
  for (const auto& P : FPlaylists) ChildNode_AddAndWrite(Playlists, P.get());
}

// Unlike the track and playlist readers, missing attributes become empty rather than keeping their
// old values; tracks and playlists are appended in document order.
void TDOC_iTunesLibrary::ReadFromNode(TXmlNode ANode) {
  TDOX_Base::ReadFromNode(ANode);
  FApplicationVersion = Attribute_Read_AsString(ANode, "application_version", "");
  FOriginalMusicLocation = Attribute_Read_AsString(ANode, "original_music_folder", "");
  FHostMusicLocation = Attribute_Read_AsString(ANode, "host_music_folder", "");
  FPersistentID = Attribute_Read_AsString(ANode, "persistent_id", "");
  if (!ANode) return;
  const TXmlNode Tracks = ANode.child("tracks");
  for (TXmlNode N = Tracks.child("track"); N; N = N.next_sibling("track")) {
    auto T = std::make_unique<TTrack>();
    T->ReadFromNode(N);
    FTracks.Add(std::move(T));
  }
  const TXmlNode Playlists = ANode.child("playlists");
  for (TXmlNode N = Playlists.child("playlist"); N; N = N.next_sibling("playlist")) {
    auto P = std::make_unique<TPlaylist>();
    P->ReadFromNode(N);
    FPlaylists.Add(std::move(P));
  }
}

// As with tracks, the host music folder is derived from the trimmed original value on every set.
void TDOC_iTunesLibrary::SetOriginalMusicLocation(std::string_view Value) {
  FOriginalMusicLocation.assign(TrimView(Value));
  FHostMusicLocation = TTrack::OriginalLocation_to_HostLocation(FOriginalMusicLocation);
}

// An index outside [0, TrackCount) gives nullptr instead of failing.
TDOC_iTunesLibrary::TTrack* TDOC_iTunesLibrary::GetTrack(int Index) const {
  return (Index >= 0 && Index < TrackCount()) ? FTracks[static_cast<size_t>(Index)] : nullptr;
}

void TDOC_iTunesLibrary::AddTrack(std::unique_ptr<TTrack> Track) {
  if (Track) FTracks.Add(std::move(Track));
}

// Reserves once for the total, then moves each pointer in; null entries are skipped by AddTrack.
void TDOC_iTunesLibrary::AddTracks(std::vector<std::unique_ptr<TTrack>> Tracks) {
  FTracks.Reserve(FTracks.Count() + Tracks.size());
  for (std::unique_ptr<TTrack>& T : Tracks) AddTrack(std::move(T));
}

// Linear search; when IDs repeat, the first track in list order is returned.
TDOC_iTunesLibrary::TTrack* TDOC_iTunesLibrary::FindTrack(int32_t ID) const {
  for (const auto& T : FTracks)
    if (T->ID() == ID) return T.get();
  return nullptr;
}

// Compared with SameText; when persistent IDs repeat, the first match in list order is returned.
TDOC_iTunesLibrary::TTrack* TDOC_iTunesLibrary::FindTrack(std::string_view PersistentID) const {
  for (const auto& T : FTracks)
    if (SameText(T->PersistentID(), PersistentID)) return T.get();
  return nullptr;
}

// Example: IDs 5 and 3 give 1 - 0 = 1; equal IDs give 0.
int TDOC_iTunesLibrary::Compare_TrackID(const TTrack& Left, const TTrack& Right) {
  // The sign of the difference, which would overflow for ids far apart.
  return (Left.ID() > Right.ID()) - (Left.ID() < Right.ID());
}

void TDOC_iTunesLibrary::Sort_Tracks_ByID() {
  FTracks.Sort(Compare_TrackID);
}

// Sorts by ID, then renumbers from Offset up, e.g. IDs 40, 7, 12 with Offset 1 become 1, 2, 3.
// Playlists refer to tracks by persistent ID, so renumbering does not break them.
void TDOC_iTunesLibrary::NormalizeTrackIDs(int32_t Offset) {
  Sort_Tracks_ByID();
  int32_t Index = 0;
  for (const auto& T : FTracks) T->SetID(Index++ + Offset);
}

TDOC_iTunesLibrary::TPlaylist* TDOC_iTunesLibrary::GetPlaylist(int Index) const {
  return (Index >= 0 && Index < PlaylistCount()) ? FPlaylists[static_cast<size_t>(Index)] : nullptr;
}

void TDOC_iTunesLibrary::AddPlaylist(std::unique_ptr<TPlaylist> Playlist) {
  if (Playlist) FPlaylists.Add(std::move(Playlist));
}

TDOC_iTunesLibrary::TPlaylist* TDOC_iTunesLibrary::FindPlaylist(int32_t ID) const {
  for (const auto& P : FPlaylists)
    if (P->ID() == ID) return P.get();
  return nullptr;
}

// CaseSensitive selects an exact byte match; otherwise SameTextUnicode decides.
TDOC_iTunesLibrary::TPlaylist* TDOC_iTunesLibrary::FindPlaylist(std::string_view Name,
                                                                bool CaseSensitive) const {
  for (const auto& P : FPlaylists)
    if (CaseSensitive ? P->Name() == Name : SameTextUnicode(P->Name(), Name)) return P.get();
  return nullptr;
}

// ---- Merging and export ------------------------------------------------------------------------

std::unique_ptr<TDOC_iTunesLibrary> TDOC_iTunesLibrary::MergeLibraries(
    const std::vector<const TDOC_iTunesLibrary*>& iTunesLibraries) {
  // Stays null when the list is empty or holds only nulls; otherwise a new library is made, whose
  // own attributes stay empty.
  std::unique_ptr<TDOC_iTunesLibrary> Result;
  for (const TDOC_iTunesLibrary* Lib : iTunesLibraries) {
    if (!Lib) continue;
    if (!Result) Result = std::make_unique<TDOC_iTunesLibrary>();
    // Each track's relative location is placed under its library's persistent ID, e.g.
    // "Music/a.mp3" in library "ABC" becomes "ABC/Music/a.mp3"; an empty ID gives a leading "/".
    const std::string Prefix = IncludeTrailingLocationDelimiter(Lib->FPersistentID);
    for (const auto& T : Lib->FTracks) {
      auto Copy = std::make_unique<TTrack>(T.get());
      Copy->SetRelativeLocation(Prefix + Copy->RelativeLocation());
      Result->FTracks.Add(std::move(Copy));
    }
    for (const auto& P : Lib->FPlaylists) {
      // Playlists whose names match regardless of case are joined by appending entries, so
      // duplicate entries are kept; a new name is copied, and its entries are trimmed on the way.
      if (TPlaylist* Existing = Result->FindPlaylist(P->Name(), false)) {
        TStringList& Entries = Existing->TrackPersistentIDs();
        Entries.insert(Entries.end(), P->TrackPersistentIDs().begin(), P->TrackPersistentIDs().end());
      } else {
        Result->FPlaylists.Add(std::make_unique<TPlaylist>(P.get()));
      }
    }
  }
  return Result;
}

std::unique_ptr<TStringList> TDOC_iTunesLibrary::ExportToPListXML(const TDOC_iTunesLibrary* iTunesLibrary,
                                                                  std::string_view Root) {
  // A null library gives a null list.
  if (!iTunesLibrary) return nullptr;
  const std::string Prefix = IncludeTrailingLocationDelimiter(
      "file://localhost/" + IncludeTrailingLocationDelimiter(ExcludeLeadingLocationDelimiter(Root)));

  // Maps persistent ID to track ID for the playlist items; when persistent IDs repeat, the first
  // track keeps the entry.
  TGDictionary<std::string, int32_t> IDs;
  IDs.Reserve(iTunesLibrary->FTracks.Count());
  for (const auto& T : iTunesLibrary->FTracks)
    if (!IDs.ContainsKey(T->PersistentID())) IDs.Add(T->PersistentID(), T->ID());

  auto Lines = std::make_unique<TStringList>();
  Lines->reserve(12 + iTunesLibrary->FTracks.Count() * 17);
  // Prefixes Tabs tab characters for indentation, then appends the line.
  const auto Add = [&](int Tabs, std::string Text) {
    Text.insert(0, static_cast<size_t>(Tabs), '\t');
    Lines->push_back(std::move(Text));
  };
  const auto IntEntry = [&](std::string_view Key, int64_t V) {
    Add(3, "<key>" + std::string(Key) + "</key><integer>" + DecimalText(V) + "</integer>");
  };
  const auto StrEntry = [&](std::string_view Key, std::string_view V) {
    // Only string values are escaped; integers and dates contain no XML-special characters.
    Add(3, "<key>" + std::string(Key) + "</key><string>" + TXmlCoder::Escape(V) + "</string>");
  };
  const auto DateEntry = [&](std::string_view Key, TDateTime V) {
    Add(3, "<key>" + std::string(Key) + "</key><date>" + PListDate(V) + "</date>");
  };

  Add(0, R"(<?xml version="1.0" encoding="UTF-8"?>)");
  Add(0,
      R"(<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)");
  Add(0, R"(<plist version="1.0">)");
  Add(0, "<dict>");
  Add(1, "<key>Tracks</key>");
  Add(1, "<dict>");
  // Each track's key in the Tracks dictionary is its ID in decimal, the same value as its Track ID
  // entry.
  for (const auto& T : iTunesLibrary->FTracks) {
    Add(2, "<key>" + DecimalText(T->ID()) + "</key>");
    Add(2, "<dict>");
    IntEntry("Track ID", T->ID());
    IntEntry("Size", T->SizeInBytes());
    IntEntry("Total Time", T->TimeInSeconds());
    IntEntry("Track Number", T->TrackNumber());
    IntEntry("Year", T->Year());
    DateEntry("Date Modified", T->DateModified());
    DateEntry("Date Added", T->DateAdded());
    IntEntry("Bit Rate", T->BitRate());
    IntEntry("Sample Rate", T->SampleRate());
    StrEntry("Persistent ID", T->PersistentID());
    StrEntry("Name", T->Name());
    StrEntry("Artist", T->Artist());
    StrEntry("Album", T->Album());
    StrEntry("Genre", T->Genre());
    StrEntry("Location", Prefix + T->RelativeLocation());
    Add(2, "</dict>");
  }
  Add(1, "</dict>");
  Add(1, "<key>Playlists</key>");
  Add(1, "<array>");
  for (const auto& P : iTunesLibrary->FPlaylists) {
    Add(2, "<dict>");
    StrEntry("Name", P->Name());
    Add(3, "<key>Playlist Items</key>");
    Add(3, "<array>");
    for (const std::string& PID : P->TrackPersistentIDs()) {
      int32_t ID = 0;
      // Entries with no matching track are left out, so an item always names a Track ID written
      // above.
      if (!IDs.TryGetValue(PID, ID)) continue;
      Add(4, "<dict>");
      Add(5, "<key>Track ID</key><integer>" + DecimalText(ID) + "</integer>");
      Add(4, "</dict>");
    }
    Add(3, "</array>");
    Add(2, "</dict>");
  }
  Add(1, "</array>");
  Add(0, "</dict>");
  Add(0, "</plist>");
  return Lines;
}

// ---- Server stamp text -------------------------------------------------------------------------

std::string TiTunesLibrary_DateTimeHelper::ToString(TDateTime DTS) {
  // The stamp layout the server uses; FromString reads it back.
  return FormatDateTime("yyyy-mm-dd_hh:nn:ss", DTS, DefaultFormatSettings());
}

// Splits at "_" into date and time; unreadable fields come out as 0 before EncodeDateTime sees
// them.
TDateTime TiTunesLibrary_DateTimeHelper::FromString(std::string_view Value) {
  const TFields F = SplitFields(Value, "_", "");
  return EncodeDateTime(F.Year, F.Month, F.Day, F.Hour, F.Min, F.Sec, 0);
}

// The date is the text before DateTimeDelimiter, and the rest is cut at TimeEnd. The fields are
// then read in order, splitting on "-" for the date and ":" for the time.
TiTunesLibrary_DateTimeHelper::TFields TiTunesLibrary_DateTimeHelper::SplitFields(
    std::string_view Value, std::string_view DateTimeDelimiter, std::string_view TimeEnd) {
  std::string_view Time = Value;
  std::string_view Date = PopStr(Time, DateTimeDelimiter);
  Time = PopStr(Time, TimeEnd);
  const auto Next = [](std::string_view& Part, std::string_view Delimiter) {
    // A missing or non-numeric field becomes 0 through StrToIntDef rather than failing.
    return StrToIntDef<int32_t>(PopStr(Part, Delimiter), 0);
  };
  TFields F{};
  F.Year = Next(Date, "-");
  F.Month = Next(Date, "-");
  F.Day = Next(Date, "-");
  F.Hour = Next(Time, ":");
  F.Min = Next(Time, ":");
  F.Sec = Next(Time, ":");
  return F;
}
