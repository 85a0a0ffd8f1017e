// The update tool against the simulator's update record and payloads (inside the private network
// namespace): which records offer an update, which downloads are refused, replaced checks, and how
// the updater program and the archive are written.

#include "app/core/CliTool_ApplicationUpdate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/Thread.h"
#include "support/MainThreadPump.h"
#include "support/ScopedEnv.h"
#include "support/SimProcess.h"
#include "support/SpecialFiles.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace qortest;

// Every record and payload address these tests serve starts with this simulator address.
const std::string kBase = "http://127.0.0.2:9720";
const std::string kRecordUrl = kBase + "/update/record.xml";
// The length is given because the bytes hold a zero that would end a C string. The literal is
// split after "\x7F" so the letters that follow are not read as further hex digits. That makes 24
// + 300 = 324 bytes, the exact limit used in PayloadOverTheLimitIsAFailedDownload.
const std::string kUpdaterBytes = std::string(
                                      "\x7F"
                                      "ELF\0\x01\x02 updater program\n",
                                      24) +
                                  std::string(300, 'u');
// That is 6 + 100 = 106 bytes; the explicit length keeps the two zero bytes.
const std::string kArchiveBytes = std::string("PK\x03\x04\0\0", 6) + std::string(100, 'z');

std::string ReadFile(const fs::path& Path) {
  return TSimProcess::ReadAll(Path);
}

void WriteFile(const fs::path& Path, const std::string& Bytes) {
  // An existing file is truncated, so shorter content leaves no old tail.
  std::ofstream(Path, std::ios::binary) << Bytes;
}

// The values of the update record the simulator serves.
struct TUpdateRecordValues {
  std::string Version = "2.0.0.5";
  std::string Kind = "EXE";
  std::string UpdaterUrl = kBase + "/update/payload/updater.bin";
  std::string SetupFilename = "QORiTunesHelper 2.0.0.5.zip";
  std::string SetupUrl = kBase + "/update/payload/setup.zip";
};

std::string RecordText(const TUpdateRecordValues& R) {
  // Only the version and the mac entries come from R; the win entries are fixed.
  return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><QORv2_Application_Update>"
         "<application_update><application_name>zArevi Vuduza</application_name><version>" +
         R.Version + "</version><updater_win_url>" + kBase +
         "/update/payload/win.exe</updater_win_url><updater_mac_url>" + R.UpdaterUrl +
         "</updater_mac_url><setup_win_filename>setup.exe</setup_win_filename><setup_win_url>" + kBase +
         "/update/payload/win.exe</setup_win_url><setup_win_kind>EXE</setup_win_kind><setup_mac_filename>" +
         R.SetupFilename + "</setup_mac_filename><setup_mac_url>" + R.SetupUrl +
         "</setup_mac_url><setup_mac_kind>" + R.Kind +
         "</setup_mac_kind></application_update></QORv2_Application_Update>";
}

class ApplicationUpdateToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests are skipped, not failed, when the simulator cannot run here.
    if (const std::string Reason = TSimProcess::SkipReason(); !Reason.empty()) GTEST_SKIP() << Reason;
    fs::create_directories(FDir / "payload");
    WriteFile(FDir / "payload" / "updater.bin", kUpdaterBytes);
    WriteFile(FDir / "payload" / "setup.zip", kArchiveBytes);
    // The folder name holds a blank. TMP points at this folder, and UpdaterFileName below places
    // the updater under TMP.
    FTemp = FDir / "temp folder";
    fs::create_directories(FTemp);
    FEnv.Set("TMP", FTemp.c_str());
  }

  void TearDown() override {
    FSim.reset();
    // Let cancelled checks end and free themselves before the next test.
    PumpUntilQuiet(100);
  }

  // Starts a new simulator on 127.0.0.2 serving Record and the payload folder, plus Args.
  void StartSim(const TUpdateRecordValues& Record, std::vector<std::string> Args = {}) {
    // Only one simulator runs at a time, and the old one is stopped before the record file is
    // rewritten.
    FSim.reset();
    WriteFile(FDir / "record.xml", RecordText(Record));
    // The record and payload options follow the caller's own Args.
    Args.insert(Args.end(), {"--update-record", (FDir / "record.xml").string(), "--payload-dir",
                             (FDir / "payload").string()});
    FSim = std::make_unique<TSimProcess>();
    ASSERT_TRUE(FSim->Start(Args)) << "qor-sim did not start";
  }

  // How many requests for Target the simulator logged (it is stopped first, so the log is complete).
  int Requests(const std::string& Target) {
    // Tests call this several times in a row, and the later calls read the same stopped log. No
    // further check can reach this simulator until StartSim runs again.
    FSim->Stop();
    int Count = 0;
    for (const std::string& Line : FSim->RequestLines())
      if (Line.rfind("GET " + Target + " ", 0) == 0) ++Count;
    return Count;
  }

  // Runs the main-thread queue until Tool has reported Count times (or a minute has passed).
  static void WaitForReports(const int& Reports, int Count = 1) {
    // Reports is read by reference, so the pump sees each increment made by the callback.
    PumpUntil([&] { return Reports >= Count; }, 60000);
  }

  // One finished check of Url with a new tool for RunningVersion.
  struct TChecked {
    std::unique_ptr<TCliTool_ApplicationUpdate> Tool;
    int Reports = 0;
  };
  std::unique_ptr<TChecked> Check(const std::string& RunningVersion, const std::string& Url = kRecordUrl,
                                  int64_t MaxPayloadBytes = 0) {
    // The record lives on the heap, so the callback's pointer R stays valid after Result moves to
    // the caller.
    auto Result = std::make_unique<TChecked>();
    Result->Tool = std::make_unique<TCliTool_ApplicationUpdate>(nullptr, RunningVersion);
    // A value of 0 keeps the tool's own payload limit.
    if (MaxPayloadBytes > 0) Result->Tool->SetMaxPayloadBytes(MaxPayloadBytes);
    TChecked* R = Result.get();
    R->Tool->OnUpdateAvailable = [R](TObject* Sender) {
      EXPECT_EQ(Sender, R->Tool.get());
      ++R->Reports;
    };
    R->Tool->CheckForUpdate(Url);
    WaitForReports(R->Reports);
    // Every check reports exactly once, whether or not it found a record or an update.
    EXPECT_EQ(R->Reports, 1);
    EXPECT_FALSE(R->Tool->Checking());
    return Result;
  }

  // Members are destroyed in reverse order, so FSim goes first and the folder FDir last.
  const TTempDir FDir{"update-tool."};
  fs::path FTemp;
  TScopedEnv FEnv;
  std::unique_ptr<TSimProcess> FSim;
};

struct TVersionCase {
  const char* Name;
  const char* Running;
  bool Offered;
};

const TVersionCase kVersionCases[] = {
    {"older build", "2.0.0.4", true},
    {"equal build", "2.0.0.5", false},
    {"newer build", "2.0.1", false},
    {"no running version", "", false},
};

TEST_F(ApplicationUpdateToolTest, OnlyAnOlderBuildFetchesTheUpdater) {
  StartSim({});
  for (const TVersionCase& Case : kVersionCases) {
    SCOPED_TRACE(Case.Name);
    auto C = Check(Case.Running);
    ASSERT_NE(C->Tool->Data(), nullptr);
    EXPECT_EQ(C->Tool->Data()->Version(), "2.0.0.5");
    EXPECT_EQ(C->Tool->UpdateAvailable(), Case.Offered);
    EXPECT_EQ(C->Tool->CanPerformUpdate(), Case.Offered);
    EXPECT_FALSE(C->Tool->CanSaveUpdate());
  }
  // There is one record request per case, but only the older build went on to fetch the updater.
  EXPECT_EQ(Requests("/update/record.xml"), 4);
  EXPECT_EQ(Requests("/update/payload/updater.bin"), 1);
}

TEST_F(ApplicationUpdateToolTest, ArchiveIsSavedAgainAndIntoNewFolders) {
  TUpdateRecordValues Record;
  // Blanks and lower case in the kind still give an archive update, which can be saved but not
  // performed.
  Record.Kind = " zip ";
  StartSim(Record);
  auto C = Check("1.9");
  ASSERT_TRUE(C->Tool->UpdateAvailable());
  ASSERT_TRUE(C->Tool->CanSaveUpdate());
  EXPECT_FALSE(C->Tool->CanPerformUpdate());
  EXPECT_EQ(C->Tool->Data()->Setup_Filename(), "QORiTunesHelper 2.0.0.5.zip");
  EXPECT_FALSE(C->Tool->PerformUpdate());

  const fs::path Target = FDir / "new folder" / "deeper" / "QORiTunesHelper 2.0.0.5.zip";
  // Folders missing on the way to the target are created.
  ASSERT_TRUE(C->Tool->SaveUpdate(Target.string()));
  EXPECT_EQ(ReadFile(Target), kArchiveBytes);
  // The longer old content must be replaced whole, leaving no tail past the archive's bytes.
  WriteFile(Target,
            "older content that is longer than the archive itself, to be replaced whole ......"
            "................................................................................");
  ASSERT_TRUE(C->Tool->SaveUpdate(Target.string()));
  EXPECT_EQ(ReadFile(Target), kArchiveBytes);
  // Saving does not use up the update, unlike PerformUpdate below.
  EXPECT_TRUE(C->Tool->UpdateAvailable());

  // A bare name with no folder part and an empty name are both refused.
  EXPECT_FALSE(C->Tool->SaveUpdate("no-folder.zip"));
  EXPECT_FALSE(C->Tool->SaveUpdate(""));
}

TEST_F(ApplicationUpdateToolTest, PerformUpdateWritesTheUpdaterAndFailsToStartIt) {
  StartSim({});
  // A link planted where the updater goes is replaced, never followed.
  WriteFile(FDir / "victim", "victim");
  // The link points outside the temporary folder, at a file whose content is checked afterwards.
  fs::create_symlink(FDir / "victim", FTemp / "BWQORUpdater.exe");

  auto C = Check("2.0.0.4");
  ASSERT_TRUE(C->Tool->CanPerformUpdate());
  // An EXE update cannot be saved as an archive.
  EXPECT_FALSE(C->Tool->SaveUpdate((FDir / "x.zip").string()));
  EXPECT_EQ(TCliTool_ApplicationUpdate::UpdaterFileName(), (FTemp / "BWQORUpdater.exe").string());
  EXPECT_FALSE(C->Tool->PerformUpdate());  // "runas" is no command here

  EXPECT_FALSE(fs::is_symlink(FTemp / "BWQORUpdater.exe"));
  EXPECT_EQ(ReadFile(FTemp / "BWQORUpdater.exe"), kUpdaterBytes);
  EXPECT_EQ(ReadFile(FDir / "victim"), "victim");
  // One PerformUpdate uses up the update, even though starting the updater failed.
  EXPECT_FALSE(C->Tool->UpdateAvailable());
  EXPECT_FALSE(C->Tool->CanPerformUpdate());
  EXPECT_FALSE(C->Tool->PerformUpdate());

  // A temporary folder given with a trailing "/" gives the same file; an old file is replaced.
  FEnv.Set("TMP", (FTemp.string() + "/").c_str());
  EXPECT_EQ(TCliTool_ApplicationUpdate::UpdaterFileName(), (FTemp / "BWQORUpdater.exe").string());
  // A leftover file with other content is overwritten by the next PerformUpdate.
  WriteFile(FTemp / "BWQORUpdater.exe", "stale");
  auto Again = Check("2.0.0.4");
  EXPECT_FALSE(Again->Tool->PerformUpdate());
  EXPECT_EQ(ReadFile(FTemp / "BWQORUpdater.exe"), kUpdaterBytes);
}

TEST_F(ApplicationUpdateToolTest, IncompleteOrUnknownMacEntriesOfferNothing) {
  // Each case changes one field of the default record through designated initializers.
  const struct {
    const char* Name;
    TUpdateRecordValues Record;
    TApplicationUpdateKind Kind;
  } Cases[] = {
      {"no setup address (an updater address alone is not enough)",
       {.SetupUrl = ""},
       TApplicationUpdateKind::ukEXE},
      {"unknown kind", {.Kind = "DMG"}, TApplicationUpdateKind::ukUnknown},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    StartSim(Case.Record);
    auto C = Check("1.0");
    ASSERT_NE(C->Tool->Data(), nullptr);
    EXPECT_FALSE(C->Tool->Data()->Setup_OK());
    EXPECT_EQ(C->Tool->Data()->Setup_Kind(), Case.Kind);
    EXPECT_FALSE(C->Tool->UpdateAvailable());
    // Neither record leads to any payload request; StartSim in the next round restarts the
    // simulator that Requests stopped.
    EXPECT_EQ(Requests("/update/payload/updater.bin") + Requests("/update/payload/setup.zip"), 0);
  }
}

TEST_F(ApplicationUpdateToolTest, RecordNeedsStatus200WithoutRedirect) {
  // Record requests are answered with status 203, and requests for /update/moved.xml are
  // redirected.
  StartSim({}, {"--status", "update=203", "--redirect", "/update/moved.xml"});
  auto Status203 = Check("1.0");
  // A well-formed record is still dropped when its status is not 200.
  EXPECT_EQ(Status203->Tool->Data(), nullptr);
  EXPECT_FALSE(Status203->Tool->UpdateAvailable());

  auto Redirected = Check("1.0", kBase + "/update/moved.xml");
  EXPECT_EQ(Redirected->Tool->Data(), nullptr);
  EXPECT_EQ(Requests("/update/moved.xml"), 1);
  EXPECT_EQ(Requests("/update/record.xml"), 1);  // only the 203 check; the redirect was not followed
}

TEST_F(ApplicationUpdateToolTest, PayloadNeedsStatus200WithoutRedirect) {
  TUpdateRecordValues Record;
  Record.UpdaterUrl = kBase + "/update/moved.bin";
  // The record names /update/moved.bin, which the simulator redirects to the real updater.
  StartSim(Record, {"--redirect", "/update/moved.bin=/update/payload/updater.bin"});
  auto Redirected = Check("1.0");
  ASSERT_NE(Redirected->Tool->Data(), nullptr);
  EXPECT_FALSE(Redirected->Tool->UpdateAvailable());
  // The redirect was not followed, so the real updater was never requested.
  EXPECT_EQ(Requests("/update/payload/updater.bin"), 0);

  // This fresh simulator answers payload requests with status 203.
  StartSim({}, {"--status", "payload=203"});
  auto Status203 = Check("1.0");
  ASSERT_NE(Status203->Tool->Data(), nullptr);
  EXPECT_FALSE(Status203->Tool->UpdateAvailable());
}

TEST_F(ApplicationUpdateToolTest, PayloadOverTheLimitIsAFailedDownload) {
  StartSim({});
  // 100 bytes is below the updater's 324; the exact size 324 then fits, so the limit includes its
  // own value.
  auto Capped = Check("1.0", kRecordUrl, 100);
  ASSERT_NE(Capped->Tool->Data(), nullptr);
  EXPECT_FALSE(Capped->Tool->UpdateAvailable());
  auto Fits = Check("1.0", kRecordUrl, static_cast<int64_t>(kUpdaterBytes.size()));
  EXPECT_TRUE(Fits->Tool->UpdateAvailable());
}

TEST_F(ApplicationUpdateToolTest, OnlyWebAddressesAreFetched) {
  WriteFile(FDir / "record.xml", RecordText({}));
  auto FileRecord = Check("1.0", "file://" + (FDir / "record.xml").string());
  EXPECT_EQ(FileRecord->Tool->Data(), nullptr);

  TUpdateRecordValues Record;
  Record.UpdaterUrl = "file://" + (FDir / "payload" / "updater.bin").string();
  StartSim(Record);
  auto FilePayload = Check("1.0");
  ASSERT_NE(FilePayload->Tool->Data(), nullptr);
  EXPECT_FALSE(FilePayload->Tool->UpdateAvailable());
}

TEST_F(ApplicationUpdateToolTest, EmptyAddressMakesNoRequestButReports) {
  StartSim({});
  // No request is made, yet Check still sees one report.
  auto C = Check("1.0", "");
  EXPECT_EQ(C->Tool->Data(), nullptr);
  EXPECT_FALSE(C->Tool->UpdateAvailable());
  EXPECT_EQ(C->Tool->Url(), "");
  EXPECT_EQ(Requests("/update/record.xml"), 0);
}

TEST_F(ApplicationUpdateToolTest, SecondCheckReplacesTheRunningOne) {
  // The slowed replies keep the first check running when the second one starts.
  StartSim({}, {"--slow", "700"});
  TCliTool_ApplicationUpdate Tool(nullptr, "2.0.0.4");
  int Reports = 0;
  Tool.OnUpdateAvailable = [&](TObject*) { ++Reports; };
  Tool.CheckForUpdate(kRecordUrl);
  Tool.CheckForUpdate(kRecordUrl + "?second");
  EXPECT_TRUE(Tool.Checking());
  WaitForReports(Reports);
  ASSERT_EQ(Reports, 1);
  // Only the second check's result is kept and reported.
  EXPECT_EQ(Tool.Url(), kRecordUrl + "?second");
  EXPECT_TRUE(Tool.CanPerformUpdate());
  // Both requests reached the simulator, so the first check was dropped, not prevented.
  EXPECT_EQ(Requests("/update/record.xml"), 1);
  EXPECT_EQ(Requests("/update/record.xml?second"), 1);
  // The replaced check's late reply must neither report nor change the result.
  PumpUntilQuiet(100);
  EXPECT_EQ(Reports, 1);
  EXPECT_TRUE(Tool.CanPerformUpdate());
}

TEST_F(ApplicationUpdateToolTest, ToolFreedWhileCheckingIsNeverReached) {
  StartSim({}, {"--slow", "300"});
  int Reports = 0;
  {
    TCliTool_ApplicationUpdate Tool(nullptr, "2.0.0.4");
    Tool.OnUpdateAvailable = [&](TObject*) { ++Reports; };
    Tool.CheckForUpdate(kRecordUrl);
  }
  // The logged request shows that the freed tool's check really was under way.
  ASSERT_TRUE(FSim->WaitForLog("GET /update/record.xml "));
  EXPECT_EQ(Requests("/update/record.xml"), 1);
  PumpUntilQuiet(100);
  // The check outlived its tool but never called the freed tool's callback.
  EXPECT_EQ(Reports, 0);
}

// How many descriptors of this process point at a scratch file (name removed) in Folder.
int ScratchFilesOpenIn(const fs::path& Folder) {
  int Count = 0;
  // On Linux each entry links to the file its descriptor has open. A removed file keeps its old
  // path as a prefix, so the prefix test still finds it. Entries that vanish or cannot be read are
  // skipped.
  for (const auto& Entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code Error;
    const std::string Target = fs::read_symlink(Entry.path(), Error).string();
    if (!Error && Target.rfind((Folder / ".qor-").string(), 0) == 0) ++Count;
  }
  return Count;
}

// Bytes of every value, over several read chunks.
std::string LargePayload(size_t Size, unsigned Seed) {
  std::string Bytes(Size, '\0');
  // The bytes vary with position and seed, so the archive and updater differ and a misplaced chunk
  // would show in the comparison.
  for (size_t I = 0; I < Size; ++I) Bytes[I] = static_cast<char>((I * 2654435761u + Seed) >> 13);
  return Bytes;
}

TEST_F(ApplicationUpdateToolTest, PayloadsGoThroughAScratchFileByteForByte) {
  // The sizes are 5 MiB + 123 and 3 MiB + 7 bytes, both beyond the 1 MiB limit used below.
  const std::string Archive = LargePayload(5 * (1 << 20) + 123, 1);
  const std::string Updater = LargePayload(3 * (1 << 20) + 7, 2);
  WriteFile(FDir / "payload" / "setup.zip", Archive);
  WriteFile(FDir / "payload" / "updater.bin", Updater);

  TUpdateRecordValues Record;
  Record.Kind = "ZIP";
  StartSim(Record);
  {
    auto C = Check("1.0");
    ASSERT_TRUE(C->Tool->CanSaveUpdate());
    for (const auto& E : fs::directory_iterator(FTemp))  // the scratch file has no name
      EXPECT_NE(E.path().filename().string().rfind(".qor-", 0), 0u) << E.path();
    // One descriptor is open while no file in the folder carries the prefix, so the payload sits
    // in a removed scratch file.
    EXPECT_EQ(ScratchFilesOpenIn(FTemp), 1);
    ASSERT_TRUE(C->Tool->SaveUpdate((FDir / "saved.zip").string()));
    EXPECT_EQ(ReadFile(FDir / "saved.zip"), Archive);
    // The scratch file can be read again for a second save.
    ASSERT_TRUE(C->Tool->SaveUpdate((FDir / "again.zip").string()));
    EXPECT_EQ(ReadFile(FDir / "again.zip"), Archive);
    // A FIFO where the archive goes fails the save at once.
    const fs::path Fifo = FDir / "fifo.zip";
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader comes. RunBounded makes a hang fail the
    // test instead of stalling it.
    EXPECT_EQ(qortest::RunBounded([&] { return !C->Tool->SaveUpdate(Fifo.string()); }),
              qortest::TBoundedRun::Passed);
  }
  EXPECT_EQ(ScratchFilesOpenIn(FTemp), 0);  // gone with the tool

  // Both payloads exceed 1 MiB, so the download fails.
  auto Capped = Check("1.0", kRecordUrl, 1 << 20);
  EXPECT_FALSE(Capped->Tool->UpdateAvailable());
  EXPECT_EQ(ScratchFilesOpenIn(FTemp), 0);  // a failed download leaves nothing

  // With the default record, the updater is the payload that goes through the scratch file.
  StartSim({});
  auto C = Check("1.0");
  ASSERT_TRUE(C->Tool->CanPerformUpdate());
  EXPECT_EQ(ScratchFilesOpenIn(FTemp), 1);
  EXPECT_FALSE(C->Tool->PerformUpdate());
  EXPECT_EQ(ReadFile(FTemp / "BWQORUpdater.exe"), Updater);
  EXPECT_EQ(ScratchFilesOpenIn(FTemp), 0);  // released once written
}

TEST_F(ApplicationUpdateToolTest, AFetchThreadThatIsNotSelfFreeingEndsBeforeItGoes) {
  StartSim({}, {"--slow", "300"});
  bool Reported = false;
  {
    // The thread gets the record address and a running version, and it is kept by this scope
    // instead of freeing itself.
    TFetchThread Fetcher(kRecordUrl, "1.0");
    Fetcher.SetFreeOnTerminate(false);
    Fetcher.OnTerminate = [&](TObject*) { Reported = true; };
    Fetcher.Start();
    ASSERT_TRUE(FSim->WaitForLog("GET /update/record.xml "));
  }
  // Leaving the scope waited for the thread and did not run OnTerminate.
  EXPECT_FALSE(Reported);
  EXPECT_EQ(Requests("/update/payload/updater.bin"), 1);  // the check ran to its end first
  // The finished fetch left no scratch file open.
  EXPECT_EQ(ScratchFilesOpenIn(FTemp), 0);
}

}  // namespace
