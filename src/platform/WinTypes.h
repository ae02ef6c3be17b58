// The few operating-system types that the player's code speaks in.
#pragma once

#include <cstdint>

class QWidget;

typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int BOOL;
typedef intptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef int32_t HRESULT;

// A window handle is the top-level widget itself.
typedef QWidget *HWND;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

// A message posted to a window, as WM_HOTKEY is.
struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};
