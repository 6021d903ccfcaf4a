#pragma once

// Gives the pages of freed heap memory back to the system. A big list freed
// on one thread leaves its pages with the allocator of that list's thread,
// and the next big list, read on another thread, is given new pages on top
// of them; called after such a list is let go of. glibc: malloc_trim over
// every arena; elsewhere nothing.
void ReturnFreedMemory();
