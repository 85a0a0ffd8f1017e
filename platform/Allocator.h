#pragma once
// The C library's allocator, process-wide.

// Keeps the allocator's arenas (the pools that threads allocate from; by default up to eight for
// each processor) at MaxArenas at most, so that memory freed by many short-lived threads is not held
// in a pool of each. Leaves them as they are when the environment already sets a bound
// (MALLOC_ARENA_MAX, or glibc.malloc.arena_max in GLIBC_TUNABLES): a bound asked for by whoever
// started the program wins. Call it before the process starts its second thread; arenas made before
// it are kept. True when MaxArenas is the bound now.
bool BoundAllocatorArenas(int MaxArenas);
