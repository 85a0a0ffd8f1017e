/*
 * Tests bundle lookups against fixture folders under the test data directory. It covers reading a
 * top-level string key from a bundle's Info.plist, finding the nearest enclosing .app folder of an
 * executable path, the test program having no main bundle, and the shape of the operating-system
 * version line. Table rows run under SCOPED_TRACE so a failing check names its case.
 */
#include "platform/Bundle.h"

#include <sys/utsname.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace {

const std::string kBundles = std::string(QOR_TEST_DATA) + "/bundles";

struct TInfoCase {
  const char* Name;
  const char* Folder;  // under tests/data/bundles
  bool Found;
  const char* Value;
};

// Every row with Found false expects an empty Value, so a failed read clears the out-parameter
// rather than leaving it alone. Bundle_Version must return that same text. The external-entity row
// expects the reference kept literally, unresolved.
const TInfoCase kVersionCases[] = {
    {"top-level key only, nested dicts ignored", "Versioned.app", true, "2.5.1.300"},
    {"entity decoded", "Outer.app/Contents/Resources/Inner.app", true, "9.8 (beta & more)"},
    {"no Info.plist", "NoInfoPlist.app", false, ""},
    {"no version key", "NoVersionKey.app", false, ""},
    {"value is no string", "NumberVersion.app", false, ""},
    {"not well-formed", "Malformed.app", false, ""},
    {"external entity never fetched", "ExternalEntity.app", true, "&secret;"},
    {"folder without Contents", "Versioned.app/Contents", false, ""},
    {"a file", "Versioned.app/Contents/MacOS/Program", false, ""},
    {"missing folder", "Missing.app", false, ""},
};

TEST(Bundle, ReadsCFBundleVersionFromInfoPlist) {
  for (const TInfoCase& C : kVersionCases) {
    SCOPED_TRACE(C.Name);
    // Seeded with "stale" so each row proves the out-parameter is overwritten on every outcome,
    // including failure.
    std::string Value = "stale";
    EXPECT_EQ(Bundle_ReadInfoString(kBundles + "/" + C.Folder, "CFBundleVersion", Value), C.Found);
    EXPECT_EQ(Value, C.Value);
    EXPECT_EQ(Bundle_Version(kBundles + "/" + C.Folder), C.Value);
  }
}

// Key lookup is case-sensitive: the lower-cased key fails on a bundle that has the key. An empty
// bundle path also fails.
TEST(Bundle, KeysMatchExactly) {
  std::string Value;
  EXPECT_TRUE(Bundle_ReadInfoString(kBundles + "/Versioned.app", "CFBundleShortVersionString", Value));
  EXPECT_EQ(Value, "2.5");
  EXPECT_FALSE(Bundle_ReadInfoString(kBundles + "/Versioned.app", "cfbundleversion", Value));
  EXPECT_FALSE(Bundle_ReadInfoString("", "CFBundleVersion", Value));
}

struct TEnclosingCase {
  const char* Name;
  std::string Executable;
  std::string Bundle;
};

// The expected bundle is the innermost existing .app folder that contains the path, after
// redundant separators and "." are collapsed. A .app that does not exist, or a path that names the
// bundle itself, yields an empty string.
TEST(Bundle, FindsNearestEnclosingBundle) {
  const std::string Inner = kBundles + "/Outer.app/Contents/Resources/Inner.app";
  const TEnclosingCase Cases[] = {
      {"program inside a bundle", kBundles + "/Versioned.app/Contents/MacOS/Program",
       kBundles + "/Versioned.app"},
      {"nested bundles: the nearest", Inner + "/Contents/MacOS/Program", Inner},
      {"outer bundle's own resources", kBundles + "/Outer.app/Contents/Resources/tool",
       kBundles + "/Outer.app"},
      {"redundant separators", kBundles + "//Versioned.app/./Contents/MacOS/Program",
       kBundles + "/Versioned.app"},
      {"no bundle around", kBundles + "/NotABundle/Contents/README", ""},
      {"the executable itself is not its bundle", kBundles + "/Versioned.app", ""},
      {"named .app but missing", kBundles + "/Missing.app/Contents/MacOS/Program", ""},
      {"empty", "", ""},
      {"root", "/", ""},
  };
  for (const TEnclosingCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Bundle_FindEnclosing(C.Executable), C.Bundle);
  }
}

TEST(Bundle, TestProgramRunsOutsideABundle) {
  EXPECT_EQ(Bundle_MainPath(), "");
}

TEST(Bundle, OperatingSystemLine) {
  utsname U{};
  ASSERT_EQ(uname(&U), 0);
  const std::string Line = OS_VersionLine();
  EXPECT_EQ(Line.rfind(std::string(U.sysname) + " (Version ", 0), 0u) << Line;
  EXPECT_EQ(Line.back(), ')');
  // The 9 covers the 8 characters of "Version " plus the closing parenthesis. For "Linux (Version
  // 6.1.0)", find gives 7, so the start is 15 and the length is 21 - 7 - 9 = 5, which gives
  // "6.1.0".
  const std::string Numbers = Line.substr(Line.find("Version ") + 8, Line.size() - Line.find("Version ") - 9);
  EXPECT_EQ(std::count(Numbers.begin(), Numbers.end(), '.'), 2) << Numbers;
  EXPECT_EQ(Numbers.find_first_not_of("0123456789."), std::string::npos) << Numbers;
#if defined(__x86_64__)
  EXPECT_EQ(OS_Architecture(), TOSArchitecture::arIntelX64);
#elif defined(__aarch64__)
  EXPECT_EQ(OS_Architecture(), TOSArchitecture::arARM64);
#endif
}

}  // namespace
