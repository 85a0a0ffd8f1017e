/*
 * Tests three pieces of version handling. Split reads up to four leading dot-separated numbers
 * into four integers. Compare orders two version texts by those four numbers. Version_AsString
 * reads the version text from a bundle's Info.plist. OSDescription builds a line from uname. To
 * test the bundle the running program sits in, one test copies this test program into a temporary
 * bundle and runs it again in a child process. The child runs only the VersionOfRunningProgram
 * test, and the parent reads its exit status.
 */
#include "foundation/Zyn_Application_Version.h"

#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/Files.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using V = TvoktUtil_ApplicationVersion;
using C = TCompareApplicationVersion;

// Prepared bundles that cover each way reading a version can succeed or fail.
const std::string kBundles = std::string(QOR_TEST_DATA) + "/bundles";

struct TSplitCase {
  const char* Version;
  TFourIntArray Parts;
};

const TSplitCase kSplitCases[] = {
    {"1.2.3.4", {1, 2, 3, 4}},
    {"1.2", {1, 2, 0, 0}},
    {"7", {7, 0, 0, 0}},
    {"1.2.3.4.5", {1, 2, 3, 4}},
    {"Version 1.2", {1, 2, 0, 0}},
    {"1.2-beta3", {1, 2, 0, 0}},
    {"1..2", {1, 0, 0, 0}},
    {"1.02.010", {1, 2, 10, 0}},
    {"1.2147483647", {1, 2147483647, 0, 0}},
    {"1.2147483648", {1, 0, 0, 0}},
    {"99999999999999999999.3", {0, 3, 0, 0}},
    {" 3.4 ", {3, 4, 0, 0}},
    {"", {0, 0, 0, 0}},
    {"beta", {0, 0, 0, 0}},
    {"-1.5", {1, 5, 0, 0}},
    {"1.\u0663", {1, 0, 0, 0}},  // only ASCII digits
};

TEST(TvoktUtil_ApplicationVersion, Split) {
  for (const TSplitCase& S : kSplitCases) {
    SCOPED_TRACE(S.Version);
    // Preset to 9 so that every slot is shown to be written, even for empty or unreadable text.
    TFourIntArray Ints{9, 9, 9, 9};
    V::Split(S.Version, Ints);
    EXPECT_EQ(Ints, S.Parts);
    int32_t Major = 9, Minor = 9, Release = 9, Build = 9;
    V::Split(S.Version, Major, Minor, Release, Build);
    EXPECT_EQ((TFourIntArray{Major, Minor, Release, Build}), S.Parts);
  }
}

struct TCompareCase {
  const char* Left;
  const char* Right;
  int Result;
};

// Parts are compared as numbers, so 1.10 is above 1.9. Missing parts count as 0, and text with no
// number equals 0.0.0.0.
const TCompareCase kCompareCases[] = {
    {"1.10", "1.9", 1},        {"2.0", "10.0", -1},     {"1.2", "1.2.0.0", 0},
    {"1.02", "1.2", 0},        {"  1.2 ", "1.2", 0},    {"1.2.3.4.5", "1.2.3.4", 0},
    {"Version 1.2", "1.2", 0}, {"1.2-beta3", "1.2", 0}, {"1.2147483648", "1.0", 0},
    {"abc", "0.0.0.0", 0},     {"abc", "xyz", 0},       {"1.2.3.5", "1.2.3.4", 1},
    {"1.2.3", "1.2.3.1", -1},  {"2", "1.99.99.99", 1},  {"", "0.0.0.1", -1},
};

TEST(TvoktUtil_ApplicationVersion, Compare) {
  for (const TCompareCase& T : kCompareCases) {
    SCOPED_TRACE(std::string(T.Left) + " vs " + T.Right);
    EXPECT_EQ(V::Compare(T.Left, T.Right), T.Result);
    // Swapping the sides must negate the result.
    EXPECT_EQ(V::Compare(T.Right, T.Left), -T.Result);
    // The overload taking an operator returns the truth of that relation between the two versions.
    EXPECT_EQ(V::Compare(T.Left, C::cavGreaterThan, T.Right), T.Result == 1);
    EXPECT_EQ(V::Compare(T.Left, C::cavLessThan, T.Right), T.Result == -1);
    EXPECT_EQ(V::Compare(T.Left, C::cavEquals, T.Right), T.Result == 0);
    EXPECT_EQ(V::Compare(T.Left, C::cavNotEquals, T.Right), T.Result != 0);
  }
}

struct TBundleCase {
  const char* Name;
  std::string Path;
  const char* Version;
};

TEST(TvoktUtil_ApplicationVersion, VersionOfABundleFolder) {
  // Surrounding blanks and a trailing slash are ignored. The version text is returned as written,
  // not normalized. Every failure gives "": a missing Info.plist, a missing key, a non-text value,
  // a malformed file, a folder that is no bundle, a file path or a missing path.
  const TBundleCase Cases[] = {
      {"bundle folder", kBundles + "/Versioned.app", "2.5.1.300"},
      {"surrounding blanks", "  " + kBundles + "/Versioned.app\t", "2.5.1.300"},
      {"trailing slash", kBundles + "/Versioned.app/", "2.5.1.300"},
      {"nested bundle", kBundles + "/Outer.app/Contents/Resources/Inner.app", "9.8 (beta & more)"},
      {"no Info.plist", kBundles + "/NoInfoPlist.app", ""},
      {"no version key", kBundles + "/NoVersionKey.app", ""},
      {"version is no text", kBundles + "/NumberVersion.app", ""},
      {"not well-formed", kBundles + "/Malformed.app", ""},
      {"folder that is no bundle", kBundles + "/NotABundle", ""},
      {"path of a file", kBundles + "/Versioned.app/Contents/MacOS/Program", ""},
      {"missing path", kBundles + "/Missing.app", ""},
  };
  for (const TBundleCase& B : Cases) {
    SCOPED_TRACE(B.Name);
    EXPECT_EQ(V::Version_AsString(B.Path), B.Version);
  }
}

class TempFolder : public ::testing::Test {
 protected:
  const qortest::TTempDir FRoot{"qor-version-"};
};

TEST_F(TempFolder, SymbolicLinkToABundleIsFollowed) {
  // The link is resolved, so reading through it gives the target bundle's version.
  fs::create_directory_symlink(kBundles + "/Versioned.app", FRoot / "Link.app");
  EXPECT_EQ(V::Version_AsString((FRoot / "Link.app").string()), "2.5.1.300");
}

// Run by RunningBundleVersion below from a copy of this program placed inside a bundle; run
// directly, the test program is in no bundle and the version is empty.
TEST(VersionOfRunningProgram, EmptyArgumentReadsTheMainBundle) {
  // Set only in the child started by RunningBundleVersion.
  const char* Expected = std::getenv("QOR_EXPECTED_BUNDLE_VERSION");
  EXPECT_EQ(V::Version_AsString(""), Expected ? Expected : "");
  // A blank argument is treated like an empty one and reads the main bundle.
  EXPECT_EQ(V::Version_AsString("   "), Expected ? Expected : "");
}

TEST_F(TempFolder, RunningBundleVersion) {
  const fs::path MacOS = FRoot / "Helper.app" / "Contents" / "MacOS";
  fs::create_directories(MacOS);
  std::ofstream(FRoot / "Helper.app" / "Contents" / "Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>CFBundleVersion</key>\n\t<string>3.1.4.15</string>\n</dict>\n</plist>\n";
  const fs::path Copy = MacOS / "Helper";
  fs::copy_file(GetProgramPath(), Copy);
  // The copy needs execute rights for execl.
  fs::permissions(Copy, fs::perms::owner_all);

  // The child sets the expected version and replaces itself with the copy, running only the
  // VersionOfRunningProgram test. _exit(127) is reached only if execl fails, and it skips this
  // process's test teardown.
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    setenv("QOR_EXPECTED_BUNDLE_VERSION", "3.1.4.15", 1);
    execl(Copy.c_str(), Copy.c_str(), "--gtest_filter=VersionOfRunningProgram.*", "--gtest_brief=1",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  // Exit 0 means every check in the copy passed.
  EXPECT_EQ(WEXITSTATUS(Status), 0) << "the copy inside Helper.app did not read 3.1.4.15";
}

TEST(TvoktUtil_ApplicationVersion, OSDescription) {
  utsname U{};
  ASSERT_EQ(uname(&U), 0);
  // The line starts with the uname system name followed by " (Version ". On x86_64 it ends with ")
  // on Intel (x64)", and on aarch64 only with ")".
  const std::string Line = V::OSDescription();
  EXPECT_EQ(Line.rfind(std::string(U.sysname) + " (Version ", 0), 0u) << Line;
#if defined(__x86_64__)
  EXPECT_TRUE(Line.ends_with(") on Intel (x64)")) << Line;
#elif defined(__aarch64__)
  EXPECT_TRUE(Line.ends_with(")")) << Line;
#endif
}

}  // namespace
