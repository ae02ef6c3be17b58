// Placeholder until the X11 backend lands.
#include "platform/HotKeys.h"

BOOL RegisterHotKey(HWND, int, UINT, UINT) { return FALSE; }
BOOL UnregisterHotKey(HWND, int) { return FALSE; }
