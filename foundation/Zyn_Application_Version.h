#pragma once
// TvoktUtil_ApplicationVersion: application version texts ("1.2.3.4"): the version of the running
// bundle or of a bundle folder, splitting into four numbers, numeric comparison, and a one-line
// description of the operating system. Class methods only, stateless; they never raise.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Major, minor, release, build.
using TFourIntArray = std::array<int32_t, 4>;

enum class TCompareApplicationVersion { cavGreaterThan, cavLessThan, cavEquals, cavNotEquals };

class TvoktUtil_ApplicationVersion {
 public:
  TvoktUtil_ApplicationVersion() = delete;

  // "CFBundleVersion" of the running program's bundle (empty, trimmed argument) or of the bundle
  // folder named; "" for a path that is no folder, a folder without a version, or no bundle.
  static std::string Version_AsString(std::string_view Executable_FQFilename_or_Bundle_FQFolder);

  // The first run of digits and up to three ".digits" parts right after it (untrimmed text); a part
  // that is missing, or above 2147483647, is 0.
  static void Split(std::string_view Version, int32_t& Major, int32_t& Minor, int32_t& Release,
                    int32_t& Build);
  static void Split(std::string_view Version, TFourIntArray& Ints);

  // 1 when Left (trimmed) is the higher version, -1 when the lower, 0 when equal, part by part.
  static int Compare(std::string_view Left, std::string_view Right);
  // Whether VersionA stands in that relation to VersionB.
  static bool Compare(std::string_view VersionA, TCompareApplicationVersion Comparison,
                      std::string_view VersionB);

  // "<system> (Version a.b.c)" and " on Intel (x86)", " on Intel (x64)" or " on ARM (32-bit)" for
  // those processors (nothing for others).
  static std::string OSDescription();

 private:
  static int32_t GetValue(std::string_view Part);
};
