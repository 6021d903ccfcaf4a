#include "platform/PlatformMemory.h"

#include <jemalloc/jemalloc.h>

// Big buffers (a race file's text, a list's array) are kept for reuse when
// freed, as small blocks are: by default jemalloc gives each block over 8 MB
// back at once, and the next one made has all its pages faulted in again.
const char *malloc_conf = "oversize_threshold:0";

#define VELMORA_TEXT_OF(x) #x
#define VELMORA_TEXT(x) VELMORA_TEXT_OF(x)

void ReturnFreedMemory()
{
    mallctl("arena." VELMORA_TEXT(MALLCTL_ARENAS_ALL) ".purge", nullptr, nullptr, nullptr, 0);
}
