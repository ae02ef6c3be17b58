// The drop component: makes windows drop targets and reports what is dropped on them.
#pragma once

#include <QObject>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/DragDrop.h"

enum TDragType : uint8_t { dtCopy = 0, dtMove = 1, dtLink = 2 };

// A set of TDragType: bit n stands for the member with ordinal n.
class TDragTypes {
public:
    constexpr TDragTypes() = default;
    constexpr TDragTypes(std::initializer_list<TDragType> members)
    {
        for (TDragType m : members)
            bits_ = uint8_t(bits_ | (1u << m));
    }
    constexpr bool Contains(TDragType m) const { return bits_ & (1u << m); }
    constexpr uint8_t Bits() const { return bits_; }
    constexpr bool operator==(const TDragTypes &) const = default;

private:
    uint8_t bits_ = 0;
};

typedef QObject TObject;
typedef QStringList TStrings;

// Events are an object's method bound as a callable; an empty one is skipped.
using TNotifyEvent = std::function<void(TObject *Sender)>;
using TDragFileEvent = std::function<void(TObject *Sender, TStrings &Files)>;
using TSourceDropEvent = std::function<void(TObject *Sender, TDragType DragType, bool &ContinueDrop)>;
using TSourceFeedbackEvent = std::function<void(TObject *Sender, int Effect, bool &UseDefaultCursors)>;

// Identifier of the "UniformResourceLocator" format, registered at program start.
extern UINT CF_URL;

// Once at program start (before the main window exists) and once at the end.
void QD_DragInitialization();
void QD_DragFinalization();

class TQD_Drag;

// The drop target of one registered window. Reference-counted: the external lock and the
// registration that RegisterWindow takes hold it, and it frees itself when its count
// returns to 0.
class TDropTarget : public TInterfacedObject<IDropTarget> {
public:
    explicit TDropTarget(TQD_Drag *owner);
    ~TDropTarget() override;

    HRESULT DragEnter(IDataObject *pDataObj, DWORD grfKeyState, POINTL pt, DWORD *pdwEffect) override;
    HRESULT DragOver(DWORD grfKeyState, POINTL pt, DWORD *pdwEffect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject *pDataObj, DWORD grfKeyState, POINTL pt, DWORD *pdwEffect) override;

private:
    void ReadDataObject(IDataObject *dataObj);
    bool IsAcceptedExt(const QString &upperName) const;

    TQD_Drag *FOwner; // not owned; outlives every call
    bool FHasFiles = false;
    TStrings FFiles;
};

class TQD_Drag : public QObject {
public:
    explicit TQD_Drag(QObject *owner);
    ~TQD_Drag() override;

    void RegisterWindow(HWND handle);

    bool AllExt() const { return FAllExt; }
    void SetAllExt(bool value) { FAllExt = value; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value) { FEnabled = value; }
    TStrings &Filter() { return FFilter; }
    void SetFilter(const TStrings &lines);
    TDragTypes SourceDragTypes() const { return FSourceDragTypes; }
    void SetSourceDragTypes(TDragTypes value) { FSourceDragTypes = value; }
    TStrings &SourceFiles() { return FSourceFiles; }
    void SetSourceFiles(const TStrings &files);

    TDragFileEvent OnDragEnterFile;
    TDragFileEvent OnDragOverFile;
    TNotifyEvent OnDragLeaveFile;
    TDragFileEvent OnDragDropFile;
    TSourceFeedbackEvent OnSourceFeedback;
    TSourceDropEvent OnSourceDrop;

    // The registered windows, each once, in the order of first registration.
    const std::vector<HWND> &Handles() const { return FHandles; }

private:
    bool FEnabled = true;
    bool FAllExt = false;
    TDragTypes FSourceDragTypes;
    TStrings FFilter;
    std::vector<HWND> FHandles;
    // Unsorted, so (as with any unsorted string list) its dupIgnore keeps every entry.
    TStrings FSourceFiles;
};
