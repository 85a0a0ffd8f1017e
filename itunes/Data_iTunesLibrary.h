#pragma once
// The iTunes library model: the library record that owns its tracks and playlists, their element
// form (the "itunes_library" document that the poster stores on a server with "xml_store"), the
// location rules, the server stamp text, the library file reader, merging and the property-list
// export. A library is used by one thread at a time and takes no locks; lookups return the first
// match in list order and the returned objects stay owned by the library.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Zyn_Generics.h"
#include "foundation/Zyn_XML_DataObject_Base.h"
#include "platform/DateTime.h"
#include "platform/Strings.h"

// Removes every leading "/".
std::string ExcludeLeadingLocationDelimiter(std::string_view Value);
// Appends one "/" unless the text already ends with one (the empty text gives "/").
std::string IncludeTrailingLocationDelimiter(std::string_view Value);

// One track (element "track"). Locations keep the %XX escapes of the library file.
class TDOC_iTunesLibrary_Track final : public TDOX_Base {
 public:
  TDOC_iTunesLibrary_Track();
  // A copy of Obj when it is a track (all eighteen fields as they stand).
  explicit TDOC_iTunesLibrary_Track(const TDOX_Base* Obj);

  void Initialize() override;
  void Duplicate(const TDOX_Base* Obj) override;
  void WriteToNode(TXmlNode ANode) override;
  void ReadFromNode(TXmlNode ANode) override;

  // Stores Value trimmed and with a to z upper-cased.
  void SetPersistentID(std::string_view Value);
  // Stores Value trimmed and derives the host location from it; the relative location is untouched.
  void SetOriginalLocation(std::string_view Value);
  // An id above 0, a name and an original location.
  bool IsValid() const;

  // "file://" (any case) removed, then "localhost" (any case) after it; any other text unchanged.
  static std::string OriginalLocation_to_HostLocation(std::string_view OriginalLocation);
  // HostMusicLocation (exact text prefix, when not empty) removed, then every leading "/", then a
  // ":" in second place (C:/x gives C/x).
  static std::string HostLocation_to_RelativeLocation(std::string_view HostLocation,
                                                      std::string_view HostMusicLocation);

  int32_t ID() const { return FID; }
  void SetID(int32_t Value) { FID = Value; }
  const std::string& PersistentID() const { return FPersistentID; }
  const std::string& Name() const { return FName; }
  void SetName(std::string Value) { FName = std::move(Value); }
  const std::string& Artist() const { return FArtist; }
  void SetArtist(std::string Value) { FArtist = std::move(Value); }
  const std::string& Album() const { return FAlbum; }
  void SetAlbum(std::string Value) { FAlbum = std::move(Value); }
  const std::string& Genre() const { return FGenre; }
  void SetGenre(std::string Value) { FGenre = std::move(Value); }
  const std::string& SortArtist() const { return FSortArtist; }
  void SetSortArtist(std::string Value) { FSortArtist = std::move(Value); }
  int32_t TrackNumber() const { return FTrackNumber; }
  void SetTrackNumber(int32_t Value) { FTrackNumber = Value; }
  int32_t Year() const { return FYear; }
  void SetYear(int32_t Value) { FYear = Value; }
  // As written in the library file, without any time-zone conversion.
  TDateTime DateAdded() const { return FDateAdded; }
  void SetDateAdded(TDateTime Value) { FDateAdded = Value; }
  TDateTime DateModified() const { return FDateModified; }
  void SetDateModified(TDateTime Value) { FDateModified = Value; }
  // 64-bit: files of 2 GiB and more keep their size.
  int64_t SizeInBytes() const { return FSizeInBytes; }
  void SetSizeInBytes(int64_t Value) { FSizeInBytes = Value; }
  int32_t BitRate() const { return FBitRate; }
  void SetBitRate(int32_t Value) { FBitRate = Value; }
  int32_t SampleRate() const { return FSampleRate; }
  void SetSampleRate(int32_t Value) { FSampleRate = Value; }
  // The library file's "Total Time" unchanged (milliseconds, despite the name).
  int32_t TimeInSeconds() const { return FTimeInSeconds; }
  void SetTimeInSeconds(int32_t Value) { FTimeInSeconds = Value; }
  const std::string& OriginalLocation() const { return FOriginalLocation; }
  const std::string& HostLocation() const { return FHostLocation; }
  void SetHostLocation(std::string Value) { FHostLocation = std::move(Value); }
  const std::string& RelativeLocation() const { return FRelativeLocation; }
  void SetRelativeLocation(std::string Value) { FRelativeLocation = std::move(Value); }

 private:
  int32_t FID = 0;
  std::string FPersistentID;
  std::string FName;
  std::string FArtist;
  std::string FAlbum;
  std::string FGenre;
  std::string FSortArtist;
  int32_t FTrackNumber = 0;
  int32_t FYear = 0;
  TDateTime FDateAdded = 0;
  TDateTime FDateModified = 0;
  int64_t FSizeInBytes = 0;
  int32_t FBitRate = 0;
  int32_t FSampleRate = 0;
  int32_t FTimeInSeconds = 0;
  std::string FOriginalLocation;
  std::string FHostLocation;
  std::string FRelativeLocation;
};

// One playlist (element "playlist"): its tracks as persistent ids, in playlist order, duplicates kept.
class TDOC_iTunesLibrary_Playlist final : public TDOX_Base {
 public:
  TDOC_iTunesLibrary_Playlist();
  // A copy of Obj when it is a playlist; the entries are trimmed on the way.
  explicit TDOC_iTunesLibrary_Playlist(const TDOX_Base* Obj);

  void Initialize() override;
  void Duplicate(const TDOX_Base* Obj) override;
  void WriteToNode(TXmlNode ANode) override;
  void ReadFromNode(TXmlNode ANode) override;

  // An id above 0, or both a persistent id and a name.
  bool IsValid() const;

  int32_t ID() const { return FID; }
  void SetID(int32_t Value) { FID = Value; }
  const std::string& PersistentID() const { return FPersistentID; }
  void SetPersistentID(std::string Value) { FPersistentID = std::move(Value); }
  const std::string& Name() const { return FName; }
  void SetName(std::string Value) { FName = std::move(Value); }
  const TStringList& TrackPersistentIDs() const { return FTrackPersistentIDs; }
  TStringList& TrackPersistentIDs() { return FTrackPersistentIDs; }

 private:
  int32_t FID = 0;
  std::string FPersistentID;
  std::string FName;
  TStringList FTrackPersistentIDs;
};

// The library (element "itunes_library"), owner of its tracks and playlists.
class TDOC_iTunesLibrary final : public TDOX_Base {
 public:
  using TTrack = TDOC_iTunesLibrary_Track;
  using TPlaylist = TDOC_iTunesLibrary_Playlist;

  TDOC_iTunesLibrary();
  // A deep copy of Obj when it is a library.
  explicit TDOC_iTunesLibrary(const TDOX_Base* Obj);

  void Initialize() override;
  void Duplicate(const TDOX_Base* Obj) override;
  void WriteToNode(TXmlNode ANode) override;
  void ReadFromNode(TXmlNode ANode) override;

  const std::string& ApplicationVersion() const { return FApplicationVersion; }
  void SetApplicationVersion(std::string Value) { FApplicationVersion = std::move(Value); }
  const std::string& OriginalMusicLocation() const { return FOriginalMusicLocation; }
  const std::string& HostMusicLocation() const { return FHostMusicLocation; }
  // Stores Value trimmed and derives the host music location from it.
  void SetOriginalMusicLocation(std::string_view Value);
  // The library's own persistent id, letter case as given (sent as "itunespid").
  const std::string& PersistentID() const { return FPersistentID; }
  void SetPersistentID(std::string Value) { FPersistentID = std::move(Value); }

  const TGList<TTrack>& Tracks() const { return FTracks; }
  void DropAllTracks() { FTracks.Clear(); }
  int TrackCount() const { return static_cast<int>(FTracks.Count()); }
  // Null when Index is out of range.
  TTrack* GetTrack(int Index) const;
  // Takes ownership; null is ignored.
  void AddTrack(std::unique_ptr<TTrack> Track);
  void AddTrack(TTrack* Track) { AddTrack(std::unique_ptr<TTrack>(Track)); }
  // Appends them all, in order, and takes ownership; nulls are ignored.
  void AddTracks(std::vector<std::unique_ptr<TTrack>> Tracks);
  TTrack* FindTrack(int32_t ID) const;
  // Compares upper-cased (a to z), untrimmed.
  TTrack* FindTrack(std::string_view PersistentID) const;
  void Sort_Tracks_ByID();
  // Sorts by id, then numbers the tracks from Offset on.
  void NormalizeTrackIDs(int32_t Offset);
  // Negative, zero or positive as Left's id is below, equal to or above Right's.
  static int Compare_TrackID(const TTrack& Left, const TTrack& Right);

  const TGList<TPlaylist>& Playlists() const { return FPlaylists; }
  void DropAllPlaylists() { FPlaylists.Clear(); }
  int PlaylistCount() const { return static_cast<int>(FPlaylists.Count()); }
  TPlaylist* GetPlaylist(int Index) const;
  void AddPlaylist(std::unique_ptr<TPlaylist> Playlist);
  void AddPlaylist(TPlaylist* Playlist) { AddPlaylist(std::unique_ptr<TPlaylist>(Playlist)); }
  TPlaylist* FindPlaylist(int32_t ID) const;
  // Exact when CaseSensitive, else ignoring letter case (Latin, Greek and Cyrillic letters).
  TPlaylist* FindPlaylist(std::string_view Name, bool CaseSensitive) const;

  // Reading the library file: these four are defined with the file reader (iTunesPListReader.cpp),
  // which needs nothing but this class's public operations.
  // Reads the iTunes library file (an XML property list) into iTunesLibrary, appending to what it
  // holds; streamed, so memory follows what is kept, not the file: for a library of ordinary values
  // it stays well below the file's size. One value is held whole while it is read, in a buffer that
  // grows by doubling, so a single very long value (hundreds of megabytes in one string) briefly
  // takes up to about twice its size. False with ErrorMsg on failure;
  // no track or playlist is then added. A file without a "Tracks" dictionary fails with the empty
  // message after its top-level values (version, music folder, persistent id) were taken.
  static bool ReadFromPListXML(const std::string& FQFilename, TDOC_iTunesLibrary* iTunesLibrary,
                               std::string& ErrorMsg);
  // The same on bytes in memory; SourceName stands for the path in the messages.
  static bool ReadFromPListXML_Memory(std::string_view Bytes, const std::string& SourceName,
                                      TDOC_iTunesLibrary* iTunesLibrary, std::string& ErrorMsg);
  // <Music folder>/iTunes/iTunes Music Library.xml when it exists; else empty, and ErrorMsg says why.
  static std::string FindMusicLibrary_DefaultLocation(std::string& ErrorMsg);
  static std::string FindMusicLibrary_DefaultLocation();

  // A new library holding copies of every track (relative locations prefixed with the source
  // library's persistent id and "/") and the playlists joined by name (letter case ignored).
  // Null for an empty list; null entries are skipped.
  static std::unique_ptr<TDOC_iTunesLibrary> MergeLibraries(
      const std::vector<const TDOC_iTunesLibrary*>& iTunesLibraries);
  // The library as the lines of a reduced XML property list, every location rebuilt as
  // "file://localhost/" + Root + "/" + relative location. Null without a library.
  static std::unique_ptr<TStringList> ExportToPListXML(const TDOC_iTunesLibrary* iTunesLibrary,
                                                       std::string_view Root);

 private:
  std::string FApplicationVersion;
  std::string FOriginalMusicLocation;
  std::string FHostMusicLocation;
  std::string FPersistentID;
  TGList<TTrack> FTracks;
  TGList<TPlaylist> FPlaylists;
};

// The server stamp text "yyyy-mm-dd_hh:nn:ss" (local wall-clock time, ":" whatever the locale).
// On the wire: never change it.
class TiTunesLibrary_DateTimeHelper {
 public:
  TiTunesLibrary_DateTimeHelper() = delete;

  static std::string ToString(TDateTime DTS);
  // Fields split at "_", "-" and ":" and read as decimal numbers (0 when a field does not convert);
  // no trimming. Raises EConvertError when they do not form a valid date and time.
  static TDateTime FromString(std::string_view Value);

  // The numbers of a library date-time text, the stamp text above and the library file's
  // "yyyy-mm-ddThh:nn:ssZ" alike: Value split at DateTimeDelimiter into the date part and the time
  // part, the time part cut at TimeEnd (unless empty), then the date split at "-" and the time at
  // ":"; a field that does not convert counts as 0. Nothing is trimmed and no time zone applied.
  struct TFields {
    int32_t Year, Month, Day, Hour, Min, Sec;
  };
  static TFields SplitFields(std::string_view Value, std::string_view DateTimeDelimiter,
                             std::string_view TimeEnd);
};
