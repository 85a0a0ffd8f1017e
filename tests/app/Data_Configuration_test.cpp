// The settings record: initial values, the settings file it writes, the reading rules and the six
// default extensions that only a read adds.

#include "app/core/Data_Configuration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "app/core/Data_ApplicationConfig.h"
#include "support/ScopedEnv.h"
#include "support/SpecialFiles.h"
#include "support/TempDir.h"

namespace {

// Builds expected settings documents under a fixed root and configuration element, then writes and
// reads them and checks the settings after each load. A fresh or Initialize'd record holds no file
// extensions, while every successful read that finds no extension entries fills in six defaults.
// Table rows cover extension reading and value parsing. Other tests cover all-or-nothing loads,
// the class check in Duplicate, the settings path under the home folder, and a FIFO standing where
// the file should be.
const std::string kDeclaration = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>";
// In the order a read fills them in.
const TStringList kDefaultExtensions = {".aac", ".aif", ".aiff", ".flac", ".m4a", ".mp3"};

std::string Document(const std::string& Inner) {
  return kDeclaration + "<QOR_iTunes_Helper_Configuration><configuration>" + Inner +
         "</configuration></QOR_iTunes_Helper_Configuration>";
}

void ExpectInitial(const TDOX_Configuration& Config) {
  EXPECT_FALSE(Config.StartAutomatic());
  EXPECT_FALSE(Config.StartMinimized());
  EXPECT_TRUE(Config.iTunesXML_Autodiscover());
  EXPECT_EQ(Config.iTunesXML_Location(), "");
  EXPECT_EQ(Config.iTunesXML_CheckInterval_InSeconds(), 600);
  EXPECT_TRUE(Config.FileExtensions().empty());
}

// What an initial record writes: an empty location and an empty extension list both become
// self-closing elements.
const std::string kInitialDocument = Document(
    "<start_automatic>false</start_automatic><start_minimized>false</start_minimized>"
    "<itunes_xml_autodiscover>true</itunes_xml_autodiscover><itunes_xml_location/>"
    "<itunes_xml_checkinterval_inseconds>600</itunes_xml_checkinterval_inseconds><accepted_file_extensions/"
    ">");

TEST(ConfigurationTest, FreshRecordHoldsNoExtensionsUntilItIsRead) {
  TDOX_Configuration Config;
  ExpectInitial(Config);
  EXPECT_EQ(Config.NodeName(), "configuration");
  EXPECT_EQ(Config.SaveTo_String(), kInitialDocument);

  TDOX_Configuration Loaded;
  ASSERT_TRUE(Loaded.LoadFrom_String(Config.SaveTo_String()));
  // Reading the document with its empty list yields the defaults, so a save-then-load of a fresh
  // record does not reproduce it.
  EXPECT_EQ(Loaded.FileExtensions(), kDefaultExtensions);

  // Initialize returns every setting to its initial value, including clearing the extensions the
  // read added.
  Loaded.Initialize();
  ExpectInitial(Loaded);
}

TEST(ConfigurationTest, WritesEverySettingTrimmedInOrder) {
  TDOX_Configuration Config;
  Config.SetStartAutomatic(true);
  Config.SetStartMinimized(true);
  Config.SetiTunesXML_Autodiscover(false);
  // The location is trimmed on write and the interval -5 is written unchanged.
  Config.SetiTunesXML_Location("  /Users/me/Music/iTunes/iTunes Music Library.xml ");
  Config.SetiTunesXML_CheckInterval_InSeconds(-5);
  // The list is assigned through the accessor. Entries are trimmed on write, and the empty entry
  // still becomes an empty extension element.
  Config.FileExtensions() = {" .mp3 ", ".m4a", ""};
  EXPECT_EQ(
      Config.SaveTo_String(),
      Document("<start_automatic>true</start_automatic><start_minimized>true</start_minimized>"
               "<itunes_xml_autodiscover>false</itunes_xml_autodiscover>"
               "<itunes_xml_location>/Users/me/Music/iTunes/iTunes Music Library.xml</itunes_xml_location>"
               "<itunes_xml_checkinterval_inseconds>-5</itunes_xml_checkinterval_inseconds>"
               "<accepted_file_extensions><extension>.mp3</extension><extension>.m4a</extension>"
               "<extension/></accepted_file_extensions>"));
}

struct TExtensionCase {
  const char* Name;
  const char* Inner;
  TStringList Extensions;
};

// Defaults appear only when no extension child is read. A single ".wav" replaces the defaults
// rather than joining them. Entries are trimmed, but case, duplicates and empty entries are kept.
// Comments are skipped and CDATA text is joined, so ".<![CDATA[d]]>" reads as ".d".
const TExtensionCase kExtensionCases[] = {
    {"element missing", "<start_minimized>true</start_minimized>", kDefaultExtensions},
    {"element empty", "<accepted_file_extensions/>", kDefaultExtensions},
    {"no extension children", "<accepted_file_extensions><ext>.wav</ext></accepted_file_extensions>",
     kDefaultExtensions},
    {"only wav",
     "<accepted_file_extensions><extension>.wav</extension></accepted_file_extensions>",
     {".wav"}},
    {"trimmed, case and duplicates kept",
     "<accepted_file_extensions><extension> .MP3 </extension><extension>.mp3</extension>"
     "<extension>mp3</extension></accepted_file_extensions>",
     {".MP3", ".mp3", "mp3"}},
    {"empty entry kept",
     "<accepted_file_extensions><extension/><extension>.ogg</extension></accepted_file_extensions>",
     {"", ".ogg"}},
    {"other children skipped",
     "<accepted_file_extensions><x>.a</x><extension>.b</extension><!-- c "
     "--><extension>.<![CDATA[d]]></extension>"
     "</accepted_file_extensions>",
     {".b", ".d"}},
};

TEST(ConfigurationTest, ExtensionsAreReadOrDefaulted) {
  for (const TExtensionCase& Case : kExtensionCases) {
    SCOPED_TRACE(Case.Name);
    TDOX_Configuration Config;
    ASSERT_TRUE(Config.LoadFrom_String(Document(Case.Inner)));
    EXPECT_EQ(Config.FileExtensions(), Case.Extensions);
  }
}

struct TValueCase {
  const char* Name;
  const char* Inner;
  bool StartAutomatic;
  bool Autodiscover;
  const char* Location;
  int32_t Interval;
};

// A non-numeric interval keeps 600, while " 45" and -5 are taken as written. Only "true" in any
// letter case is true, so a present "yes" or empty autodiscover turns it off, whereas an absent
// one leaves it on.
const TValueCase kValueCases[] = {
    {"no elements", "", false, true, "", 600},
    {"interval not a number", "<itunes_xml_checkinterval_inseconds>abc</itunes_xml_checkinterval_inseconds>",
     false, true, "", 600},
    {"negative interval kept", "<itunes_xml_checkinterval_inseconds>-5</itunes_xml_checkinterval_inseconds>",
     false, true, "", -5},
    {"odd interval kept", "<itunes_xml_checkinterval_inseconds> 45</itunes_xml_checkinterval_inseconds>",
     false, true, "", 45},
    {"yes is false", "<itunes_xml_autodiscover>yes</itunes_xml_autodiscover>", false, false, "", 600},
    {"empty Boolean is false", "<itunes_xml_autodiscover/>", false, false, "", 600},
    {"True in any case",
     "<start_automatic>True</start_automatic><itunes_xml_autodiscover>TRUE</itunes_xml_autodiscover>", true,
     true, "", 600},
    {"location trimmed", "<itunes_xml_location>\n  /a b/lib.xml\t</itunes_xml_location>", false, true,
     "/a b/lib.xml", 600},
};

TEST(ConfigurationTest, ValuesAreReadByTheRecordRules) {
  for (const TValueCase& Case : kValueCases) {
    SCOPED_TRACE(Case.Name);
    TDOX_Configuration Config;
    ASSERT_TRUE(Config.LoadFrom_String(Document(Case.Inner)));
    EXPECT_EQ(Config.StartAutomatic(), Case.StartAutomatic);
    // No row names start_minimized, so it stays false throughout.
    EXPECT_FALSE(Config.StartMinimized());
    EXPECT_EQ(Config.iTunesXML_Autodiscover(), Case.Autodiscover);
    EXPECT_EQ(Config.iTunesXML_Location(), Case.Location);
    EXPECT_EQ(Config.iTunesXML_CheckInterval_InSeconds(), Case.Interval);
  }
}

TEST(ConfigurationTest, LoadsReplaceEverySettingOrNone) {
  TDOX_Configuration Config;
  ASSERT_TRUE(Config.LoadFrom_String(
      Document("<start_minimized>true</start_minimized><itunes_xml_location>/x.xml</itunes_xml_location>"
               "<accepted_file_extensions><extension>.wav</extension></accepted_file_extensions>")));
  // Not loaded (malformed, another element, not under the root): nothing changes.
  for (const std::string& Text :
       {std::string("<configuration>"), kDeclaration + "<r><other/></r>",
        kDeclaration + "<configuration><start_minimized>false</start_minimized></configuration>"}) {
    // The three texts are an unclosed element, a root without configuration, and configuration as
    // the root itself. Each returns false and keeps ".wav" and the minimized flag.
    EXPECT_FALSE(Config.LoadFrom_String(Text));
    EXPECT_TRUE(Config.StartMinimized());
    EXPECT_EQ(Config.FileExtensions(), TStringList{".wav"});
  }
  // Any root; every missing setting goes back to its initial value.
  ASSERT_TRUE(Config.LoadFrom_String(kDeclaration + "<Settings><configuration/></Settings>"));
  // The root "Settings" is accepted, and the empty configuration resets both values that were set
  // and refills the default extensions.
  EXPECT_FALSE(Config.StartMinimized());
  EXPECT_EQ(Config.iTunesXML_Location(), "");
  EXPECT_EQ(Config.FileExtensions(), kDefaultExtensions);
}

TEST(ConfigurationTest, DuplicateCopiesOnlySettingsRecords) {
  TDOX_Configuration Source;
  Source.SetStartAutomatic(true);
  Source.SetiTunesXML_Autodiscover(false);
  Source.SetiTunesXML_Location("/l.xml");
  Source.SetiTunesXML_CheckInterval_InSeconds(3600);
  Source.FileExtensions() = {".flac", ".mp3"};

  TDOX_Configuration Copy;
  Copy.Duplicate(&Source);
  EXPECT_EQ(Copy.SaveTo_String(), Source.SaveTo_String());
  Source.FileExtensions().push_back(".wav");
  // Appending to Source leaves Copy unchanged, so the copy holds its own list.
  EXPECT_EQ(Copy.FileExtensions(), (TStringList{".flac", ".mp3"}));

  TDOC_ApplicationConfig Other;
  // A record of another class resets Copy to its initial values, with no extensions.
  Copy.Duplicate(&Other);
  ExpectInitial(Copy);
  // A null source resets the record the same way.
  Copy.Duplicate(nullptr);
  ExpectInitial(Copy);
}

// Each test gets its own temporary folder to use as HOME, and sets environment variables through
// FEnv.
class ConfigurationFileTest : public ::testing::Test {
 protected:
  const qortest::TTempDir FHome{"config-home."};
  qortest::TScopedEnv FEnv;
};

TEST_F(ConfigurationFileTest, SettingsFileLivesInTheHomeFolder) {
  FEnv.Set("HOME", FHome.Path().c_str());
  const std::string File = Configuration_SettingsFile();
  // The settings path is HOME joined with the fixed file name.
  EXPECT_EQ(File, (FHome / "QORiTunesHelper.xml").string());

  TDOX_Configuration Config;
  ASSERT_TRUE(Config.SaveTo_File(File));
  TDOX_Configuration Loaded;
  ASSERT_TRUE(Loaded.LoadFrom_File(File));
  // Saving an initial record and reading it back gives the defaults.
  EXPECT_EQ(Loaded.FileExtensions(), kDefaultExtensions);
  ASSERT_TRUE(Loaded.SaveTo_File(File));
  ASSERT_TRUE(Config.LoadFrom_File(File));
  // Config now matches Loaded, defaults included, because the file was re-saved after the defaults
  // were added.
  EXPECT_EQ(Config.SaveTo_String(), Loaded.SaveTo_String());

  FEnv.Set("HOME", (FHome / "missing").c_str());
  // A HOME folder that does not exist, or an empty HOME, gives an empty path.
  EXPECT_EQ(Configuration_SettingsFile(), "");
  FEnv.Set("HOME", "");
  EXPECT_EQ(Configuration_SettingsFile(), "");
}

TEST_F(ConfigurationFileTest, ASettingsFileThatIsAFifoFailsAtOnce) {
  FEnv.Set("HOME", FHome.Str().c_str());
  const std::string File = Configuration_SettingsFile();
  // Opening a FIFO can block until the other end is opened, so RunBounded limits the time. Passed
  // means that both calls returned false without hanging.
  ASSERT_EQ(::mkfifo(File.c_str(), 0600), 0);
  EXPECT_EQ(qortest::RunBounded([&] {
              TDOX_Configuration Config;
              return !Config.SaveTo_File(File) && !Config.LoadFrom_File(File);
            }),
            qortest::TBoundedRun::Passed);
  // The FIFO is still in place, so the failed save did not replace it.
  EXPECT_TRUE(std::filesystem::is_fifo(File));
}

}  // namespace
