#pragma once
// The library generator: writes a realistic "iTunes Music Library.xml" (the XML property list that
// iTunes writes) for benchmarks, tests and fuzz seeds. The same options give the same bytes on every
// machine. Links no project library; one generation at a time per process (messages go to stderr).
//
// FileRoot puts the music folder and every file location below it; MakeFiles then creates a small
// stand-in file for every file track (its "Size" is the stand-in's size, its modification time the
// track's "Date Modified"). Only those sizes and the location texts depend on these two options.

#include <cstdint>
#include <string>

struct TLibraryGenOptions {
  int64_t Tracks = 1000;
  uint64_t Seed = 1;
  std::string Out;       // the file to write, or "-" for stdout
  std::string FileRoot;  // absolute, no trailing "/"; empty: a macOS user's home
  bool MakeFiles = false;
  int64_t MaxFileSize = 16384;
};

// Writes the library: 0 when written, 1 when writing failed, 2 for options that do not go together
// (no Out, or MakeFiles without FileRoot).
int GenerateItunesLibrary(const TLibraryGenOptions& Options);

// The command line of gen_itunes_library:
//   --tracks N --seed S --out FILE|- [--file-root DIR [--make-files [--max-file-size BYTES]]]
// Returns as GenerateItunesLibrary, and 2 with the usage on stderr for a command line it cannot read.
int GenItunesLibraryMain(int argc, char** argv);
