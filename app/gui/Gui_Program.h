#pragma once
// What the program does first, before its application object and before any thread: main calls it,
// and so do the window benchmarks, so that they measure the program as users run it.
//
// The allocator keeps no more arenas (the pools that threads allocate from) than posts run at once
// (TfrmMain::kMaxRunningPosters): by default it keeps up to eight for each processor, and an arena
// past those that the busy threads use only holds on to memory that a finished post freed. A bound
// set in the environment (MALLOC_ARENA_MAX) wins.
void StartProgram();
