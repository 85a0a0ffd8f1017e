#include "app/gui/Gui_Program.h"

#include "app/gui/Frm_Main.h"
#include "platform/Allocator.h"

namespace {

// Measured with 20 servers and a library of 100,000 tracks on eight processors: with eight arenas
// the posts were as fast as with the default (64), and no server cost more than 4.5 MB, where a
// third of the default's runs did; four kept 0.6 MB less per server again but posted up to 15% slower.
constexpr int kAllocatorArenas = TfrmMain::kMaxRunningPosters;

}  // namespace

void StartProgram() {
  BoundAllocatorArenas(kAllocatorArenas);
}
