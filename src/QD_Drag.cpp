// Placeholder until the drop component lands.
#include "QD_Drag.h"

UINT CF_URL = 0;
void QD_DragInitialization() {}
void QD_DragFinalization() {}

TDropTarget::TDropTarget(TQD_Drag *owner) : FOwner(owner) {}
TDropTarget::~TDropTarget() = default;
HRESULT TDropTarget::DragEnter(IDataObject *, DWORD, POINTL, DWORD *) { return S_FALSE; }
HRESULT TDropTarget::DragOver(DWORD, POINTL, DWORD *) { return S_FALSE; }
HRESULT TDropTarget::DragLeave() { return S_OK; }
HRESULT TDropTarget::Drop(IDataObject *, DWORD, POINTL, DWORD *) { return S_FALSE; }
void TDropTarget::ReadDataObject(IDataObject *) {}
bool TDropTarget::IsAcceptedExt(const QString &) const { return false; }

TQD_Drag::TQD_Drag(QObject *owner) : QObject(owner), FEnabled(true), FAllExt(false), FSourceDragTypes{dtCopy} {}
TQD_Drag::~TQD_Drag() = default;
void TQD_Drag::RegisterWindow(HWND) {}
void TQD_Drag::SetFilter(const TStrings &) {}
void TQD_Drag::SetSourceFiles(const TStrings &) {}
