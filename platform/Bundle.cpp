/*
 * Finds the application bundle around an executable, reads string values from the bundle's
 * Info.plist with pugixml, and describes the operating system from uname. Bundle_MainPath feeds
 * the program path into Bundle_FindEnclosing, and Bundle_Version passes its result through
 * Bundle_ReadInfoString; the operating system functions stand apart. Nothing is cached: each call
 * walks the file system, parses the plist or calls uname again.
 */
#include "platform/Bundle.h"

#include <sys/utsname.h>

#include <cctype>
#include <filesystem>
#include <system_error>

#include <pugixml.hpp>

#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBundleSuffix = ".app";

bool IsFolder(const fs::path& P) {
  std::error_code Ec;
  return fs::is_directory(P, Ec);
}

// All character data inside the element, in document order.
std::string ElementText(pugi::xml_node Node) {
  std::string Text;
  for (pugi::xml_node C = Node.first_child(); C; C = C.next_sibling()) {
    if (C.type() == pugi::node_pcdata || C.type() == pugi::node_cdata) {
      Text += C.value();
    } else if (C.type() == pugi::node_element) {
      Text += ElementText(C);
    }
  }
  return Text;
}

// The numbers at the start of a kernel release text, e.g. "6.1.0-18-amd64" -> 6, 1, 0.
std::string ReleaseNumbers(std::string_view Release) {
  // Each part keeps "0" until digits replace it, and a part not followed by a dot ends the scan:
  // "6.1" gives 6.1.0, "6.1.0-18" gives 6.1.0 and "abc" gives 0.0.0.
  std::string Parts[3] = {"0", "0", "0"};
  size_t I = 0;
  for (std::string& Part : Parts) {
    size_t J = I;
    while (J < Release.size() && std::isdigit(static_cast<unsigned char>(Release[J]))) ++J;
    if (J == I) break;
    Part = std::string(Release.substr(I, J - I));
    if (J >= Release.size() || Release[J] != '.') break;
    I = J + 1;
  }
  return Parts[0] + "." + Parts[1] + "." + Parts[2];
}

}  // namespace

std::string Bundle_FindEnclosing(std::string_view ExecutablePath) {
  if (ExecutablePath.empty()) return {};
  fs::path P = fs::path(ExecutablePath).lexically_normal();
  if (P.has_filename()) P = P.parent_path();  // the executable's own folder first
  for (;;) {
    const std::string Name = P.filename().string();
    // The name must be longer than the suffix, so a folder named only ".app" does not count, and
    // the folder test turns away a file named like a bundle.
    if (Name.size() > kBundleSuffix.size() && Name.ends_with(kBundleSuffix) && IsFolder(P)) return P.string();
    // A root or an empty path has nothing above it left to try.
    if (!P.has_relative_path()) return {};
    fs::path Parent = P.parent_path();
    if (Parent == P) return {};
    P = std::move(Parent);
  }
}

std::string Bundle_MainPath() {
  return Bundle_FindEnclosing(GetProgramPath());
}

bool Bundle_ReadInfoString(const std::string& BundleFolder, std::string_view Key, std::string& Value) {
  Value.clear();
  if (BundleFolder.empty() || !IsFolder(BundleFolder)) return false;
  const std::string PlistPath = (fs::path(BundleFolder) / "Contents" / "Info.plist").string();
  std::string Bytes;
  if (!FileExists(PlistPath) || !ReadFileBytes(PlistPath, Bytes)) return false;

  // Default parsing: the document type is skipped, never processed; entities are the five of XML.
  pugi::xml_document Doc;
  if (!Doc.load_buffer(Bytes.data(), Bytes.size(), pugi::parse_default, pugi::encoding_utf8)) return false;
  const pugi::xml_node Dict = Doc.child("plist").child("dict");
  // Only the first key whose text matches is used: if its value is not a string the lookup fails
  // rather than trying a later duplicate key.
  for (pugi::xml_node K = Dict.child("key"); K; K = K.next_sibling("key")) {
    if (ElementText(K) != Key) continue;
    // Nodes that are not elements between the key and its value are passed over, so the first
    // element after the key is taken as the value.
    pugi::xml_node V = K.next_sibling();
    while (V && V.type() != pugi::node_element) V = V.next_sibling();
    if (!V || std::string_view(V.name()) != "string") return false;
    Value = ElementText(V);
    return true;
  }
  return false;
}

std::string Bundle_Version(const std::string& BundleFolder) {
  std::string Value;
  Bundle_ReadInfoString(BundleFolder, "CFBundleVersion", Value);
  return Value;
}

std::string OS_VersionLine() {
  utsname U{};
  if (uname(&U) != 0) return "Unknown (Version 0.0.0)";
  return std::string(U.sysname) + " (Version " + ReleaseNumbers(U.release) + ")";
}

TOSArchitecture OS_Architecture() {
  utsname U{};
  if (uname(&U) != 0) return TOSArchitecture::arOther;
  const std::string_view M = U.machine;
  if (M == "x86_64" || M == "amd64") return TOSArchitecture::arIntelX64;
  if (M == "i386" || M == "i486" || M == "i586" || M == "i686" || M == "x86")
    return TOSArchitecture::arIntelX86;
  if (M == "aarch64" || M == "arm64") return TOSArchitecture::arARM64;
  if (M.starts_with("arm")) return TOSArchitecture::arARM32;
  return TOSArchitecture::arOther;
}
