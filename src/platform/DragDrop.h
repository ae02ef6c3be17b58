// Drag and drop onto windows, in the shape of OLE drag and drop, over Qt's drag events.
// (Placeholder interface; the drag-and-drop layer fills it in.)
#pragma once

#include <QString>
#include <cstdint>

#include "platform/WinTypes.h"

struct POINTL {
    int32_t x = 0;
    int32_t y = 0;
};

class IDataObject;

class IDropTarget {
public:
    virtual ~IDropTarget() = default;
    virtual HRESULT DragEnter(IDataObject *pDataObj, DWORD grfKeyState, POINTL pt, DWORD *pdwEffect) = 0;
    virtual HRESULT DragOver(DWORD grfKeyState, POINTL pt, DWORD *pdwEffect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject *pDataObj, DWORD grfKeyState, POINTL pt, DWORD *pdwEffect) = 0;
};
