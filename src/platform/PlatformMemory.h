#pragma once

// Gives the pages of freed heap memory back to the system. A big list freed
// on one thread leaves its pages with the allocator's arena of that list's
// thread, and the next big list, read on another thread, is given new pages
// beside them; called after such a list is let go of. The heap is
// jemalloc's (linked into every program of ours): every arena's unused pages
// are handed back, in whole runs of pages.
void ReturnFreedMemory();
