#pragma once

// Bytes the program's heap (jemalloc, every arena, big blocks included) has
// handed out and not yet had back, in MB.

#include <jemalloc/jemalloc.h>

#include <cstdint>

inline double HeapInUseMb()
{
    // The figures are a snapshot, taken again when the epoch moves on.
    uint64_t epoch = 1;
    size_t size = sizeof(epoch);
    mallctl("epoch", &epoch, &size, &epoch, size);
    size_t allocated = 0;
    size = sizeof(allocated);
    if (mallctl("stats.allocated", &allocated, &size, nullptr, 0) != 0)
        return 0;
    return double(allocated) / (1024.0 * 1024.0);
}
