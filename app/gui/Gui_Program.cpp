#include "app/gui/Gui_Program.h"

#include "app/gui/Frm_Main.h"
#include "platform/Allocator.h"

namespace {

// Measured with 20 servers and a library of 100,000 tracks on eight processors: eight arenas posted
// within a few percent of the default (64) and kept about 1 MB less memory per server; four kept
// 0.4 MB less again but posted 10 to 15% slower.
constexpr int kAllocatorArenas = TfrmMain::kMaxRunningPosters;

}  // namespace

void StartProgram() {
  BoundAllocatorArenas(kAllocatorArenas);
}
