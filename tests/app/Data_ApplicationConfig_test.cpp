// The application identity record: defaults, reading rules, the document it writes, and where its
// file is looked for.

#include "app/core/Data_ApplicationConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/TempDir.h"

namespace {

// Builds expected documents from a shared declaration prefix and a root element, then checks the
// application identity record against them, both for the text it writes and for the values it
// holds after a read. Table rows cover the reading rules, and they show that each load starts from
// the defaults and that a failed load changes nothing. Other tests exercise the file, stream,
// Duplicate and two-thread entry points. A final table checks the free function that places the
// record's file inside an application bundle.
const std::string kDeclaration = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>";

// Wraps Inner in the declaration and a root element. The default root is the one SaveTo_String
// uses when given no document name, so whole-string comparisons match exactly; for example
// Document("<a/>") gives the prefix followed by "<QORv2_AppConfig><a/></QORv2_AppConfig>".
std::string Document(const std::string& Inner, const std::string& Root = "QORv2_AppConfig") {
  return kDeclaration + "<" + Root + ">" + Inner + "</" + Root + ">";
}

// Compares against a freshly built support record rather than literals, so these checks hold
// whatever the support defaults are.
void ExpectSupportDefaults(const TDOC_ApplicationConfig& Config) {
  const TDOC_ApplicationConfig_Support Defaults;
  EXPECT_EQ(Config.Support()->WebSiteUrl(), Defaults.WebSiteUrl());
  EXPECT_EQ(Config.Support()->EmailAddress(), Defaults.EmailAddress());
  EXPECT_EQ(Config.Support()->TelephoneNumber(), Defaults.TelephoneNumber());
  EXPECT_EQ(Config.Support()->TelephoneHours(), Defaults.TelephoneHours());
}

// UpdateUrl is the only main field whose default is empty.
void ExpectDefaults(const TDOC_ApplicationConfig& Config) {
  EXPECT_EQ(Config.ApplicationName(), "Application");
  EXPECT_EQ(Config.ProductNameLong(), "Vantora Product");
  EXPECT_EQ(Config.ProductNameShort(), "Vantora");
  EXPECT_EQ(Config.ManufacturerName(), "Brimwell");
  EXPECT_EQ(Config.UpdateUrl(), "");
  ExpectSupportDefaults(Config);
}

TEST(ApplicationConfigTest, StartsWithTheDefaults) {
  TDOC_ApplicationConfig Config;
  ExpectDefaults(Config);
  EXPECT_EQ(Config.NodeName(), "app_config");
  EXPECT_EQ(Config.Support()->NodeName(), "app_config_support");
  // Only non-emptiness is fixed here; the actual support values are read back from a default
  // record elsewhere in this file.
  EXPECT_FALSE(Config.Support()->WebSiteUrl().empty());
  EXPECT_FALSE(Config.Support()->EmailAddress().empty());
}

TEST(ApplicationConfigTest, WritesOneLineDocumentInFieldOrder) {
  TDOC_ApplicationConfig Config;
  Config.SetUpdateUrl("  http://h/u.xml  ");
  const TDOC_ApplicationConfig_Support& S = *Config.Support();
  // Everything is on one line with no whitespace between elements, in this order: the four names,
  // then the nested support element, then update_url. The support values are spliced in from S so
  // the expectation follows whatever the support defaults are.
  EXPECT_EQ(Config.SaveTo_String(), Document("<app_config><application_name>Application</application_name>"
                                             "<product_name_long>Vantora Product</product_name_long>"
                                             "<product_name_short>Vantora</product_name_short>"
                                             "<manufacturer_name>Brimwell</manufacturer_name>"
                                             "<app_config_support><web_site_url>" +
                                             S.WebSiteUrl() +
                                             "</web_site_url>"
                                             "<email_address>" +
                                             S.EmailAddress() +
                                             "</email_address>"
                                             "<telephone_number>" +
                                             S.TelephoneNumber() +
                                             "</telephone_number>"
                                             "<telephone_hours>" +
                                             S.TelephoneHours() +
                                             "</telephone_hours></app_config_support>"
                                             "<update_url>http://h/u.xml</update_url></app_config>"));
  // The saves with a document name stay available.
  EXPECT_EQ(Config.SaveTo_String("Other").rfind(kDeclaration + "<Other><app_config>", 0), 0u);
}

// Loads is the expected return of LoadFrom_String. The other fields are the values expected
// afterwards, whether or not the load succeeded.
struct TLoadCase {
  const char* Name;
  std::string Text;
  bool Loads;
  const char* ApplicationName;
  const char* UpdateUrl;
  const char* EmailAddress;  // nullptr: the support default
};

// Present but empty elements give empty strings, not defaults. Text is trimmed of blanks, tabs and
// newlines. The root name is ignored, but app_config must be a direct child of the root. Any other
// element, malformed XML or empty text fails and leaves the defaults.
const TLoadCase kLoadCases[] = {
    {"no children", Document("<app_config/>"), true, "Application", "", nullptr},
    {"present but empty", Document("<app_config><application_name/><update_url></update_url></app_config>"),
     true, "", "", nullptr},
    {"trimmed",
     Document("<app_config><application_name>  zArevi Vuduza \t</application_name>"
              "<update_url>\n http://h/u.xml \n</update_url></app_config>"),
     true, "zArevi Vuduza", "http://h/u.xml", nullptr},
    {"any root", Document("<app_config><application_name>X</application_name></app_config>", "Whatever"),
     true, "X", "", nullptr},
    {"support read",
     Document("<app_config><app_config_support><email_address> a@b.example </email_address>"
              "</app_config_support></app_config>"),
     true, "Application", "", "a@b.example"},
    {"empty support element", Document("<app_config><app_config_support/></app_config>"), true, "Application",
     "", nullptr},
    {"not a direct child",
     Document("<wrap><app_config><application_name>X</application_name></app_config></wrap>"), false,
     "Application", "", nullptr},
    {"other element", Document("<application_update/>"), false, "Application", "", nullptr},
    {"malformed", Document("<app_config><application_name>X</app_config>"), false, "Application", "",
     nullptr},
    {"empty text", "", false, "Application", "", nullptr},
};

// A fresh record per row, so the failing rows show that the defaults survive a failed load.
// ProductNameLong never appears in any row and must stay at its default.
TEST(ApplicationConfigTest, ReadsByTheRecordRules) {
  for (const TLoadCase& Case : kLoadCases) {
    SCOPED_TRACE(Case.Name);
    TDOC_ApplicationConfig Config;
    EXPECT_EQ(Config.LoadFrom_String(Case.Text), Case.Loads);
    EXPECT_EQ(Config.ApplicationName(), Case.ApplicationName);
    EXPECT_EQ(Config.UpdateUrl(), Case.UpdateUrl);
    EXPECT_EQ(Config.ProductNameLong(), "Vantora Product");
    // A null EmailAddress means the value must equal a new support record's default.
    if (Case.EmailAddress)
      EXPECT_EQ(Config.Support()->EmailAddress(), Case.EmailAddress);
    else
      EXPECT_EQ(Config.Support()->EmailAddress(), TDOC_ApplicationConfig_Support().EmailAddress());
  }
}

TEST(ApplicationConfigTest, EveryLoadStartsFromTheDefaults) {
  TDOC_ApplicationConfig Config;
  ASSERT_TRUE(Config.LoadFrom_String(Document(
      "<app_config><application_name>First</application_name><app_config_support>"
      "<telephone_hours>never</telephone_hours></app_config_support><update_url>http://h/1</update_url>"
      "</app_config>")));
  // Confirms that the nested support field was read, so the later reset of support can be
  // observed.
  EXPECT_EQ(Config.Support()->TelephoneHours(), "never");

  // A failed load leaves everything as it was.
  EXPECT_FALSE(Config.LoadFrom_String("<not xml"));
  // The unparsable text left the values from the first load in place.
  EXPECT_EQ(Config.ApplicationName(), "First");
  EXPECT_EQ(Config.UpdateUrl(), "http://h/1");

  ASSERT_TRUE(
      Config.LoadFrom_String(Document("<app_config><manufacturer_name>M</manufacturer_name></app_config>")));
  EXPECT_EQ(Config.ApplicationName(), "Application");
  EXPECT_EQ(Config.UpdateUrl(), "");
  EXPECT_EQ(Config.ManufacturerName(), "M");
  // The telephone hours "never" from the first load are gone too, so a load also resets the nested
  // support record.
  ExpectSupportDefaults(Config);
}

TEST(ApplicationConfigTest, LoadsTheShippedFileThroughFileAndStream) {
  // QOR_TEST_DATA is a directory path supplied to the test build; the file there holds values that
  // differ from the defaults.
  const std::string File = std::string(QOR_TEST_DATA) + "/app/config_brimwell.xml";
  TDOC_ApplicationConfig Config;
  ASSERT_TRUE(Config.LoadFrom_File(File));
  EXPECT_EQ(Config.ApplicationName(), "zArevi Vuduza");
  EXPECT_EQ(Config.ProductNameLong(), "Vantora Product Suite");
  EXPECT_EQ(Config.Support()->WebSiteUrl(), "https://support.brimwell.example/");
  EXPECT_EQ(Config.Support()->TelephoneHours(), "Mon-Fri 8:00-18:00");
  EXPECT_EQ(Config.UpdateUrl(), "https://updates.brimwell.example/qor/update.xml");

  TDOC_ApplicationConfig Copy;
  TStringStream Stream;
  ASSERT_TRUE(Config.SaveTo_Stream(&Stream));
  // The save leaves the stream at its end, so it is rewound before the copy reads from it.
  Stream.SetPosition(0);
  ASSERT_TRUE(Copy.LoadFrom_Stream(&Stream));
  // The round trip is compared through the written text, so every field, including the support
  // fields, must survive the stream.
  EXPECT_EQ(Copy.SaveTo_String(), Config.SaveTo_String());

  TDOC_ApplicationConfig Missing;
  // A missing file makes the load return false and leaves the defaults untouched.
  EXPECT_FALSE(Missing.LoadFrom_File(std::string(QOR_TEST_DATA) + "/app/no_such_config.xml"));
  ExpectDefaults(Missing);
}

TEST(ApplicationConfigTest, SavesToAFileAndDuplicates) {
  const qortest::TTempDir Dir("appconfig-test-");
  TDOC_ApplicationConfig Config;
  Config.SetApplicationName("Saved");
  Config.Support()->SetEmailAddress("x@y.example");
  // The test makes no "sub" folder before saving, so success shows that SaveTo_File creates the
  // missing folder.
  ASSERT_TRUE(Config.SaveTo_File((Dir / "sub" / "config_brimwell.xml").string()));

  TDOC_ApplicationConfig Loaded;
  ASSERT_TRUE(Loaded.LoadFrom_File((Dir / "sub" / "config_brimwell.xml").string()));
  EXPECT_EQ(Loaded.ApplicationName(), "Saved");
  EXPECT_EQ(Loaded.Support()->EmailAddress(), "x@y.example");

  TDOC_ApplicationConfig Copy;
  Copy.Duplicate(&Config);
  EXPECT_EQ(Copy.SaveTo_String(), Config.SaveTo_String());
  Copy.Duplicate(Config.Support());  // another record class: the defaults
  // The name "Saved" copied a line earlier is gone, so a mismatched class resets the record rather
  // than leaving it as it was.
  ExpectDefaults(Copy);
}

TEST(ApplicationConfigTest, LoadsOfOneRecordDoNotInterleave) {
  // Both threads load complete documents; whichever ran last, the record holds one of them whole.
  TDOC_ApplicationConfig Config;
  const std::string A =
      Document("<app_config><application_name>A</application_name><update_url>a</update_url></app_config>");
  const std::string B =
      Document("<app_config><application_name>B</application_name><update_url>b</update_url></app_config>");
  std::thread Other([&] {
    for (int i = 0; i < 200; ++i) Config.LoadFrom_String(A);
  });
  for (int i = 0; i < 200; ++i) Config.LoadFrom_String(B);
  Other.join();
  // A mixed result such as name "A" with URL "b" fails this check, so each load must replace both
  // fields as one step relative to the other thread's loads.
  EXPECT_TRUE((Config.ApplicationName() == "A" && Config.UpdateUrl() == "a") ||
              (Config.ApplicationName() == "B" && Config.UpdateUrl() == "b"));
}

// File is the expected configuration path for Program; an empty string means no bundle was found.
struct TBundleCase {
  const char* Name;
  const char* Program;
  const char* File;
};

// The nearest enclosing folder whose last-dot extension is exactly lower-case ".app" wins, and
// that folder may be the program path itself. Relative paths and empty input give "". The file
// always lies in that bundle's Contents/Resources folder, under a fixed name.
const TBundleCase kBundleCases[] = {
    {"in a bundle", "/Applications/Q Helper.app/Contents/MacOS/QORiTunesHelper",
     "/Applications/Q Helper.app/Contents/Resources/config_brimwell.xml"},
    {"nearest bundle", "/a/Outer.app/b/Inner.app/Contents/MacOS/p",
     "/a/Outer.app/b/Inner.app/Contents/Resources/config_brimwell.xml"},
    {"no bundle", "/usr/bin/QORiTunesHelper", ""},
    {"letter case counts", "/opt/Q.APP/Contents/MacOS/p", ""},
    {"extension only from the last dot", "/opt/Q.app.old/Contents/MacOS/p", ""},
    {"program itself", "/opt/Tool.app", "/opt/Tool.app/Contents/Resources/config_brimwell.xml"},
    {"relative path", "Q.app/Contents/MacOS/p", ""},
    {"empty", "", ""},
};

TEST(ApplicationConfigTest, FileIsLookedForInTheEnclosingBundle) {
  for (const TBundleCase& Case : kBundleCases) {
    SCOPED_TRACE(Case.Name);
    // None of these paths exist, yet results are non-empty, so the lookup works on the path text
    // alone. For example "/a/Outer.app/b/Inner.app/Contents/MacOS/p" resolves inside Inner.app
    // because it is the nearer bundle.
    EXPECT_EQ(ApplicationConfig_FileForProgram(Case.Program), Case.File);
  }
}

}  // namespace
