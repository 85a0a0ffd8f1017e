// The iTunes library file is outside input: read arbitrary bytes as a library file, from memory
// and from a file (the parallel reading, split into tiny parts), check that both readings agree,
// and write the library document of what was read.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "itunes/Data_iTunesLibrary.h"
#include "itunes/iTunesPListReader.h"
#include "platform/Streams.h"

namespace {

bool SameTracks(const TDOC_iTunesLibrary& A, const TDOC_iTunesLibrary& B) {
  if (A.TrackCount() != B.TrackCount() || A.PlaylistCount() != B.PlaylistCount()) return false;
  if (A.ApplicationVersion() != B.ApplicationVersion() || A.HostMusicLocation() != B.HostMusicLocation() ||
      A.PersistentID() != B.PersistentID())
    return false;
  for (int I = 0; I < A.TrackCount(); ++I) {
    const auto& X = *A.GetTrack(I);
    const auto& Y = *B.GetTrack(I);
    if (X.ID() != Y.ID() || X.PersistentID() != Y.PersistentID() || X.Name() != Y.Name() ||
        X.SizeInBytes() != Y.SizeInBytes() || X.DateAdded() != Y.DateAdded() ||
        X.OriginalLocation() != Y.OriginalLocation() || X.RelativeLocation() != Y.RelativeLocation())
      return false;
  }
  for (int I = 0; I < A.PlaylistCount(); ++I)
    if (A.GetPlaylist(I)->Name() != B.GetPlaylist(I)->Name() ||
        A.GetPlaylist(I)->TrackPersistentIDs() != B.GetPlaylist(I)->TrackPersistentIDs())
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
  TDOC_iTunesLibrary Memory;
  std::string Msg;
  const bool Ok = TDOC_iTunesLibrary::ReadFromPListXML_Memory(Bytes, "fuzz", &Memory, Msg);
  if (!Ok && Memory.TrackCount() != 0) __builtin_trap();

  // The same bytes as a file, read in parallel parts of a few bytes each.
  const int Fd = ::memfd_create("fuzz_itunes_library", MFD_CLOEXEC);
  if (Fd >= 0) {
    if (::write(Fd, Bytes.data(), Bytes.size()) == static_cast<ssize_t>(Bytes.size())) {
      TDOC_iTunesLibrary File;
      TiTunesPListReader::TOptions Options;
      Options.Threads = 2;
      Options.ParallelMinBytes = 0;
      Options.ChunkBytes = 48;
      const auto R = TiTunesPListReader::ReadFile("/proc/self/fd/" + std::to_string(Fd), File, Options);
      if ((R == TiTunesPListReader::TResult::Ok) != Ok || !SameTracks(Memory, File)) __builtin_trap();
    }
    ::close(Fd);
  }

  if (Ok) {
    TMemoryStream Stream;
    Memory.SaveTo_Stream(&Stream, "");
    const auto Copy = std::make_unique<TDOC_iTunesLibrary>(&Memory);
    if (Copy->TrackCount() != Memory.TrackCount()) __builtin_trap();
  }
  return 0;
}
