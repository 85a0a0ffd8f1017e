/*
 * Tests the stream classes of platform/Streams.h. Memory, file and scratch-file streams all run
 * one shared sequence of writes, seeks, reads and resizes. Further cases cover unnamed scratch
 * files, copying all of a source or a count of bytes, offsets past 4 GiB, what a second opener may
 * do while a first holds the file, and refusal of missing paths, folders and special files. Each
 * test gets a fresh temporary folder from the fixture, and PathOf builds file paths inside it.
 */
#include "platform/Streams.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/Files.h"
#include "support/SpecialFiles.h"
#include "support/TempDir.h"

namespace {

// FDir is initialised from FTemp, so it must stay declared after FTemp.
class StreamsTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& Name) const { return FTemp.File(Name); }

  const qortest::TTempDir FTemp{"qor-streams-"};
  const std::string FDir = FTemp.Str();
};

// Reads from the current position to the end; at the end it yields an empty string, and ReadBuffer
// throws if the stream delivers fewer bytes than asked.
std::string ReadAll(TStream& S) {
  std::string Result(static_cast<size_t>(S.Size() - S.Position()), '\0');
  S.ReadBuffer(Result.data(), static_cast<int64_t>(Result.size()));
  return Result;
}

// Runs the same moves over a memory stream and a file stream: both must agree.
void CheckReadWriteSeekSize(TStream& S) {
  // "Hello, world" is 12 bytes, so both position and size land on 12.
  S.WriteString("Hello, world");
  EXPECT_EQ(S.Position(), 12);
  EXPECT_EQ(S.Size(), 12);
  EXPECT_EQ(S.Seek(-5, TSeekOrigin::soEnd), 7);
  // Seeking 5 back from the end of 12 gives 7; the 6 bytes of "There!" replace the 5 of "world"
  // and add one, for a size of 13.
  S.WriteString("There!");  // overwrites the end and grows by one
  EXPECT_EQ(S.Size(), 13);
  S.SetPosition(0);
  EXPECT_EQ(ReadAll(S), "Hello, There!");

  char Buffer[8];
  // Read reports a short count (here 0), while ReadBuffer turns any shortfall into EStreamError.
  EXPECT_EQ(S.Read(Buffer, sizeof Buffer), 0);  // at the end
  EXPECT_THROW(S.ReadBuffer(Buffer, 1), EStreamError);

  S.SetPosition(2);
  // From position 2 a relative seek of 3 gives 5, and SetSize(5) then truncates to "Hello".
  EXPECT_EQ(S.Seek(3, TSeekOrigin::soCurrent), 5);
  S.SetSize(5);
  EXPECT_EQ(S.Size(), 5);
  S.SetPosition(0);
  EXPECT_EQ(ReadAll(S), "Hello");
}

TEST_F(StreamsTest, MemoryAndFileStreamsReadWriteSeekAndSize) {
  TMemoryStream Memory;
  CheckReadWriteSeekSize(Memory);
  EXPECT_EQ(Memory.Bytes(), "Hello");
  // A memory stream refuses a position before its start.
  EXPECT_THROW(Memory.Seek(-1, TSeekOrigin::soBeginning), EStreamError);

  TFileStream File(PathOf("rw.bin"), TFileMode::fmCreate);
  CheckReadWriteSeekSize(File);

  // Takes a folder, not a file name.
  TTempFileStream Scratch(FDir);
  CheckReadWriteSeekSize(Scratch);
}

TEST_F(StreamsTest, ScratchFilesHaveNoNameAndGoWithTheirStream) {
  std::string Fd;
  {
    TTempFileStream Scratch(FDir);
    Scratch.WriteString("payload");
    struct stat Info {};
    // The scratch file is owner-only (0600), has no link left, and still carries a name under FDir
    // starting with ".qor-".
    ASSERT_EQ(::fstat(Scratch.Handle(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 0777, 0600u);
    EXPECT_EQ(Info.st_nlink, 0u);  // no name left in the folder
    EXPECT_EQ(Scratch.FileName().rfind(FDir + "/.qor-", 0), 0u);
    // On Linux this link points at the open file, and its target ends in "(deleted)" once the name
    // is gone.
    Fd = "/proc/self/fd/" + std::to_string(Scratch.Handle());
    EXPECT_NE(std::filesystem::read_symlink(Fd).string().find("(deleted)"), std::string::npos);
  }
  std::error_code Gone;
  // With the stream gone the descriptor is closed, so the error_code overload fails and returns an
  // empty path; the folder holds nothing.
  EXPECT_TRUE(std::filesystem::read_symlink(Fd, Gone).empty());  // closed with the stream
  EXPECT_TRUE(std::filesystem::is_empty(FDir));

  // A folder that does not exist cannot take a scratch file.
  EXPECT_THROW(TTempFileStream(PathOf("missing-folder")), EStreamError);
}

TEST_F(StreamsTest, StringStreamHoldsItsText) {
  TStringStream S("abc");
  EXPECT_EQ(S.Size(), 3);
  EXPECT_EQ(S.Position(), 0);
  S.Seek(0, TSeekOrigin::soEnd);
  // Non-ASCII UTF-8 bytes are stored and returned as they are.
  S.WriteString("d\xC3\xA9");
  EXPECT_EQ(S.DataString(), "abcd\xC3\xA9");
}

TEST_F(StreamsTest, CopyFromTakesAllOrACount) {
  // Over 3 MiB, with each byte computed from its index, so a dropped or misplaced range fails the
  // comparison.
  std::string Big(3 * 1024 * 1024 + 17, '\0');
  for (size_t I = 0; I < Big.size(); ++I) Big[I] = static_cast<char>(I * 7);
  TStringStream Source(Big);
  Source.Seek(100, TSeekOrigin::soBeginning);

  TMemoryStream All;
  // A count of 0 copies the whole source from its start, ignoring the position 100 it was left at.
  EXPECT_EQ(All.CopyFrom(Source, 0), static_cast<int64_t>(Big.size()));  // 0: from the start
  EXPECT_EQ(All.Bytes(), Big);

  Source.SetPosition(10);
  TFileStream Part(PathOf("part.bin"), TFileMode::fmCreate);
  // A positive count copies from the current position (10) and leaves the source 5 bytes further
  // on.
  EXPECT_EQ(Part.CopyFrom(Source, 5), 5);
  EXPECT_EQ(Source.Position(), 15);
  Part.SetPosition(0);
  EXPECT_EQ(ReadAll(Part), Big.substr(10, 5));

  Source.Seek(-2, TSeekOrigin::soEnd);
  // Only 2 bytes remain, so asking for 3 throws.
  EXPECT_THROW(Part.CopyFrom(Source, 3), EStreamError);
}

TEST_F(StreamsTest, FileStreamHandlesFilesOverFourGiB) {
  // 5 GiB plus 3 bytes, beyond what a 32-bit offset can hold; writing there leaves a gap before
  // "tail".
  const int64_t Far = (int64_t{5} << 30) + 3;
  {
    TFileStream S(PathOf("big.bin"), TFileMode::fmCreate);
    EXPECT_EQ(S.Seek(Far, TSeekOrigin::soBeginning), Far);
    S.WriteString("tail");
    EXPECT_EQ(S.Size(), Far + 4);
  }
  // The size seen by FileSize after the stream closes matches Far + 4.
  EXPECT_EQ(FileSize(PathOf("big.bin")), Far + 4);
  TFileStream S(PathOf("big.bin"), TFileMode::fmOpenRead);
  EXPECT_EQ(S.Seek(-4, TSeekOrigin::soEnd), Far);
  EXPECT_EQ(ReadAll(S), "tail");
}

// In the table, readers admit other readers but no writer, a read-write opener admits only
// fmOpenReadShareAll, fmCreate admits nobody, and a fmOpenReadShareAll holder admits a read-write
// opener.
TEST_F(StreamsTest, FileStreamShareRules) {
  // The first opener holds the file; can a second one open it too?
  const struct {
    TFileMode First, Second;
    bool SecondOpens;
  } Cases[] = {
      {TFileMode::fmOpenRead, TFileMode::fmOpenRead, true},
      {TFileMode::fmOpenRead, TFileMode::fmOpenReadShareAll, true},
      {TFileMode::fmOpenRead, TFileMode::fmOpenReadWrite, false},
      {TFileMode::fmOpenRead, TFileMode::fmCreate, false},
      {TFileMode::fmOpenReadWrite, TFileMode::fmOpenRead, false},
      {TFileMode::fmOpenReadWrite, TFileMode::fmOpenReadShareAll, true},
      {TFileMode::fmCreate, TFileMode::fmOpenRead, false},
      {TFileMode::fmCreate, TFileMode::fmOpenReadWrite, false},
      {TFileMode::fmOpenReadShareAll, TFileMode::fmOpenReadWrite, true},
  };
  const std::string Path = PathOf("shared.txt");
  for (const auto& C : Cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(C.First) << " then " << static_cast<int>(C.Second));
    // Rewrites the 7-byte file for each case, so a truncation in one case cannot affect the next.
    ASSERT_TRUE(AtomicWriteFile(Path, "content"));
    auto First = std::make_unique<TFileStream>(Path, C.First);
    std::unique_ptr<TFileStream> Second;
    if (C.SecondOpens) {
      EXPECT_NO_THROW(Second = std::make_unique<TFileStream>(Path, C.Second));
    } else {
      EXPECT_THROW(Second = std::make_unique<TFileStream>(Path, C.Second), EStreamError);
      // A fmCreate first opener has already emptied the file, so the size is checked only for the
      // other modes.
      if (C.First != TFileMode::fmCreate) {
        EXPECT_EQ(FileSize(Path), 7);  // a refused create truncates nothing
      }
    }
    // Both streams close before the next case rewrites the file, so no open stream from this case
    // can refuse it.
    Second.reset();
    First.reset();
  }
}

// Read modes need an existing file, create needs an existing parent folder, and the folder itself
// is refused in both.
TEST_F(StreamsTest, OpeningAMissingFileOrAFolderFails) {
  const struct {
    std::string Path;
    TFileMode Mode;
  } Cases[] = {
      {PathOf("missing.txt"), TFileMode::fmOpenRead},
      {PathOf("missing.txt"), TFileMode::fmOpenReadWrite},
      {PathOf("no/such/folder.txt"), TFileMode::fmCreate},
      {FDir, TFileMode::fmOpenRead},
      {FDir, TFileMode::fmCreate},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Path);
    EXPECT_THROW(TFileStream(C.Path, C.Mode), EStreamError);
  }
}

TEST_F(StreamsTest, SpecialFilesAreRefusedAtOnceInEveryMode) {
  const qortest::TSpecialFiles Special(FDir);
  for (const auto& S : Special.All()) {
    for (const TFileMode Mode : {TFileMode::fmCreate, TFileMode::fmOpenRead, TFileMode::fmOpenReadShareAll,
                                 TFileMode::fmOpenReadWrite}) {
      SCOPED_TRACE(S.Kind + " mode " + std::to_string(static_cast<int>(Mode)));
      // The open runs under RunBounded, which must report Passed; the lambda returns true only
      // when the open throws.
      EXPECT_EQ(qortest::RunBounded([&] {
                  try {
                    TFileStream File(S.Path, Mode);
                    return false;
                  } catch (const EStreamError& E) {
                    // Folders may fail with any message; every other special file must be refused
                    // with "Not a regular file.".
                    return S.Folder || std::string(E.what()).find("Not a regular file.") != std::string::npos;
                  }
                }),
                qortest::TBoundedRun::Passed);
    }
  }
}

}  // namespace
