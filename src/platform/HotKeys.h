// System-wide hot keys: a registered combination posts WM_HOTKEY to its window, with the id
// in WParam, whichever window has the focus.
#pragma once

#include "platform/WinTypes.h"

constexpr UINT MOD_ALT = 0x1;
constexpr UINT MOD_CONTROL = 0x2;
constexpr UINT MOD_SHIFT = 0x4;

// Non-zero on success. Fails when the combination is held by another program, when the id is
// already registered for the window, or when the platform has no global hot keys.
BOOL RegisterHotKey(HWND window, int id, UINT modifiers, UINT vk);
BOOL UnregisterHotKey(HWND window, int id);
