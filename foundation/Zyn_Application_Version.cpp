/*
 * Reads a bundle's version text and turns version texts into four numbers that can be compared.
 * Split runs a regular expression over the text, and GetValue converts each captured group after
 * dropping its leading dot. Compare splits both trimmed texts and compares their four numbers in
 * order. The relational Compare maps that -1/0/1 result onto the requested relation. Exceptions
 * from the bundle lookup and the regular expression are caught here, so callers get "" or zeros
 * instead.
 */
#include "foundation/Zyn_Application_Version.h"

#include <charconv>

#include "foundation/Zyn_RegEx.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Strings.h"

namespace {

// The pattern is unanchored, so Exec finds the first run of digits anywhere; groups 2 to 4 keep
// their leading dot, e.g. "v1.20.3" gives "1", ".20" and ".3", and group 4 does not match.
constexpr std::string_view kVersionPattern = R"((\d+)(\.\d+)?(\.\d+)?(\.\d+)?)";

}  // namespace

std::string TvoktUtil_ApplicationVersion::Version_AsString(
    std::string_view Executable_FQFilename_or_Bundle_FQFolder) {
  try {
    // A path that is neither empty nor an existing folder leaves Bundle empty, so the result is
    // "".
    const std::string Path = Trim(Executable_FQFilename_or_Bundle_FQFolder);
    std::string Bundle;
    if (Path.empty()) {
      Bundle = Bundle_MainPath();
    } else if (DirectoryExists(Path)) {
      Bundle = Path;
    }
    if (Bundle.empty()) return {};
    return Bundle_Version(Bundle);
  } catch (const std::exception&) {
    return {};
  }
}

int32_t TvoktUtil_ApplicationVersion::GetValue(std::string_view Part) {
  // rfind strips the dot from a group such as ".20"; a group of digits only has no dot and stays
  // whole.
  const size_t Dot = Part.rfind('.');
  if (Dot != std::string_view::npos) Part.remove_prefix(Dot + 1);
  int32_t Value = 0;
  // from_chars reports result_out_of_range for digits beyond int32_t, e.g. "99999999999", and the
  // check below then gives 0; the whole part must be consumed.
  const auto [End, Ec] = std::from_chars(Part.data(), Part.data() + Part.size(), Value);
  if (Ec != std::errc() || End != Part.data() + Part.size() || Value < 0) return 0;
  return Value;
}

void TvoktUtil_ApplicationVersion::Split(std::string_view Version, int32_t& Major, int32_t& Minor,
                                         int32_t& Release, int32_t& Build) {
  // All four are zeroed first, so text with no digits, e.g. "beta", leaves them all 0.
  Major = Minor = Release = Build = 0;
  try {
    TRegularExpression RegEx(kVersionPattern, {});
    if (!RegEx.Exec(Version)) return;
    // MatchCount counts group 0 plus the groups up to the last one that matched: "1.20.3" gives 4,
    // so Build stays 0.
    const int Count = RegEx.MatchCount();
    if (Count >= 2) Major = GetValue(RegEx.GetMatch(1));
    if (Count >= 3) Minor = GetValue(RegEx.GetMatch(2));
    if (Count >= 4) Release = GetValue(RegEx.GetMatch(3));
    if (Count >= 5) Build = GetValue(RegEx.GetMatch(4));
  } catch (const Exception&) {
    // A regular expression error resets all four, even those already set.
    Major = Minor = Release = Build = 0;
  }
}

void TvoktUtil_ApplicationVersion::Split(std::string_view Version, TFourIntArray& Ints) {
  Split(Version, Ints[0], Ints[1], Ints[2], Ints[3]);
}

int TvoktUtil_ApplicationVersion::Compare(std::string_view Left, std::string_view Right) {
  TFourIntArray L, R;
  Split(Trim(Left), L);
  Split(Trim(Right), R);
  // The first differing part decides, from major to build: "1.10" against "1.9" gives 1 because 10
  // > 9, unlike a text comparison.
  for (size_t I = 0; I < 4; ++I) {
    if (L[I] > R[I]) return 1;
    if (L[I] < R[I]) return -1;
  }
  return 0;
}

bool TvoktUtil_ApplicationVersion::Compare(std::string_view VersionA, TCompareApplicationVersion Comparison,
                                           std::string_view VersionB) {
  const int Result = Compare(VersionA, VersionB);
  switch (Comparison) {
    case TCompareApplicationVersion::cavGreaterThan:
      return Result == 1;
    case TCompareApplicationVersion::cavLessThan:
      return Result == -1;
    case TCompareApplicationVersion::cavEquals:
      return Result == 0;
    case TCompareApplicationVersion::cavNotEquals:
      return Result != 0;
  }
  // Reached only for a Comparison outside the four enumerators.
  return false;
}

std::string TvoktUtil_ApplicationVersion::OSDescription() {
  std::string Line = OS_VersionLine();
  switch (OS_Architecture()) {
    case TOSArchitecture::arIntelX86:
      Line += " on Intel (x86)";
      break;
    case TOSArchitecture::arIntelX64:
      Line += " on Intel (x64)";
      break;
    case TOSArchitecture::arARM32:
      Line += " on ARM (32-bit)";
      break;
    case TOSArchitecture::arARM64:
    // arARM64 and arOther add nothing to the line.
    case TOSArchitecture::arOther:
      break;
  }
  return Line;
}
