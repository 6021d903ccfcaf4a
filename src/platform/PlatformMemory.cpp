#include "platform/PlatformMemory.h"

#include <jemalloc/jemalloc.h>

#define VELMORA_TEXT_OF(x) #x
#define VELMORA_TEXT(x) VELMORA_TEXT_OF(x)

void ReturnFreedMemory()
{
    mallctl("arena." VELMORA_TEXT(MALLCTL_ARENAS_ALL) ".purge", nullptr, nullptr, nullptr, 0);
}
