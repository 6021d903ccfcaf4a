/*
 * Reads and writes the system's StickyKeys record, or passes the request to replacement functions
 * when these are set. GetStickyKeys() and SetStickyKeys() look at g_get and g_set on each call, so
 * a new backend counts from the next call on, and either half can be replaced alone.
 */
#include "platform/PlatformStickyKeys.h"

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace {
std::function<bool(s_sticky_keys &)> g_get;
std::function<bool(const s_sticky_keys &)> g_set;

bool systemGet(s_sticky_keys &keys)
{
#if defined(Q_OS_WIN)
    STICKYKEYS sk{};
    // Windows wants the size filled in before the call.
    sk.cbSize = sizeof(sk);
    if (!SystemParametersInfoW(SPI_GETSTICKYKEYS, sizeof(sk), &sk, 0))
        return false;
    keys.cbSize = sk.cbSize;
    keys.dwFlags = sk.dwFlags;
    return true;
#else
    keys.cbSize = 8;
    keys.dwFlags = 0;
    return true;
#endif
}

bool systemSet(const s_sticky_keys &keys)
{
#if defined(Q_OS_WIN)
    STICKYKEYS sk{};
    sk.cbSize = keys.cbSize;
    sk.dwFlags = keys.dwFlags;
    return SystemParametersInfoW(SPI_SETSTICKYKEYS, sizeof(sk), &sk, 0) != 0;
#else
    Q_UNUSED(keys);
    return true;
#endif
}
} // namespace

bool GetStickyKeys(s_sticky_keys &keys)
{
    return g_get ? g_get(keys) : systemGet(keys);
}

bool SetStickyKeys(const s_sticky_keys &keys)
{
    return g_set ? g_set(keys) : systemSet(keys);
}

void SetStickyKeysBackend(std::function<bool(s_sticky_keys &)> get, std::function<bool(const s_sticky_keys &)> set)
{
    g_get = std::move(get);
    g_set = std::move(set);
}
