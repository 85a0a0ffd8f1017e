// gen_itunes_library: the library generator's command line (bench/libgen/ItunesLibraryGenerator.h).

#include "bench/libgen/ItunesLibraryGenerator.h"

int main(int argc, char** argv) {
  return GenItunesLibraryMain(argc, argv);
}
