/*
 * Exercises the file-system helpers: existence checks, directory creation, 64-bit file times, user
 * and temp folders taken from the environment, path-string helpers, whole-file reads, opening
 * regular files only, and atomic saves and copies. The fixture gives each test its own temporary
 * directory, with helpers that write, read and list it, so most tests end by comparing the listing
 * to prove no temporary file was left. TLockHolder forks a child that holds an flock lock, and two
 * pipes sequence it with the test. Calls that could block on FIFOs or sockets are run through
 * RunBounded and must report Passed.
 */
#include "platform/Files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/Streams.h"
#include "support/ScopedEnv.h"
#include "support/SpecialFiles.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  // Names are relative to the temporary directory and are passed through unchanged, so odd forms
  // such as "a/b//c/" reach the code under test as written.
  std::string PathOf(const std::string& Name) const { return FTemp.File(Name); }
  void Write(const std::string& Name, const std::string& Bytes) const {
    // Binary mode keeps NUL and 0xFF bytes intact; the temporary stream is flushed and closed at
    // the end of this statement, before any later read.
    std::ofstream(PathOf(Name), std::ios::binary) << Bytes;
  }
  std::string Read(const std::string& Name) const {
    std::string Bytes;
    // Reads through the function under test; a failed read marks the test failed but still returns
    // what Bytes holds.
    EXPECT_TRUE(ReadFileBytes(PathOf(Name), Bytes));
    return Bytes;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> Result;
    // Only direct entries are listed; the sort is needed because directory_iterator gives no fixed
    // order.
    for (const auto& E : fs::directory_iterator(FDir)) Result.push_back(E.path().filename().string());
    std::sort(Result.begin(), Result.end());
    return Result;
  }

  // FTemp must be declared before FDir, because members are built in declaration order and FDir's
  // initializer reads FTemp.
  const qortest::TTempDir FTemp{"qor-files-"};
  const std::string FDir = FTemp.Str();
};

// A child process that holds Path under an flock lock until released.
class TLockHolder {
 public:
  // Ready carries one byte from child to parent once the lock is taken or refused; Release stays
  // open in the parent, and closing it gives the child end-of-file, which ends it and drops the
  // lock.
  TLockHolder(const std::string& Path, int Operation) {
    int Ready[2], Release[2];
    EXPECT_EQ(pipe(Ready), 0);
    EXPECT_EQ(pipe(Release), 0);
    FPid = fork();
    if (FPid == 0) {
      close(Ready[0]);
      close(Release[1]);
      // Without LOCK_NB the flock call waits until the lock is granted; 'y' is sent only when both
      // the open and the lock succeeded.
      const int Fd = open(Path.c_str(), O_RDONLY);
      char Byte = (Fd >= 0 && flock(Fd, Operation) == 0) ? 'y' : 'n';
      (void)!write(Ready[1], &Byte, 1);
      (void)!read(Release[0], &Byte, 1);
      // _exit skips atexit handlers and static destructors inherited from the test process.
      _exit(0);
    }
    // Each side closes the ends it does not use, so the child's read of Release sees end-of-file
    // only when FRelease is closed.
    close(Ready[1]);
    close(Release[0]);
    FRelease = Release[1];
    char Byte = 'n';
    // Blocks until the child has answered, so on return the lock is already held.
    EXPECT_EQ(read(Ready[0], &Byte, 1), 1);
    EXPECT_EQ(Byte, 'y');
    close(Ready[0]);
  }
  ~TLockHolder() {
    // Closing FRelease lets the child exit; waitpid reaps it, so its lock is gone before the next
    // statement runs.
    close(FRelease);
    int Status = 0;
    waitpid(FPid, &Status, 0);
  }

 private:
  pid_t FPid = -1;
  int FRelease = -1;
};

// Both checks follow symbolic links: a link to a file counts as a file, and a dangling link counts
// as neither.
TEST_F(FilesTest, ExistenceFollowsLinks) {
  Write("file.txt", "x");
  fs::create_directory(PathOf("folder"));
  fs::create_symlink(PathOf("file.txt"), PathOf("link-to-file"));
  fs::create_symlink(PathOf("folder"), PathOf("link-to-folder"));
  fs::create_symlink(PathOf("gone"), PathOf("dangling"));
  const struct {
    const char* Name;
    bool IsFile, IsFolder;
  } Cases[] = {
      {"file.txt", true, false},       {"folder", false, true},    {"link-to-file", true, false},
      {"link-to-folder", false, true}, {"dangling", false, false}, {"missing", false, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(FileExists(PathOf(C.Name)), C.IsFile);
    EXPECT_EQ(DirectoryExists(PathOf(C.Name)), C.IsFolder);
  }
  EXPECT_FALSE(FileExists(""));
  // Through the link the one-byte target is sized; a folder gives -1, and a second delete of the
  // same file reports false.
  EXPECT_EQ(FileSize(PathOf("link-to-file")), 1);
  EXPECT_EQ(FileSize(PathOf("folder")), -1);
  EXPECT_TRUE(DeleteFile(PathOf("file.txt")));
  EXPECT_FALSE(DeleteFile(PathOf("file.txt")));
}

// Doubled and trailing slashes are accepted, and an existing path returns true; a path under a
// plain file and an empty path both fail.
TEST_F(FilesTest, ForceDirectoriesMakesEveryMissingParent) {
  EXPECT_TRUE(ForceDirectories(PathOf("a/b//c/")));
  EXPECT_TRUE(DirectoryExists(PathOf("a/b/c")));
  EXPECT_TRUE(ForceDirectories(PathOf("a/b")));
  Write("plain", "x");
  EXPECT_FALSE(ForceDirectories(PathOf("plain/sub")));
  EXPECT_FALSE(ForceDirectories(""));
}

TEST_F(FilesTest, FileAgeIsSixtyFourBitSeconds) {
  Write("old.txt", "x");
  // 5'000'000'000 is above 2'147'483'647, so a 32-bit signed time would lose it.
  const int64_t Stamp = 5'000'000'000;  // beyond 2038
  const struct timespec Times[2] = {{Stamp, 0}, {Stamp, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, PathOf("old.txt").c_str(), Times, 0), 0);
  int64_t Seconds = 0;
  EXPECT_TRUE(FileAgeUnix(PathOf("old.txt"), Seconds));
  EXPECT_EQ(Seconds, Stamp);
  // The two-argument form reports a missing file as false; the one-argument form returns 0 for it.
  EXPECT_FALSE(FileAgeUnix(PathOf("missing"), Seconds));
  EXPECT_EQ(FileAgeUnix(PathOf("missing")), 0);
}

TEST_F(FilesTest, UserFoldersComeFromTheEnvironment) {
  const std::string Home = PathOf("home");
  const std::string Config = PathOf("config");
  ForceDirectories(Home + "/.config");
  ForceDirectories(Config);
  std::ofstream(Home + "/.config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                     "XDG_MUSIC_DIR=\"$HOME/My Tunes\"\n";
  std::ofstream(Config + "/user-dirs.dirs")
      << "XDG_MUSIC_DIR=\"/srv/music\"\nXDG_MUSIC_DIR=\"/srv/mu\\\"sic/\"\n";

  // Setting a variable to nullptr makes it absent, as the expected empty home path below shows.
  qortest::TScopedEnv Env;
  Env.Set("HOME", (Home + "/").c_str());
  Env.Set("XDG_CONFIG_HOME", nullptr);
  // The trailing slash given in HOME is dropped.
  EXPECT_EQ(GetHomePath(), Home);
  // With XDG_CONFIG_HOME unset, HOME/.config/user-dirs.dirs is read, its comment line is skipped,
  // and $HOME is expanded.
  EXPECT_EQ(GetMusicPath(), Home + "/My Tunes");
  Env.Set("XDG_CONFIG_HOME", Config.c_str());
  // When the key repeats, the last line wins: its escaped quote becomes a plain quote and its
  // trailing slash is dropped.
  EXPECT_EQ(GetMusicPath(), "/srv/mu\"sic");
  Env.Set("XDG_CONFIG_HOME", FDir.c_str());  // no user-dirs.dirs there
  // Without a user-dirs.dirs file, the music folder falls back to HOME/Music.
  EXPECT_EQ(GetMusicPath(), Home + "/Music");
  Env.Set("HOME", nullptr);
  EXPECT_EQ(GetHomePath(), "");
  EXPECT_EQ(GetMusicPath(), "");

  // Order is TMP, then TMPDIR, then TEMP, then /tmp; an empty TMP is passed over like an unset
  // one, and a trailing slash is removed.
  const struct {
    const char *Tmp, *TmpDir, *Temp, *Expected;
  } Temps[] = {
      {"/t1/", "/t2", "/t3", "/t1"},
      {nullptr, "/t2", "/t3", "/t2"},
      {"", nullptr, "/t3", "/t3"},
      {nullptr, nullptr, nullptr, "/tmp"},
  };
  for (const auto& T : Temps) {
    SCOPED_TRACE(T.Expected);
    Env.Set("TMP", T.Tmp);
    Env.Set("TMPDIR", T.TmpDir);
    Env.Set("TEMP", T.Temp);
    EXPECT_EQ(GetTempPath(), T.Expected);
  }
}

TEST_F(FilesTest, ProgramPathIsThisTest) {
  // Expects the test binary to be built under this exact name.
  EXPECT_EQ(ExtractFileName(GetProgramPath()), "platform_Files_test");
}

// FilePath keeps the trailing slash and FileDir drops it, except that the root stays "/"; only the
// last dot part is the extension, so "name.tar.gz" gives ".gz" and "dir.d/file" gives none.
TEST(FilePathTest, Helpers) {
  const struct {
    const char *Path, *FilePath, *FileDir, *FileName, *FileExt;
  } Cases[] = {
      {"/home/u/Music/track 1.m4a", "/home/u/Music/", "/home/u/Music", "track 1.m4a", ".m4a"},
      {"name.tar.gz", "", "", "name.tar.gz", ".gz"},
      {"/file", "/", "/", "file", ""},
      {"dir.d/file", "dir.d/", "dir.d", "file", ""},
      {"/a/b/", "/a/b/", "/a/b", "", ""},
      {"", "", "", "", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Path);
    EXPECT_EQ(ExtractFilePath(C.Path), C.FilePath);
    EXPECT_EQ(ExtractFileDir(C.Path), C.FileDir);
    EXPECT_EQ(ExtractFileName(C.Path), C.FileName);
    EXPECT_EQ(ExtractFileExt(C.Path), C.FileExt);
  }
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a"), "/a");
  EXPECT_EQ(CombinePath("/a", "b"), "/a/b");
  EXPECT_EQ(CombinePath("/a/", "b"), "/a/b");
  // An absolute second part replaces the first; an empty first part yields the second alone.
  EXPECT_EQ(CombinePath("/a", "/b"), "/b");
  EXPECT_EQ(CombinePath("", "b"), "b");
}

TEST_F(FilesTest, ReadFileBytesReadsWholeFilesOnly) {
  const std::string Binary("a\0b\xFF\n", 5);
  Write("data.bin", Binary);
  EXPECT_EQ(Read("data.bin"), Binary);
  // On failure the output string keeps its earlier content, both for a missing file and for a
  // directory.
  std::string Bytes = "kept";
  EXPECT_FALSE(ReadFileBytes(PathOf("missing"), Bytes));
  EXPECT_FALSE(ReadFileBytes(FDir, Bytes));
  EXPECT_EQ(Bytes, "kept");
}

TEST_F(FilesTest, OpenRegularFileRefusesEverythingElseAtOnce) {
  Write("plain.txt", "x");
  const int Fd = OpenRegularFile(PathOf("plain.txt"), O_RDWR);
  ASSERT_GE(Fd, 0);
  // The descriptor is blocking and close-on-exec.
  EXPECT_EQ(::fcntl(Fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(Fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(Fd);

  const qortest::TSpecialFiles Special(FDir);
  ASSERT_EQ(Special.All().size(), 4u);
  for (const auto& S : Special.All()) {
    for (const int Flags : {O_RDONLY, O_WRONLY, O_RDWR | O_CREAT}) {
      SCOPED_TRACE(S.Kind + " flags " + std::to_string(Flags));
      // A folder is refused with EISDIR and every other special entry with ENXIO, for read, write
      // and create flags alike.
      const int Expected = S.Folder ? EISDIR : ENXIO;
      EXPECT_EQ(
          qortest::RunBounded([&] { return OpenRegularFile(S.Path, Flags, 0666) < 0 && errno == Expected; }),
          qortest::TBoundedRun::Passed);
    }
  }
}

// Both whole-file reads and atomic saves must refuse every special entry without blocking.
TEST_F(FilesTest, WholeFileReadsAndSavesRefuseSpecialFilesAtOnce) {
  const qortest::TSpecialFiles Special(FDir);
  for (const auto& S : Special.All()) {
    SCOPED_TRACE(S.Kind);
    EXPECT_EQ(qortest::RunBounded([&] {
                std::string Bytes;
                return !ReadFileBytes(S.Path, Bytes);
              }),
              qortest::TBoundedRun::Passed);
    EXPECT_EQ(qortest::RunBounded([&] { return !AtomicWriteFile(S.Path, "new"); }),
              qortest::TBoundedRun::Passed);
  }
  // A link to a FIFO is followed to it and refused the same way; nothing is left behind.
  fs::create_symlink(PathOf("fifo"), PathOf("link"));
  EXPECT_EQ(qortest::RunBounded([&] { return !AtomicWriteFile(PathOf("link"), "new"); }),
            qortest::TBoundedRun::Passed);
  // The FIFO is still a FIFO and no extra name exists, so the save neither replaced it through the
  // link nor left a temporary file.
  EXPECT_EQ(Names(), (std::vector<std::string>{"fifo", "folder", "link", "socket"}));
  EXPECT_TRUE(fs::is_fifo(PathOf("fifo")));
}

TEST_F(FilesTest, AtomicWriteFromAWriterAndWholeFileCopies) {
  // Over a chunk boundary, from a source whose position is elsewhere, which stays where it was.
  std::string Big(3 * (1 << 20) + 17, '\0');
  // 3 MiB plus 17 bytes crosses chunk boundaries; the pattern makes misplaced or repeated chunks
  // visible.
  for (size_t I = 0; I < Big.size(); ++I) Big[I] = static_cast<char>(I * 131 + I / 7);
  Write("source", Big);
  const int Source = ::open(PathOf("source").c_str(), O_RDONLY);
  ASSERT_GE(Source, 0);
  // The source offset is set to 5; the copy must still hold the whole file from byte 0 and leave
  // the offset at 5 afterwards.
  ASSERT_EQ(::lseek(Source, 5, SEEK_SET), 5);
  ASSERT_TRUE(AtomicWriteFile(PathOf("copy"), [&](int Fd) { return CopyFileContent(Source, Fd); }));
  EXPECT_EQ(Read("copy"), Big);
  EXPECT_EQ(::lseek(Source, 0, SEEK_CUR), 5);

  Write("kept", "old");
  // The writer writes 3 bytes and then reports failure, so the save fails and the old content
  // stays.
  EXPECT_FALSE(AtomicWriteFile(PathOf("kept"), [](int Fd) { return ::write(Fd, "new", 3) == 3 && false; }));
  EXPECT_EQ(Read("kept"), "old");
  // A copy from descriptor -1 fails, and so does the save.
  EXPECT_FALSE(AtomicWriteFile(PathOf("kept"), [&](int) { return CopyFileContent(-1, Source); }));
  EXPECT_EQ(Read("kept"), "old");
  ::close(Source);
  EXPECT_EQ(Names(), (std::vector<std::string>{"copy", "kept", "source"}));  // no temporary file left
}

TEST_F(FilesTest, AFileHeldByAnotherProcessIsNeitherReadNorReplaced) {
  Write("held.xml", "old");
  {
    // While another process holds an exclusive lock, reads, saves and a plain read stream all
    // fail; only the share-all mode opens.
    TLockHolder Holder(PathOf("held.xml"), LOCK_EX);
    std::string Bytes;
    EXPECT_FALSE(ReadFileBytes(PathOf("held.xml"), Bytes));
    EXPECT_FALSE(AtomicWriteFile(PathOf("held.xml"), "new"));
    EXPECT_THROW(TFileStream(PathOf("held.xml"), TFileMode::fmOpenRead), EStreamError);
    EXPECT_NO_THROW(TFileStream(PathOf("held.xml"), TFileMode::fmOpenReadShareAll));
  }
  {
    // A shared lock lets readers in but still stops saves.
    TLockHolder Reader(PathOf("held.xml"), LOCK_SH);
    EXPECT_EQ(Read("held.xml"), "old");                        // readers share
    EXPECT_FALSE(AtomicWriteFile(PathOf("held.xml"), "new"));  // but keep writers out
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"held.xml"});  // no temporary file left
  // Once both holders are gone, the same save succeeds.
  EXPECT_TRUE(AtomicWriteFile(PathOf("held.xml"), "new"));
  EXPECT_EQ(Read("held.xml"), "new");
}

TEST_F(FilesTest, AtomicWriteKeepsTheModeAndFollowsLinks) {
  Write("real.xml", "old");
  ASSERT_EQ(chmod(PathOf("real.xml").c_str(), 0640), 0);
  // A chain of relative and absolute links: the save must write the final target and leave both
  // links in place.
  fs::create_symlink("real.xml", PathOf("link.xml"));  // relative, as users make them
  fs::create_symlink(PathOf("link.xml"), PathOf("link2.xml"));
  fs::create_symlink("later.xml", PathOf("dangling.xml"));

  EXPECT_TRUE(AtomicWriteFile(PathOf("link2.xml"), "new"));
  EXPECT_TRUE(fs::is_symlink(PathOf("link2.xml")));
  EXPECT_TRUE(fs::is_symlink(PathOf("link.xml")));
  EXPECT_EQ(Read("real.xml"), "new");
  struct stat Info {};
  ASSERT_EQ(stat(PathOf("real.xml").c_str(), &Info), 0);
  // Replacing the content keeps the target's 0640 mode.
  EXPECT_EQ(Info.st_mode & 07777, 0640u);

  // The umask is restored right after the save so later tests see the usual one.
  const mode_t OldMask = umask(027);
  EXPECT_TRUE(AtomicWriteFile(PathOf("dangling.xml"), "created"));
  umask(OldMask);
  EXPECT_TRUE(fs::is_symlink(PathOf("dangling.xml")));
  // A dangling link gets its target created; 0666 masked by 027 gives 0640.
  EXPECT_EQ(Read("later.xml"), "created");
  ASSERT_EQ(stat(PathOf("later.xml").c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 07777, 0640u);  // 0666 less the umask

  EXPECT_EQ(Names(),
            (std::vector<std::string>{"dangling.xml", "later.xml", "link.xml", "link2.xml", "real.xml"}));
}

// A folder, a missing parent folder, a link loop and an empty path all fail, and the listing stays
// unchanged.
TEST_F(FilesTest, AtomicWriteFailsWithoutTouchingAnything) {
  fs::create_directory(PathOf("folder"));
  fs::create_symlink("loop-b", PathOf("loop-a"));
  fs::create_symlink("loop-a", PathOf("loop-b"));
  for (const char* Name : {"folder", "no-folder/file.xml", "loop-a", ""}) {
    SCOPED_TRACE(Name);
    EXPECT_FALSE(AtomicWriteFile(*Name ? PathOf(Name) : std::string(), "x"));
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "loop-a", "loop-b"}));
}

TEST_F(FilesTest, ASaveCutOffHalfWayLeavesTheOldFile) {
  // The child may write 1 MiB per file; its save of 8 MiB is cut off mid-write, either by the
  // signal (the process dies there) or, with the signal ignored, by a failing write.
  const struct {
    const char* Name;
    bool IgnoreSignal;
  } Cases[] = {{"killed mid-write", false}, {"write fails", true}};
  // 5 + 1000 + 6 = 1011 bytes, far below the child's 1 MiB file-size limit.
  const std::string Old = "<old>" + std::string(1000, 'o') + "</old>";
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Write("settings.xml", Old);
    const pid_t Pid = fork();
    if (Pid == 0) {
      // A core limit of 0 stops the killed child from writing a core dump; the 1 MiB size limit
      // cuts off the 8 MiB save.
      const struct rlimit NoCore { 0, 0 }, Small{1 << 20, 1 << 20};
      setrlimit(RLIMIT_CORE, &NoCore);
      setrlimit(RLIMIT_FSIZE, &Small);
      // With the default action, SIGXFSZ kills the child mid-write; when it is ignored, the write
      // fails with EFBIG and the save must return false.
      signal(SIGXFSZ, C.IgnoreSignal ? SIG_IGN : SIG_DFL);
      const bool Saved = AtomicWriteFile(PathOf("settings.xml"), std::string(8 << 20, 'n'));
      // Exit code 1 tells the parent that the save reported failure.
      _exit(Saved ? 0 : 1);
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
    if (C.IgnoreSignal) {
      EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 1);
      // Only when the save ran to its failure is it expected to have cleaned up its temporary
      // file.
      EXPECT_EQ(Names(), std::vector<std::string>{"settings.xml"});
    } else {
      EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGXFSZ);
    }
    EXPECT_EQ(Read("settings.xml"), Old);
    // A killed child may leave a partial temporary file; removing it keeps the next case's listing
    // check exact.
    for (const auto& Name : Names())
      if (Name != "settings.xml") fs::remove(PathOf(Name));  // what the dead process left behind
  }
}

}  // namespace
