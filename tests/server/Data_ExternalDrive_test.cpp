/*
 * Tests three data types. TDOC_ExternalDrive is one drive with six text fields, trimmed on read,
 * and checks for formatted and mounted-as-music. TDOC_ExternalDriveList owns its drives, refuses a
 * device path it holds in any letter case, sorts, reads direct children and copies deeply.
 * TDOC_ExternalMusicDrive is the status answer: an available flag plus a list of known drives,
 * which it owns. DriveXml and Answer build the XML the types read, and Drive makes an owned drive
 * to hand to Add.
 */
#include "server/Data_ExternalDrive.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/Data_DiscoveredQOR.h"
#include "server/Data_ExternalDrive_List.h"
#include "server/Data_ExternalMusicDrive.h"

namespace {

const std::string kHead = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>";

// Model and size are fixed, and the partition path is DevicePath with "1" appended: "/dev/sdb"
// gives "/dev/sdb1".
std::string DriveXml(const std::string& DevicePath, const std::string& Label = "",
                     const std::string& Mount = "") {
  return "<external_drive><device_path>" + DevicePath +
         "</device_path><drive_model>WD Elements</drive_model><total_size_as_string>2 "
         "TB</total_size_as_string>"
         "<partition_device_path>" +
         DevicePath + "1</partition_device_path><partition_volume_label>" + Label +
         "</partition_volume_label><partition_mount_point>" + Mount +
         "</partition_mount_point></external_drive>";
}

// Wraps Inside in the response element and the status element the status type reads.
std::string Answer(const std::string& Inside) {
  return "<?xml version=\"1.0\"?><response><external_music_drive>" + Inside +
         "</external_music_drive></response>";
}

// The model is "Model " followed by the path, so " /dev/sdc " gives "Model  /dev/sdc ", with two
// inner blanks.
std::unique_ptr<TDOC_ExternalDrive> Drive(const std::string& DevicePath, const std::string& Mount = "") {
  auto D = std::make_unique<TDOC_ExternalDrive>(DevicePath, "Model " + DevicePath, "1 TB");
  D->SetPartitionMountPoint(Mount);
  return D;
}

std::vector<std::string> DevicePaths(const TDOC_ExternalDriveList& L) {
  std::vector<std::string> Paths;
  for (int I = 0; I < L.Count(); ++I) Paths.push_back(L.GetEntry(I)->DevicePath());
  return Paths;
}

void ExpectSameDrive(const TDOC_ExternalDrive& A, const TDOC_ExternalDrive& B) {
  EXPECT_EQ(A.DevicePath(), B.DevicePath());
  EXPECT_EQ(A.DriveModel(), B.DriveModel());
  EXPECT_EQ(A.TotalSizeS(), B.TotalSizeS());
  EXPECT_EQ(A.PartitionDevicePath(), B.PartitionDevicePath());
  EXPECT_EQ(A.PartitionVolumeLabel(), B.PartitionVolumeLabel());
  EXPECT_EQ(A.PartitionMountPoint(), B.PartitionMountPoint());
}

// ---- One drive --------------------------------------------------------------------------------

TEST(TDOC_ExternalDrive, ConstructorsAndFlags) {
  const TDOC_ExternalDrive Three(" /dev/sdb ", " WD ", "2 TB");
  EXPECT_EQ(Three.NodeName(), "external_drive");
  EXPECT_EQ(Three.DevicePath(), " /dev/sdb ");  // stored unchanged
  EXPECT_EQ(Three.DriveModel(), " WD ");
  EXPECT_EQ(Three.TotalSizeS(), "2 TB");
  EXPECT_EQ(Three.PartitionDevicePath(), "");

  TDOC_ExternalDrive D;
  // Label BW_MUSIC with mount point /mnt/BW_MUSIC makes both checks true.
  D.SetPartitionVolumeLabel("BW_MUSIC");
  D.SetPartitionMountPoint("/mnt/BW_MUSIC");
  EXPECT_TRUE(D.IsFormatted());
  EXPECT_TRUE(D.IsMountedAsMusic());
  // A lower-case label and a trailing slash on the mount point make both false: the texts are
  // compared exactly.
  D.SetPartitionVolumeLabel("bw_music");
  D.SetPartitionMountPoint("/mnt/BW_MUSIC/");
  EXPECT_FALSE(D.IsFormatted());
  EXPECT_FALSE(D.IsMountedAsMusic());

  const TDOX_DiscoveredQOR Other;
  // A source of another type gives an empty drive.
  const TDOC_ExternalDrive FromOther(static_cast<const TDOX_Base*>(&Other));
  EXPECT_EQ(FromOther.DevicePath(), "");
}

TEST(TDOC_ExternalDrive, ReadTrimsTextsAndLabelCountsAsFormatted) {
  TDOC_ExternalDrive D;
  // Each text is trimmed at its ends on read: the device path loses its blank and newline. The
  // partition path keeps the newline, which is inside its text.
  ASSERT_TRUE(D.LoadFrom_String("<r>" + DriveXml(" /dev/sdc\n", "  BW_MUSIC ", "/mnt/BW_MUSIC") + "</r>"));
  EXPECT_EQ(D.DevicePath(), "/dev/sdc");
  // "  BW_MUSIC " becomes BW_MUSIC after trimming, so the drive counts as formatted.
  EXPECT_EQ(D.PartitionDevicePath(), "/dev/sdc\n1");
  EXPECT_EQ(D.PartitionVolumeLabel(), "BW_MUSIC");
  EXPECT_TRUE(D.IsFormatted());
  EXPECT_TRUE(D.IsMountedAsMusic());

  // A second read resets every field the element lacks to empty.
  ASSERT_TRUE(D.LoadFrom_String("<r><external_drive><drive_model>X</drive_model></external_drive></r>"));
  EXPECT_EQ(D.DevicePath(), "");
  EXPECT_EQ(D.DriveModel(), "X");
  EXPECT_EQ(D.PartitionVolumeLabel(), "");
}

// ---- The drive list ---------------------------------------------------------------------------

TEST(TDOC_ExternalDriveList, AddRefusesNullAndKnownDevicePaths) {
  TDOC_ExternalDriveList L;
  EXPECT_EQ(L.NodeName(), "external_drives");
  std::unique_ptr<TDOC_ExternalDrive> None;
  // Add takes the pointer by reference: a null one is refused.
  EXPECT_FALSE(L.Add(None));

  auto First = Drive("/dev/sdb");
  TDOC_ExternalDrive* Listed = First.get();
  EXPECT_TRUE(L.Add(First));
  // On success Add moves the drive out of the caller's pointer.
  EXPECT_EQ(First, nullptr);  // the list owns it now

  auto Again = Drive("/DEV/SDB");
  // The same device path in another case is refused, and the caller keeps the drive.
  EXPECT_FALSE(L.Add(Again));
  ASSERT_NE(Again, nullptr);  // the caller keeps it
  EXPECT_EQ(Again->DevicePath(), "/DEV/SDB");
  EXPECT_EQ(L.Count(), 1);

  // The second argument makes Find compare case-sensitively; with false, case is ignored. Neither
  // matches a prefix.
  EXPECT_EQ(L.Find("/dev/sdb", true), Listed);
  EXPECT_EQ(L.Find("/DEV/SDB", true), nullptr);
  EXPECT_EQ(L.Find("/DEV/SDB", false), Listed);
  EXPECT_EQ(L.Find("/dev/sd", false), nullptr);

  EXPECT_EQ(L.GetEntry(0), Listed);
  EXPECT_EQ(L.ExternalDrive(0), Listed);
  // Indices outside 0..Count-1 give null.
  EXPECT_EQ(L.GetEntry(-1), nullptr);
  EXPECT_EQ(L.GetEntry(L.Count()), nullptr);
  EXPECT_EQ(L.ExternalDrives().Count(), 1u);

  L.Clear();
  EXPECT_EQ(L.Count(), 0);
  EXPECT_EQ(L.GetEntry(0), nullptr);
}

TEST(TDOC_ExternalDriveList, SortByDevicePathIgnoringCaseAndMountPoints) {
  TDOC_ExternalDriveList L;
  for (auto [Path, Mount] : {std::pair{"/dev/sdc", "/mnt/a"},
                             {"/dev/SDA", "/mnt/z"},
                             {"/dev/sdb", "/mnt/b"},
                             {"/dev/sda1", "/mnt/c"}}) {
    auto D = Drive(Path, Mount);
    ASSERT_TRUE(L.Add(D));
  }
  // The order comes from the device path compared ignoring case: by mount point it would be a, b,
  // c, z.
  L.Sort_byMountName();
  // "/dev/SDA" sorts before "/dev/sda1" because it is a prefix of it once case is ignored.
  EXPECT_EQ(DevicePaths(L), (std::vector<std::string>{"/dev/SDA", "/dev/sda1", "/dev/sdb", "/dev/sdc"}));

  EXPECT_EQ(Compare_ByDevicePath(*Drive("/dev/SDB"), *Drive("/dev/sdb")), 0);
  EXPECT_LT(Compare_ByDevicePath(*Drive("/dev/sda"), *Drive("/dev/SDB")), 0);
  EXPECT_GT(Compare_ByDevicePath(*Drive("/dev/sdb"), *Drive("/dev/sda1")), 0);
}

TEST(TDOC_ExternalDriveList, ReadsDirectChildDrivesInDocumentOrder) {
  TDOC_ExternalDriveList L;
  // Only direct external_drive children are read, in document order. A repeated path is kept on
  // read, unlike with Add; nested drives and other names are skipped.
  ASSERT_TRUE(L.LoadFrom_String("<r><external_drives>" + DriveXml("/dev/sdb") + "<note>x</note>" +
                                DriveXml("/dev/sdb") + "<group>" + DriveXml("/dev/sdz") + "</group>" +
                                DriveXml("/dev/sda") + "<External_Drive/></external_drives></r>"));
  // repeated device paths are read as they come; deeper elements and other names are not drives
  EXPECT_EQ(DevicePaths(L), (std::vector<std::string>{"/dev/sdb", "/dev/sdb", "/dev/sda"}));
}

TEST(TDOC_ExternalDriveList, CopiesAreDeep) {
  auto Source = std::make_unique<TDOC_ExternalDriveList>();
  for (const char* Path : {"/dev/sdb", "/dev/sda"}) {
    auto D = Drive(Path, "/mnt/x");
    ASSERT_TRUE(Source->Add(D));
  }
  TDOC_ExternalDriveList Copy(*Source);
  TDOC_ExternalDriveList Other(static_cast<const TDOX_Base*>(Source.get()));
  // Changing the source after copying leaves Copy unchanged.
  Source->GetEntry(0)->SetDevicePath("/dev/changed");
  EXPECT_EQ(DevicePaths(Copy), (std::vector<std::string>{"/dev/sdb", "/dev/sda"}));
  // Other still holds its drives after the source is destroyed.
  Source.reset();
  EXPECT_EQ(DevicePaths(Other), (std::vector<std::string>{"/dev/sdb", "/dev/sda"}));
  EXPECT_EQ(Other.GetEntry(1)->PartitionMountPoint(), "/mnt/x");

  // Duplicating from itself keeps both drives.
  Copy.Duplicate(&Copy);
  EXPECT_EQ(Copy.Count(), 2);
  const TDOC_ExternalDrive NotAList;
  // Duplicating from a drive rather than a list empties the list.
  Copy.Duplicate(&NotAList);
  EXPECT_EQ(Copy.Count(), 0);
}

// ---- The status record ------------------------------------------------------------------------

TEST(TDOC_ExternalMusicDrive, AvailableOnlyForTrueInAnyLetterCase) {
  const struct {
    const char* Inside;
    bool Available;
  } Cases[] = {
      {"<available>true</available>", true},
      {"<available>TRUE</available>", true},
      {"<available>True</available>", true},
      {"<available>tRuE</available>", true},
      {"<available> true</available>", false},
      {"<available>true </available>", false},
      {"<available>yes</available>", false},
      {"<available>1</available>", false},
      {"<available/>", false},
      {"", false},
      {"<Available>true</Available>", false},
  };
  for (const auto& C : Cases) {
    TDOC_ExternalMusicDrive R;
    // Starting from the opposite value shows that each read sets the flag.
    R.SetAvailable(!C.Available);
    ASSERT_TRUE(R.LoadFrom_String(Answer(C.Inside))) << C.Inside;
    EXPECT_EQ(R.Available(), C.Available) << C.Inside;
  }
}

TEST(TDOC_ExternalMusicDrive, ReadsTheKnownDrives) {
  TDOC_ExternalMusicDrive R;
  ASSERT_TRUE(R.LoadFrom_String(Answer("<available>true</available><external_drives>" +
                                       DriveXml("/dev/sdb", " BW_MUSIC ", "/mnt/BW_MUSIC") +
                                       DriveXml("/dev/sdc", "bw_music") + "</external_drives>")));
  EXPECT_TRUE(R.Available());
  ASSERT_EQ(R.KnownDrives()->Count(), 2);
  EXPECT_TRUE(R.KnownDrives()->GetEntry(0)->IsFormatted());
  EXPECT_FALSE(R.KnownDrives()->GetEntry(1)->IsFormatted());
  EXPECT_EQ(R.KnownDrives()->GetEntry(1)->DriveModel(), "WD Elements");

  // Reading an answer with no drives empties the list.
  ASSERT_TRUE(R.LoadFrom_String(Answer("<available>true</available>")));
  EXPECT_EQ(R.KnownDrives()->Count(), 0);
  // A missing available element resets the flag to false.
  ASSERT_TRUE(R.LoadFrom_String(Answer("<external_drives/>")));
  EXPECT_EQ(R.KnownDrives()->Count(), 0);
  EXPECT_FALSE(R.Available());
}

TEST(TDOC_ExternalMusicDrive, WritesTheAnswerForm) {
  TDOC_ExternalMusicDrive R;
  // A new record writes available false and an empty external_drives element.
  EXPECT_EQ(R.SaveTo_String("response"),
            kHead +
                "<response><external_music_drive><available>false</available><external_drives/>"
                "</external_music_drive></response>");

  R.SetAvailable(true);
  auto D = std::make_unique<TDOC_ExternalDrive>("/dev/sdb", "WD & Co", "2 TB");
  D->SetPartitionDevicePath("/dev/sdb1");
  D->SetPartitionVolumeLabel("BW_MUSIC");
  ASSERT_TRUE(R.KnownDrives()->Add(D));
  // An empty mount point is written as an empty element, and & in the model is escaped.
  EXPECT_EQ(R.SaveTo_String("response"),
            kHead +
                "<response><external_music_drive><available>true</available><external_drives><external_drive>"
                "<device_path>/dev/sdb</device_path><drive_model>WD &amp; Co</drive_model>"
                "<total_size_as_string>2 TB</total_size_as_string>"
                "<partition_device_path>/dev/sdb1</partition_device_path>"
                "<partition_volume_label>BW_MUSIC</partition_volume_label><partition_mount_point/>"
                "</external_drive></external_drives></external_music_drive></response>");
}

// Values are written as they are and trimmed on reading back. " /dev/sdc " gives "/dev/sdc",
// "\t/media/x " gives "/media/x" and " Ü label " gives "Ü label". The order of adding is kept,
// unsorted.
TEST(TDOC_ExternalMusicDrive, WriteAndReadBackTrimmedInOrder) {
  TDOC_ExternalMusicDrive R;
  R.SetAvailable(true);
  for (const char* Path : {" /dev/sdc ", "/dev/sda", "/dev/sdb"}) {
    auto D = Drive(Path, "\t/media/x ");
    D->SetPartitionVolumeLabel(" Ü label ");
    ASSERT_TRUE(R.KnownDrives()->Add(D));
  }
  TDOC_ExternalMusicDrive Back;
  ASSERT_TRUE(Back.LoadFrom_String(R.SaveTo_String("")));
  EXPECT_TRUE(Back.Available());
  EXPECT_EQ(DevicePaths(*Back.KnownDrives()), (std::vector<std::string>{"/dev/sdc", "/dev/sda", "/dev/sdb"}));
  // Only the ends are trimmed: "Model  /dev/sdc " keeps its two inner blanks.
  const char* Models[] = {"Model  /dev/sdc", "Model /dev/sda", "Model /dev/sdb"};
  for (int I = 0; I < Back.KnownDrives()->Count(); ++I) {
    const TDOC_ExternalDrive* B = Back.KnownDrives()->GetEntry(I);
    EXPECT_EQ(B->DriveModel(), Models[I]);
    EXPECT_EQ(B->TotalSizeS(), "1 TB");
    EXPECT_EQ(B->PartitionMountPoint(), "/media/x");
    EXPECT_EQ(B->PartitionVolumeLabel(), "Ü label");
  }
}

TEST(TDOC_ExternalMusicDrive, DuplicateOwnsItsDrives) {
  auto Source = std::make_unique<TDOC_ExternalMusicDrive>();
  ASSERT_TRUE(Source->LoadFrom_String(Answer("<available>true</available><external_drives>" +
                                             DriveXml("/dev/sdb", "BW_MUSIC", "/mnt/BW_MUSIC") +
                                             "</external_drives>")));
  // Copied before Source is destroyed, as the drive to compare the copies with.
  const TDOC_ExternalDrive Expected(static_cast<const TDOX_Base*>(Source->KnownDrives()->GetEntry(0)));

  TDOC_ExternalMusicDrive Copy(*Source);
  TDOC_ExternalMusicDrive ByPointer(static_cast<const TDOX_Base*>(Source.get()));
  // Each copy owns its own list and its own drive entries.
  EXPECT_NE(Copy.KnownDrives(), Source->KnownDrives());
  EXPECT_NE(Copy.KnownDrives()->GetEntry(0), Source->KnownDrives()->GetEntry(0));
  Source.reset();
  for (const TDOC_ExternalMusicDrive* C : {&Copy, &ByPointer}) {
    EXPECT_TRUE(C->Available());
    ASSERT_EQ(C->KnownDrives()->Count(), 1);
    ExpectSameDrive(*C->KnownDrives()->GetEntry(0), Expected);
  }

  const TDOX_DiscoveredQOR NotAStatus;
  // Duplicating from another type resets the record: not available and no drives.
  Copy.Duplicate(&NotAStatus);
  EXPECT_FALSE(Copy.Available());
  EXPECT_EQ(Copy.KnownDrives()->Count(), 0);
}

}  // namespace
