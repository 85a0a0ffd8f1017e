// The update record and its kind texts: reading, writing and the decision whether it offers an
// update to a running version.

#include "app/core/Data_ApplicationUpdate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Loads update documents made from a fixed declaration, a root and an application_update element,
// then checks the fields, kind parsing, setup completeness and the update decision. Kind texts are
// matched case-insensitively after trimming and are written back in upper case. The unprefixed
// accessors resolve to the macOS entries. UpdateAvailable needs a newer published version together
// with a complete macOS setup entry. Table rows drive both the kind parser and the offer decision.
const std::string kDeclaration = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>";

// Unlike the settings helpers, this one always adds the application_update element, so Inner holds
// only field elements.
std::string Document(const std::string& Inner, const std::string& Root = "QORv2_Application_Update") {
  return kDeclaration + "<" + Root + "><application_update>" + Inner + "</application_update></" + Root + ">";
}

struct TKindCase {
  const char* Text;
  TApplicationUpdateKind Kind;
};

// Case and surrounding whitespace are ignored. Two words, a leading dot, an unlisted name and
// empty text all give ukUnknown.
const TKindCase kKindTexts[] = {
    {"EXE", TApplicationUpdateKind::ukEXE},      {"ZIP", TApplicationUpdateKind::ukZIP},
    {"exe", TApplicationUpdateKind::ukEXE},      {" zip ", TApplicationUpdateKind::ukZIP},
    {"\tZiP\n", TApplicationUpdateKind::ukZIP},  {"", TApplicationUpdateKind::ukUnknown},
    {"DMG", TApplicationUpdateKind::ukUnknown},  {"EXE ZIP", TApplicationUpdateKind::ukUnknown},
    {".zip", TApplicationUpdateKind::ukUnknown},
};

TEST(ApplicationUpdateKindTest, TextForms) {
  for (const TKindCase& Case : kKindTexts) {
    SCOPED_TRACE(Case.Text);
    EXPECT_EQ(TApplicationUpdateKind_Helper::FromString(Case.Text), Case.Kind);
  }
  EXPECT_EQ(TApplicationUpdateKind_Helper::ToString(TApplicationUpdateKind::ukEXE), "EXE");
  EXPECT_EQ(TApplicationUpdateKind_Helper::ToString(TApplicationUpdateKind::ukZIP), "ZIP");
  // Unknown writes as empty text, which is why an unset kind appears as a self-closing element in
  // the written document.
  EXPECT_EQ(TApplicationUpdateKind_Helper::ToString(TApplicationUpdateKind::ukUnknown), "");
}

// The padded name and the lower-case, padded kinds let the write-back below show that the record
// normalises them.
const std::string kFullRecord = Document(
    "<application_name> zArevi Vuduza </application_name><version>2.1.0.7</version>"
    "<updater_win_url>http://w/u.exe</updater_win_url><updater_mac_url>http://m/u.bin</updater_mac_url>"
    "<setup_win_filename>setup.exe</setup_win_filename><setup_win_url>http://w/s.exe</setup_win_url>"
    "<setup_win_kind>exe</setup_win_kind><setup_mac_filename>Setup 2.1.zip</setup_mac_filename>"
    "<setup_mac_url>http://m/s.zip</setup_mac_url><setup_mac_kind> zip </setup_mac_kind>");

TEST(ApplicationUpdateTest, StartsEmpty) {
  TDOC_ApplicationUpdate Record;
  EXPECT_EQ(Record.NodeName(), "application_update");
  EXPECT_EQ(Record.Version(), "");
  // Setup_Filename has no platform in its name; the next test shows it returns the macOS file
  // name.
  EXPECT_EQ(Record.Setup_Filename(), "");
  EXPECT_EQ(Record.Setup_Mac_Kind(), TApplicationUpdateKind::ukUnknown);
  // An empty record has no complete setup, so it offers nothing even to version "1.0".
  EXPECT_FALSE(Record.Setup_OK());
  EXPECT_FALSE(Record.UpdateAvailable("1.0"));
  // All ten elements are always written in fixed order, and each empty field becomes a
  // self-closing element.
  EXPECT_EQ(
      Record.SaveTo_String(),
      Document("<application_name/><version/><updater_win_url/><updater_mac_url/><setup_win_filename/>"
               "<setup_win_url/><setup_win_kind/><setup_mac_filename/><setup_mac_url/><setup_mac_kind/>"));
}

TEST(ApplicationUpdateTest, ReadsEveryFieldAndWritesThemBack) {
  TDOC_ApplicationUpdate Record;
  ASSERT_TRUE(Record.LoadFrom_String(kFullRecord));
  EXPECT_EQ(Record.AppName(), "zArevi Vuduza");
  EXPECT_EQ(Record.Version(), "2.1.0.7");
  EXPECT_EQ(Record.Updater_Win_Url(), "http://w/u.exe");
  EXPECT_EQ(Record.Updater_Mac_Url(), "http://m/u.bin");
  EXPECT_EQ(Record.Setup_Win_Filename(), "setup.exe");
  EXPECT_EQ(Record.Setup_Win_Url(), "http://w/s.exe");
  EXPECT_EQ(Record.Setup_Win_Kind(), TApplicationUpdateKind::ukEXE);
  EXPECT_EQ(Record.Setup_Filename(), "Setup 2.1.zip");
  EXPECT_EQ(Record.Setup_Mac_Url(), "http://m/s.zip");
  EXPECT_EQ(Record.Setup_Mac_Kind(), TApplicationUpdateKind::ukZIP);
  // This platform's entry is the macOS one.
  EXPECT_EQ(Record.Updater_Url(), "http://m/u.bin");
  EXPECT_EQ(Record.Setup_Url(), "http://m/s.zip");
  EXPECT_EQ(Record.Setup_Kind(), TApplicationUpdateKind::ukZIP);

  // On the way back out, the name is trimmed and the kinds "exe" and " zip " become "EXE" and
  // "ZIP".
  EXPECT_EQ(
      Record.SaveTo_String(),
      Document(
          "<application_name>zArevi Vuduza</application_name><version>2.1.0.7</version>"
          "<updater_win_url>http://w/u.exe</updater_win_url><updater_mac_url>http://m/u.bin</updater_mac_url>"
          "<setup_win_filename>setup.exe</setup_win_filename><setup_win_url>http://w/s.exe</setup_win_url>"
          "<setup_win_kind>EXE</setup_win_kind><setup_mac_filename>Setup 2.1.zip</setup_mac_filename>"
          "<setup_mac_url>http://m/s.zip</setup_mac_url><setup_mac_kind>ZIP</setup_mac_kind>"));

  TDOC_ApplicationUpdate Copy;
  Copy.Duplicate(&Record);
  EXPECT_EQ(Copy.SaveTo_String(), Record.SaveTo_String());
}

TEST(ApplicationUpdateTest, AnyRootAndRepeatedLoads) {
  TDOC_ApplicationUpdate Record;
  // The root named "update" is accepted, and "EXE" is taken as a macOS kind as well.
  ASSERT_TRUE(
      Record.LoadFrom_String(Document("<version>3</version><setup_mac_kind>EXE</setup_mac_kind>", "update")));
  EXPECT_EQ(Record.Version(), "3");
  // Version was absent, so it returns to empty, and "tar" gives ukUnknown.
  ASSERT_TRUE(Record.LoadFrom_String(Document("<setup_mac_kind>tar</setup_mac_kind>")));
  EXPECT_EQ(Record.Version(), "");
  EXPECT_EQ(Record.Setup_Kind(), TApplicationUpdateKind::ukUnknown);
  // An application_update element nested below another element is not found, so the load fails.
  EXPECT_FALSE(Record.LoadFrom_String(kDeclaration + "<r><x><application_update/></x></r>"));
  EXPECT_FALSE(Record.LoadFrom_String("garbage"));
}

// Running is passed to UpdateAvailable; SetupOK and Offered are the expected results.
struct TOfferCase {
  const char* Name;
  const char* Running;
  const char* Inner;
  bool SetupOK;
  bool Offered;
};

// Supplies the macOS file name and URL so that the rows differ only in version and kind.
#define MAC_ZIP "<setup_mac_filename>s.zip</setup_mac_filename><setup_mac_url>http://m/s.zip</setup_mac_url>"

const TOfferCase kOfferCases[] = {
    {"running is older", "2.1.0.6",
     "<version>2.1.0.7</version>" MAC_ZIP "<setup_mac_kind>ZIP</setup_mac_kind>", true, true},
    {"equal is not newer", "2.1.0.7",
     "<version>2.1.0.7</version>" MAC_ZIP "<setup_mac_kind>ZIP</setup_mac_kind>", true, false},
    {"running is newer", "2.2", "<version>2.1.0.7</version>" MAC_ZIP "<setup_mac_kind>ZIP</setup_mac_kind>",
     true, false},
    {"numeric parts", "2.1.0.10", "<version>2.1.0.9</version>" MAC_ZIP "<setup_mac_kind>ZIP</setup_mac_kind>",
     true, false},
    {"no published version", "1.0", MAC_ZIP "<setup_mac_kind>ZIP</setup_mac_kind>", true, false},
    {"kind in lower case with blanks", "1.0",
     "<version>2</version>" MAC_ZIP "<setup_mac_kind> exe </setup_mac_kind>", true, true},
    {"unknown kind", "1.0", "<version>2</version>" MAC_ZIP "<setup_mac_kind>pkg</setup_mac_kind>", false,
     false},
    {"exe without setup address", "1.0",
     "<version>2</version><updater_mac_url>http://m/u.bin</updater_mac_url>"
     "<setup_mac_filename>s.zip</setup_mac_filename><setup_mac_kind>EXE</setup_mac_kind>",
     false, false},
    {"no setup file name", "1.0",
     "<version>2</version><setup_mac_url>http://m/s.zip</setup_mac_url><setup_mac_kind>ZIP</setup_mac_kind>",
     false, false},
    {"only the Windows entry", "1.0",
     "<version>2</version><setup_win_filename>s.exe</setup_win_filename><setup_win_url>http://w/s.exe</"
     "setup_win_url>"
     "<setup_win_kind>EXE</setup_win_kind>",
     false, false},
};

TEST(ApplicationUpdateTest, OffersAnUpdateOnlyForACompleteNewerMacEntry) {
  for (const TOfferCase& Case : kOfferCases) {
    SCOPED_TRACE(Case.Name);
    TDOC_ApplicationUpdate Record;
    // A fresh record per row, so no field carries over from an earlier case.
    ASSERT_TRUE(Record.LoadFrom_String(Document(Case.Inner)));
    EXPECT_EQ(Record.Setup_OK(), Case.SetupOK);
    EXPECT_EQ(Record.UpdateAvailable(Case.Running), Case.Offered);
  }
}

TEST(ApplicationUpdateTest, LoadsFromStreamsUnderItsOwnLock) {
  TDOC_ApplicationUpdate Record;
  TStringStream Stream(kFullRecord);
  // The stream was built holding the document and is read without rewinding, so reading starts at
  // its beginning.
  ASSERT_TRUE(Record.LoadFrom_Stream(&Stream));
  EXPECT_EQ(Record.Version(), "2.1.0.7");
  TStringStream Out;
  ASSERT_TRUE(Record.SaveTo_Stream(&Out));
  // Stream output and string output are the same text.
  EXPECT_EQ(Out.DataString(), Record.SaveTo_String());
}

}  // namespace
