#pragma once

#include <QtGlobal>
#include <functional>

// The system's StickyKeys settings record: size and flags (Win32 STICKYKEYS).
struct s_sticky_keys
{
    quint32 cbSize = 0;
    quint32 dwFlags = 0;
    bool IsEmpty() const { return cbSize == 0 && dwFlags == 0; }
};

// The flag of the StickyKeys hot key (five presses of Shift).
constexpr quint32 SKF_HOTKEYACTIVE = 0x00000004;

// Reads the system's StickyKeys settings; false when they cannot be read.
// Windows: SystemParametersInfoW(SPI_GETSTICKYKEYS). Elsewhere there is no
// such setting: the record reads as size 8 with no flags.
bool GetStickyKeys(s_sticky_keys &keys);
// Applies the record for this session only (the user profile is not
// updated). Elsewhere it does nothing and succeeds.
bool SetStickyKeys(const s_sticky_keys &keys);

// Tests put their own reader and writer in place of the system's; empty
// functions restore the system's.
void SetStickyKeysBackend(std::function<bool(s_sticky_keys &)> get, std::function<bool(const s_sticky_keys &)> set);
