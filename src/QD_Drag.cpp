#include "QD_Drag.h"

#include <algorithm>
#include <vector>

#include "platform/Application.h"
#include "platform/SysUtils.h"

UINT CF_URL = 0;

void QD_DragInitialization()
{
    OleInitialize(nullptr);
    CF_URL = RegisterClipboardFormatW(QStringLiteral("UniformResourceLocator"));
}

void QD_DragFinalization() { OleUninitialize(); }

namespace {

constexpr DWORD AllEffects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK; // 7

} // namespace

// ---- TDropTarget --------------------------------------------------------------------------

TDropTarget::TDropTarget(TQD_Drag *owner) : FOwner(owner) {}

TDropTarget::~TDropTarget() = default;

HRESULT TDropTarget::DragEnter(IDataObject *pDataObj, DWORD, POINTL, DWORD *pdwEffect)
{
    if (!FOwner->Enabled())
        return S_FALSE;
    ReadDataObject(pDataObj);
    if (!FHasFiles)
        return S_FALSE;
    if (FOwner->OnDragEnterFile)
        Application::Guard([this] { FOwner->OnDragEnterFile(FOwner, FFiles); });
    *pdwEffect = AllEffects;
    return S_OK;
}

HRESULT TDropTarget::DragOver(DWORD, POINTL, DWORD *pdwEffect)
{
    // Comes with every move of the pointer: rests on what DragEnter read.
    if (!FOwner->Enabled() || !FHasFiles)
        return S_FALSE;
    if (FOwner->OnDragOverFile)
        Application::Guard([this] { FOwner->OnDragOverFile(FOwner, FFiles); });
    *pdwEffect = AllEffects;
    return S_OK;
}

HRESULT TDropTarget::DragLeave()
{
    FHasFiles = false;
    if (FOwner->Enabled() && FOwner->OnDragLeaveFile)
        Application::Guard([this] { FOwner->OnDragLeaveFile(FOwner); });
    return S_OK;
}

HRESULT TDropTarget::Drop(IDataObject *pDataObj, DWORD, POINTL, DWORD *pdwEffect)
{
    if (!FOwner->Enabled())
        return S_FALSE;
    ReadDataObject(pDataObj);
    if (!FHasFiles)
        return S_FALSE;
    *pdwEffect = AllEffects;
    // A handler's failure (the list refusing an entry, say) is shown here and goes no further:
    // the drag source gets its answer as usual.
    if (FOwner->OnDragDropFile)
        Application::Guard([this] { FOwner->OnDragDropFile(FOwner, FFiles); });
    return S_OK;
}

void TDropTarget::ReadDataObject(IDataObject *dataObj)
{
    FHasFiles = false;
    FFiles.clear();
    if (!dataObj)
        return;

    FORMATETC format;
    format.cfFormat = CF_HDROP;
    format.ptd = nullptr;
    format.dwAspect = DVASPECT_CONTENT;
    format.lindex = -1;
    format.tymed = TYMED_HGLOBAL;
    STGMEDIUM medium;
    if (dataObj->GetData(&format, &medium) == S_OK) {
        const HDROP drop = medium.hGlobal;
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
        // Each name is taken whole: its length first, then a buffer one unit longer for the
        // terminating zero. Paths here have no 260-unit limit.
        std::vector<WCHAR> buffer(260);
        for (UINT i = 0; i < count; ++i) {
            const UINT length = DragQueryFileW(drop, i, nullptr, 0);
            if (buffer.size() < size_t(length) + 1)
                buffer.resize(size_t(length) + 1);
            const UINT copied = DragQueryFileW(drop, i, buffer.data(), UINT(buffer.size()));
            const QString name = QString::fromUtf16(buffer.data(), copied);
            if (IsAcceptedExt(UpperCase(name))) {
                FHasFiles = true;
                FFiles.append(name);
            }
        }
        ReleaseStgMedium(&medium);
    }

    format.cfFormat = CLIPFORMAT(CF_URL);
    if (dataObj->GetData(&format, &medium) == S_OK) {
        QString text;
        if (const char *p = static_cast<const char *>(GlobalLock(medium.hGlobal))) {
            // Zero-terminated text in the system's code page; never read past the block.
            const size_t size = GlobalSize(medium.hGlobal);
            const char *end = std::find(p, p + size, '\0');
            text = QString::fromLocal8Bit(p, qsizetype(end - p));
            GlobalUnlock(medium.hGlobal);
        }
        ReleaseStgMedium(&medium);
        if (!text.isEmpty()) {
            FHasFiles = true;
            FFiles.append(text);
        }
    }
}

bool TDropTarget::IsAcceptedExt(const QString &upperName) const
{
    if (FOwner->AllExt())
        return true;
    const TStrings &filter = FOwner->Filter();
    if (filter.isEmpty())
        return false;
    const QString ext = ExtractFileExt(upperName);
    for (const QString &entry : filter)
        if (ext == u'.' + entry)
            return true;
    return false;
}

// ---- TQD_Drag -----------------------------------------------------------------------------

TQD_Drag::TQD_Drag(QObject *owner) : QObject(owner), FSourceDragTypes{dtCopy} {}

TQD_Drag::~TQD_Drag()
{
    for (HWND handle : FHandles)
        RevokeDragDrop(handle);
}

void TQD_Drag::RegisterWindow(HWND handle)
{
    if (std::find(FHandles.begin(), FHandles.end(), handle) == FHandles.end())
        FHandles.push_back(handle);
    // A new target on every call; OLE's lock keeps it, even when the window already has one
    // and the registration below is refused.
    auto *target = new TDropTarget(this);
    // Held for the two calls, so that a target neither of them took (OLE not started) goes.
    target->AddRef();
    CoLockObjectExternal(target, TRUE, FALSE);
    RegisterDragDrop(handle, target);
    target->Release();
}

void TQD_Drag::SetFilter(const TStrings &lines)
{
    FFilter.clear();
    for (const QString &line : lines)
        if (!line.isEmpty())
            FFilter.append(UpperCase(line));
}

void TQD_Drag::SetSourceFiles(const TStrings &files) { FSourceFiles = files; }
