#include "app/gui/Gui_Program.h"

#include "app/gui/Frm_Main.h"
#include "platform/Allocator.h"

namespace {

// Measured with 20 servers and a library of 100,000 tracks: four arenas posted as fast as the default
// and kept about 1 MB less memory per server (eight kept 0.4 MB more than four; two posted slower).
constexpr int kAllocatorArenas = TfrmMain::kMaxRunningPosters / 2;

}  // namespace

void StartProgram() {
  BoundAllocatorArenas(kAllocatorArenas);
}
