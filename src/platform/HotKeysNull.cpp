// Hot keys where the platform has none: every registration fails.
#include "platform/HotKeys.h"

BOOL RegisterHotKey(HWND, int, UINT, UINT) { return FALSE; }
BOOL UnregisterHotKey(HWND, int) { return FALSE; }
