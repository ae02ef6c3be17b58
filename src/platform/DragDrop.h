// Drag and drop onto windows in the shape of OLE drag and drop, over Qt's drag events.
//
// A window registered with RegisterDragDrop gets every drag over it, over any of its child
// controls too, delivered to its IDropTarget: no control takes a drop itself. The dragged
// QMimeData is offered to the target as an IDataObject with two formats: the dropped-file
// list (CF_HDROP) and the URL text of a browser drag (the format registered under the name
// "UniformResourceLocator"). Everything runs on the main thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/WinTypes.h"

typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t CLIPFORMAT;
typedef char16_t WCHAR;

struct POINTL {
    int32_t x = 0;
    int32_t y = 0;
};

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
    constexpr bool operator==(const GUID &) const = default;
};
typedef GUID IID;
typedef const IID &REFIID;

constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT DRAGDROP_E_NOTREGISTERED = static_cast<HRESULT>(0x80040100u);
constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = static_cast<HRESULT>(0x80040101u);
constexpr HRESULT DRAGDROP_E_INVALIDHWND = static_cast<HRESULT>(0x80040102u);

// ---- Interfaces ---------------------------------------------------------------------------

class IUnknown {
public:
    static constexpr IID Iid{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    virtual HRESULT QueryInterface(REFIID riid, void **ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Objects go through Release, never through delete on an interface.
    virtual ~IUnknown() = default;
};

struct DVTARGETDEVICE;

struct FORMATETC {
    CLIPFORMAT cfFormat = 0;
    DVTARGETDEVICE *ptd = nullptr;
    DWORD dwAspect = 0;
    LONG lindex = -1;
    DWORD tymed = 0;
};

// A global memory block: a handle that GlobalLock turns into the address of its bytes.
struct GlobalBlock;
typedef GlobalBlock *HGLOBAL;
// The dropped-file list is a global memory block in the layout that DragQueryFileW reads.
typedef HGLOBAL HDROP;

struct STGMEDIUM {
    DWORD tymed = 0;
    HGLOBAL hGlobal = nullptr;
    IUnknown *pUnkForRelease = nullptr;
};

constexpr CLIPFORMAT CF_HDROP = 15;
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD TYMED_NULL = 0;
constexpr DWORD TYMED_HGLOBAL = 1;

class IDataObject : public IUnknown {
public:
    static constexpr IID Iid{0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    // S_OK with a medium that the caller releases with ReleaseStgMedium, or an error.
    virtual HRESULT GetData(FORMATETC *pformatetcIn, STGMEDIUM *pmedium) = 0;
};

constexpr DWORD DROPEFFECT_NONE = 0;
constexpr DWORD DROPEFFECT_COPY = 1;
constexpr DWORD DROPEFFECT_MOVE = 2;
constexpr DWORD DROPEFFECT_LINK = 4;

constexpr DWORD MK_LBUTTON = 0x0001;
constexpr DWORD MK_RBUTTON = 0x0002;
constexpr DWORD MK_SHIFT = 0x0004;
constexpr DWORD MK_CONTROL = 0x0008;
constexpr DWORD MK_MBUTTON = 0x0010;
constexpr DWORD MK_ALT = 0x0020;

class IDropTarget : public IUnknown {
public:
    static constexpr IID Iid{0x00000122, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    virtual HRESULT DragEnter(IDataObject *pDataObj, DWORD grfKeyState, POINTL pt, DWORD *pdwEffect) = 0;
    virtual HRESULT DragOver(DWORD grfKeyState, POINTL pt, DWORD *pdwEffect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject *pDataObj, DWORD grfKeyState, POINTL pt, DWORD *pdwEffect) = 0;
};

// A reference-counted object implementing one interface (and IUnknown). The count is 0 when
// construction ends; the object deletes itself when Release brings the count back to 0.
template <class Interface>
class TInterfacedObject : public Interface {
public:
    HRESULT QueryInterface(REFIID riid, void **ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        if (riid == IUnknown::Iid || riid == Interface::Iid) {
            *ppvObject = static_cast<Interface *>(this);
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refCount_; }
    ULONG Release() override
    {
        const ULONG count = --refCount_;
        if (count == 0)
            delete this;
        return count;
    }
    ULONG RefCount() const { return refCount_; }

private:
    std::atomic<ULONG> refCount_{0};
};

// ---- OLE ----------------------------------------------------------------------------------

// Starts the use of OLE on the main thread; calls nest (S_OK for the first, S_FALSE after).
HRESULT OleInitialize(void *pvReserved);
// Ends one OleInitialize. The last one revokes every registration still standing and drops
// every external lock, so every drop target held only by OLE is released.
void OleUninitialize();

// An identifier from 0xC000 up for a format name; the same name gives the same identifier
// (names compare without regard to ASCII case). 0 for an empty name.
UINT RegisterClipboardFormatW(const QString &lpszFormat);

// fLock TRUE: OLE holds a strong reference to the object until a matching unlock or until
// OLE ends. fLock FALSE drops one such reference. fLastUnlockReleases changes nothing here:
// the lock is the only reference OLE takes, so an unlock always releases it.
HRESULT CoLockObjectExternal(IUnknown *pUnk, BOOL fLock, BOOL fLastUnlockReleases);

// Makes the window a drop target served by pDropTarget, which OLE holds a reference to.
// DRAGDROP_E_ALREADYREGISTERED when the window has a target already, DRAGDROP_E_INVALIDHWND
// for no window, CO_E_NOTINITIALIZED before OleInitialize. A window that is destroyed while
// registered is withdrawn by itself.
HRESULT RegisterDragDrop(HWND hwnd, IDropTarget *pDropTarget);
// Withdraws the window's registration and releases OLE's reference to its target;
// DRAGDROP_E_NOTREGISTERED when it has none. Only the handle's value is used: the window may
// be in the middle of its destruction.
HRESULT RevokeDragDrop(HWND hwnd);

// ---- Global memory, the dropped-file list, media ------------------------------------------

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A zero-filled block of the given size; null when it cannot be had.
HGLOBAL GlobalAlloc(UINT uFlags, size_t dwBytes);
// The address of the block's first byte; null for a null handle or an empty block.
void *GlobalLock(HGLOBAL hMem);
// TRUE while the block stays locked by an earlier GlobalLock.
BOOL GlobalUnlock(HGLOBAL hMem);
size_t GlobalSize(HGLOBAL hMem);
// Null on success, the handle itself when it cannot be freed.
HGLOBAL GlobalFree(HGLOBAL hMem);

// Frees what a medium holds: its global memory, or (when it has one) its pUnkForRelease
// gets the Release instead. The medium is left empty.
void ReleaseStgMedium(STGMEDIUM *pmedium);

// A dropped-file list block holding the names in order: a DROPFILES header followed by the
// names as zero-terminated UTF-16 and one more zero. Null when the block cannot be had.
HDROP MakeDropFiles(const QStringList &names);

// iFile 0xFFFFFFFF: the number of names. A null buffer: the length of name iFile in UTF-16
// units, the terminating zero not counted. Otherwise copies name iFile into the buffer, cut
// to cch - 1 units when it does not fit, zero-terminated, and returns the units copied.
// 0 for a bad handle or index. A caller wanting every name whole asks for the length first
// and passes a buffer one unit longer.
UINT DragQueryFileW(HDROP hDrop, UINT iFile, WCHAR *lpszFile, UINT cch);

// ---- From Qt's MIME data to the two formats -----------------------------------------------

// The raw bytes of the MIME formats a drop is read from; an empty array is a format not
// offered.
struct DragPayload {
    QByteArray uriList;     // text/uri-list: URIs, one a line (file managers)
    QByteArray mozUrl;      // text/x-moz-url: UTF-16 "URL\nTitle" pairs (browsers)
    QByteArray netscapeUrl; // _NETSCAPE_URL: "URL\nTitle" in UTF-8 (browsers)
};

struct DragContents {
    QStringList files; // the local files of text/uri-list as paths, in list order
    QString url;       // the one URL of the drag, empty when there is none
};

// files: every file: URI of text/uri-list naming this machine (no host, "localhost" or its
// own host name), percent-decoded to bytes and made a path losslessly; CR, trailing NULs,
// blank lines and "#" comment lines are skipped, and so are names that would not survive as
// a path (not absolute, or with a NUL byte).
// url: the first line of text/x-moz-url, else the first line of _NETSCAPE_URL, else the
// first URI of text/uri-list that is not a local file; never a title line.
DragContents ReadDragPayload(const DragPayload &payload);
