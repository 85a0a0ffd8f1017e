#pragma once
// A new, empty folder under the system's temporary folder for one test (or one fixture), removed with
// everything in it when the object goes. Header-only, no GoogleTest; tests and benchmarks only.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace qortest {

class TTempDir {
 public:
  // The folder is named Prefix plus six random characters; throws when it cannot be made.
  explicit TTempDir(std::string_view Prefix = "qor-test") {
    std::string Pattern = (std::filesystem::temp_directory_path() / Prefix).string() + "XXXXXX";
    if (!::mkdtemp(Pattern.data())) throw std::runtime_error("cannot make a temporary folder: " + Pattern);
    FPath = Pattern;
  }
  ~TTempDir() {
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  // The folder's path as text, without a trailing separator.
  std::string Str() const { return FPath.string(); }
  // The path of Name inside the folder.
  std::filesystem::path operator/(const std::filesystem::path& Name) const { return FPath / Name; }
  std::string File(std::string_view Name) const { return (FPath / Name).string(); }

 private:
  std::filesystem::path FPath;
};

}  // namespace qortest
