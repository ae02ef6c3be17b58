#include "platform/DragDrop.h"

#include <QCoreApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHash>
#include <QMimeData>
#include <QPointer>
#include <QSysInfo>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/Application.h"
#include "platform/SysUtils.h"

// ---- Global memory --------------------------------------------------------------------------

struct GlobalBlock {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    int locks = 0;
    // Where DragQueryFileW found a name last: lets a caller walking the names in order (and
    // asking for each one's length first) read a long list in linear time.
    UINT cursorIndex = 0;
    size_t cursorOffset = 0;
    bool cursorValid = false;
};

HGLOBAL GlobalAlloc(UINT, size_t dwBytes)
{
    auto *block = new (std::nothrow) GlobalBlock;
    if (!block)
        return nullptr;
    if (dwBytes > 0) {
        block->bytes.reset(new (std::nothrow) char[dwBytes]());
        if (!block->bytes) {
            delete block;
            return nullptr;
        }
    }
    block->size = dwBytes;
    return block;
}

void *GlobalLock(HGLOBAL hMem)
{
    if (!hMem || hMem->size == 0)
        return nullptr;
    ++hMem->locks;
    return hMem->bytes.get();
}

BOOL GlobalUnlock(HGLOBAL hMem)
{
    if (!hMem || hMem->locks == 0)
        return FALSE;
    return --hMem->locks > 0 ? TRUE : FALSE;
}

size_t GlobalSize(HGLOBAL hMem) { return hMem ? hMem->size : 0; }

HGLOBAL GlobalFree(HGLOBAL hMem)
{
    delete hMem;
    return nullptr;
}

void ReleaseStgMedium(STGMEDIUM *pmedium)
{
    if (!pmedium)
        return;
    if (pmedium->pUnkForRelease)
        pmedium->pUnkForRelease->Release();
    else if (pmedium->tymed == TYMED_HGLOBAL)
        GlobalFree(pmedium->hGlobal);
    *pmedium = STGMEDIUM{};
}

// ---- The dropped-file list ------------------------------------------------------------------

namespace {

// The header of a dropped-file list block; the names start pFiles bytes into the block.
struct DROPFILES {
    DWORD pFiles;
    LONG ptX;
    LONG ptY;
    BOOL fNC;
    BOOL fWide;
};

} // namespace

HDROP MakeDropFiles(const QStringList &names)
{
    size_t units = 1; // the final zero that ends the list
    for (const QString &name : names)
        units += size_t(name.size()) + 1;
    HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + units * sizeof(WCHAR));
    if (!block)
        return nullptr;
    char *base = static_cast<char *>(GlobalLock(block));
    DROPFILES header{};
    header.pFiles = sizeof(DROPFILES);
    header.fWide = TRUE;
    std::memcpy(base, &header, sizeof header);
    char *p = base + sizeof(DROPFILES);
    for (const QString &name : names) {
        const size_t bytes = size_t(name.size()) * sizeof(WCHAR);
        std::memcpy(p, name.utf16(), bytes);
        p += bytes + sizeof(WCHAR); // the zero is there already
    }
    GlobalUnlock(block);
    return block;
}

UINT DragQueryFileW(HDROP hDrop, UINT iFile, WCHAR *lpszFile, UINT cch)
{
    if (!hDrop || hDrop->size < sizeof(DROPFILES))
        return 0;
    const char *base = hDrop->bytes.get();
    DROPFILES header;
    std::memcpy(&header, base, sizeof header);
    if (!header.fWide || header.pFiles < sizeof(DROPFILES) || header.pFiles > hDrop->size)
        return 0;
    const size_t end = (hDrop->size - header.pFiles) / sizeof(WCHAR); // in units from the first name
    const char *names = base + header.pFiles;
    auto unitAt = [names](size_t i) {
        WCHAR u;
        std::memcpy(&u, names + i * sizeof(WCHAR), sizeof u);
        return u;
    };
    // Length of the name starting at unit `at` (stopping at the block's end, too).
    auto lengthAt = [&](size_t at) {
        size_t n = 0;
        while (at + n < end && unitAt(at + n) != 0)
            ++n;
        return n;
    };

    // Start from the remembered name when the request is for it or one past it.
    UINT index = 0;
    size_t offset = 0;
    if (hDrop->cursorValid && iFile != 0xFFFFFFFFu && iFile >= hDrop->cursorIndex) {
        index = hDrop->cursorIndex;
        offset = hDrop->cursorOffset;
    }
    while (true) {
        if (offset >= end)
            break;
        const size_t len = lengthAt(offset);
        if (len == 0)
            break; // the empty name ends the list
        if (index == iFile) {
            hDrop->cursorIndex = index;
            hDrop->cursorOffset = offset;
            hDrop->cursorValid = true;
            if (!lpszFile)
                return UINT(len);
            if (cch == 0)
                return 0;
            const size_t copied = std::min<size_t>(len, cch - 1);
            for (size_t k = 0; k < copied; ++k)
                lpszFile[k] = unitAt(offset + k);
            lpszFile[copied] = 0;
            return UINT(copied);
        }
        offset += len + 1;
        ++index;
    }
    return iFile == 0xFFFFFFFFu ? index : 0;
}

// ---- From Qt's MIME data to the two formats -------------------------------------------------

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX becomes the byte XX; a "%" not followed by two hex digits stays as it is.
QByteArray percentDecode(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.append(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.append(text[i]);
        }
    }
    return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

QByteArrayView trimmed(QByteArrayView line)
{
    while (!line.isEmpty() && isBlank(line.front()))
        line = line.sliced(1);
    while (!line.isEmpty() && isBlank(line.back()))
        line.chop(1);
    return line;
}

bool startsWithNoCase(QByteArrayView text, QByteArrayView prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

bool isThisMachine(QByteArrayView host)
{
    if (host.isEmpty())
        return true;
    static const QByteArray own = QSysInfo::machineHostName().toUtf8().toLower();
    const QByteArray h = host.toByteArray().toLower();
    return h == "localhost" || (!own.isEmpty() && h == own);
}

enum class UriKind { LocalFile, BadLocalFile, Other };

// A file: URI naming this machine gives its path as bytes; anything else is Other.
UriKind classifyUri(QByteArrayView uri, QByteArray *pathBytes)
{
    if (!startsWithNoCase(uri, "file:"))
        return UriKind::Other;
    QByteArrayView rest = uri.sliced(5);
    if (rest.startsWith("//")) {
        rest = rest.sliced(2);
        const qsizetype slash = rest.indexOf('/');
        const QByteArrayView host = slash < 0 ? rest : rest.first(slash);
        if (!isThisMachine(host))
            return UriKind::Other;
        rest = slash < 0 ? QByteArrayView() : rest.sliced(slash);
    }
    if (!rest.startsWith('/'))
        return UriKind::Other;
    // A query or a fragment is no part of the path; file managers escape "?" and "#" in names.
    const qsizetype cut = std::min<qsizetype>(rest.indexOf('?') < 0 ? rest.size() : rest.indexOf('?'),
                                              rest.indexOf('#') < 0 ? rest.size() : rest.indexOf('#'));
    const QByteArray bytes = percentDecode(rest.first(cut));
    // A zero byte cannot stand in a name, and would end the name early in the file list.
    if (bytes.isEmpty() || bytes.contains('\0'))
        return UriKind::BadLocalFile;
    *pathBytes = bytes;
    return UriKind::LocalFile;
}

// Text up to the first line break, without trailing blanks or zeros.
QString firstLine(const QString &text)
{
    QStringView line(text);
    const qsizetype nl = line.indexOf(u'\n');
    if (nl >= 0)
        line = line.first(nl);
    while (!line.isEmpty() && (line.back() == u'\r' || line.back() == u'\0' || line.back() == u' ' || line.back() == u'\t'))
        line.chop(1);
    while (!line.isEmpty() && (line.front() == u' ' || line.front() == u'\t'))
        line = line.sliced(1);
    return line.toString();
}

// text/x-moz-url is UTF-16 in the byte order of the machine that sent it, mostly without a
// byte-order mark. Its first line is a URL, ASCII as a rule, so the zero bytes tell the order.
// A source sending it as UTF-8 instead has no zero bytes at all.
QString decodeMozUrl(const QByteArray &bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    qsizetype n = bytes.size();
    bool bigEndian = false;
    qsizetype start = 0;
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        start = 2;
    } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        start = 2;
        bigEndian = true;
    } else if (!bytes.contains('\0')) {
        return QString::fromUtf8(bytes);
    } else {
        qsizetype zerosEven = 0, zerosOdd = 0;
        for (qsizetype i = 0; i + 1 < n; i += 2) {
            zerosEven += b[i] == 0;
            zerosOdd += b[i + 1] == 0;
        }
        bigEndian = zerosEven > zerosOdd;
    }
    QString text;
    text.reserve((n - start) / 2);
    for (qsizetype i = start; i + 1 < n; i += 2)
        text.append(QChar(bigEndian ? char16_t(b[i] << 8 | b[i + 1]) : char16_t(b[i + 1] << 8 | b[i])));
    return text;
}

} // namespace

DragContents ReadDragPayload(const DragPayload &payload)
{
    DragContents out;
    QString otherUri;
    const QByteArray &list = payload.uriList;
    qsizetype pos = 0;
    while (pos < list.size()) {
        qsizetype nl = list.indexOf('\n', pos);
        if (nl < 0)
            nl = list.size();
        const QByteArrayView line = trimmed(QByteArrayView(list).sliced(pos, nl - pos));
        pos = nl + 1;
        if (line.isEmpty() || line.front() == '#')
            continue;
        QByteArray pathBytes;
        switch (classifyUri(line, &pathBytes)) {
        case UriKind::LocalFile:
            out.files.append(BytesToPath(pathBytes));
            break;
        case UriKind::Other:
            if (otherUri.isEmpty())
                otherUri = QString::fromUtf8(line);
            break;
        case UriKind::BadLocalFile:
            break;
        }
    }

    if (!payload.mozUrl.isEmpty())
        out.url = firstLine(decodeMozUrl(payload.mozUrl));
    if (out.url.isEmpty() && !payload.netscapeUrl.isEmpty())
        out.url = firstLine(QString::fromUtf8(payload.netscapeUrl));
    if (out.url.isEmpty())
        out.url = otherUri;
    return out;
}

// ---- Clipboard formats ----------------------------------------------------------------------

namespace {

QHash<QString, UINT> &formatTable()
{
    static QHash<QString, UINT> table;
    return table;
}

} // namespace

UINT RegisterClipboardFormatW(const QString &lpszFormat)
{
    if (lpszFormat.isEmpty())
        return 0;
    QHash<QString, UINT> &table = formatTable();
    const QString key = LowerCase(lpszFormat);
    auto it = table.constFind(key);
    if (it != table.constEnd())
        return *it;
    const UINT id = 0xC000 + UINT(table.size());
    table.insert(key, id);
    return id;
}

// ---- The data object over a drag's QMimeData ------------------------------------------------

namespace {

const QString urlFormatName = QStringLiteral("UniformResourceLocator");

// Valid only during the drag event that made it: the event's QMimeData is not ours to keep.
class MimeDataObject : public TInterfacedObject<IDataObject> {
public:
    explicit MimeDataObject(const QMimeData *mime) : mime_(mime) {}

    void Detach() { mime_ = nullptr; }

    HRESULT GetData(FORMATETC *fmt, STGMEDIUM *medium) override
    {
        if (!fmt || !medium)
            return E_INVALIDARG;
        *medium = STGMEDIUM{};
        if (!mime_)
            return E_FAIL;
        if (fmt->dwAspect != DVASPECT_CONTENT || fmt->lindex != -1)
            return DV_E_FORMATETC;
        if (!(fmt->tymed & TYMED_HGLOBAL))
            return DV_E_TYMED;
        const DragContents &c = contents();
        HGLOBAL block = nullptr;
        if (fmt->cfFormat == CF_HDROP) {
            if (c.files.isEmpty())
                return DV_E_FORMATETC;
            block = MakeDropFiles(c.files);
        } else if (fmt->cfFormat == RegisterClipboardFormatW(urlFormatName)) {
            if (c.url.isEmpty())
                return DV_E_FORMATETC;
            // The URL text is zero-terminated text in the system's code page (UTF-8 here).
            const QByteArray text = c.url.toLocal8Bit();
            block = GlobalAlloc(GHND, size_t(text.size()) + 1);
            if (block) {
                std::memcpy(GlobalLock(block), text.constData(), size_t(text.size()));
                GlobalUnlock(block);
            }
        } else {
            return DV_E_FORMATETC;
        }
        if (!block)
            return E_FAIL; // E_OUTOFMEMORY in spirit
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        return S_OK;
    }

private:
    // Read once, on the first request: over XDND every format read is a round trip to the
    // drag source.
    const DragContents &contents()
    {
        if (!read_) {
            // Over XDND Qt lists a browser's text/x-moz-url as text/uri-list (its first URL,
            // percent-encoded) and hands out no bytes for text/x-moz-url itself; drags inside
            // one program do. _NETSCAPE_URL, which browsers offer beside it, carries the URL
            // as the browser gives it, so the URL rarely has to come from the URI list.
            // Only formats the source offers are asked for: over XDND every read is a round
            // trip to the source, and one for a format it does not offer is wasted.
            const QStringList offered = mime_->formats();
            const auto read = [&](const QString &format) {
                return offered.contains(format) ? mime_->data(format) : QByteArray();
            };
            DragPayload p;
            p.uriList = read(QStringLiteral("text/uri-list"));
            p.mozUrl = read(QStringLiteral("text/x-moz-url"));
            p.netscapeUrl = read(QStringLiteral("_NETSCAPE_URL"));
            contents_ = ReadDragPayload(p);
            read_ = true;
        }
        return contents_;
    }

    const QMimeData *mime_;
    bool read_ = false;
    DragContents contents_;
};

} // namespace

// ---- OLE: locks, registrations, delivery of Qt's drag events --------------------------------

namespace {

struct Registration {
    HWND window;
    IDropTarget *target;
    QMetaObject::Connection destroyedConnection;
};

class DragEventRouter;

struct OleState {
    int initCount = 0;
    std::vector<IUnknown *> locks; // one entry per external lock
    std::vector<Registration> registrations;
    DragEventRouter *router = nullptr;
};

OleState &ole()
{
    static OleState state;
    return state;
}

Registration *findRegistration(HWND window)
{
    for (Registration &r : ole().registrations)
        if (r.window == window)
            return &r;
    return nullptr;
}

void dropRegistration(HWND window)
{
    std::vector<Registration> &regs = ole().registrations;
    auto it = std::find_if(regs.begin(), regs.end(), [window](const Registration &r) { return r.window == window; });
    if (it == regs.end())
        return;
    IDropTarget *target = it->target;
    QObject::disconnect(it->destroyedConnection);
    regs.erase(it);
    target->Release();
}

DWORD effectsOf(Qt::DropActions actions)
{
    DWORD effects = DROPEFFECT_NONE;
    if (actions & Qt::CopyAction)
        effects |= DROPEFFECT_COPY;
    if (actions & Qt::MoveAction)
        effects |= DROPEFFECT_MOVE;
    if (actions & Qt::LinkAction)
        effects |= DROPEFFECT_LINK;
    return effects;
}

DWORD keyStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    DWORD state = 0;
    if (buttons & Qt::LeftButton)
        state |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        state |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        state |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        state |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        state |= MK_CONTROL;
    if (modifiers & Qt::AltModifier)
        state |= MK_ALT;
    return state;
}

// The target's answer as the drag source sees it. An effect that allows copying is shown as
// a copy: a combined effect has no single XDND action, and a copy never lets a file manager
// delete what was dragged.
void answer(QDropEvent *event, HRESULT result, DWORD effect)
{
    Qt::DropAction action = Qt::IgnoreAction;
    if (result == S_OK) {
        if (effect & DROPEFFECT_COPY)
            action = Qt::CopyAction;
        else if (effect & DROPEFFECT_MOVE)
            action = Qt::MoveAction;
        else if (effect & DROPEFFECT_LINK)
            action = Qt::LinkAction;
    }
    event->setDropAction(action);
    event->setAccepted(action != Qt::IgnoreAction);
}

// Sees every drag event of the application and hands those meant for a registered window
// to its target, whichever of the window's controls Qt would have given them to: the events
// Qt delivers to the window itself are taken before Qt picks a control, and events sent to
// a control straight away are taken there.
class DragEventRouter : public QObject {
public:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop:
            break;
        default:
            return false;
        }
        QPoint (*toGlobal)(QObject *, QPointF) = nullptr;
        Registration *reg = nullptr;
        if (receiver->isWindowType()) {
            for (Registration &r : ole().registrations)
                if (r.window->windowHandle() == receiver) {
                    reg = &r;
                    break;
                }
            toGlobal = [](QObject *o, QPointF p) { return static_cast<QWindow *>(o)->mapToGlobal(p.toPoint()); };
        } else if (receiver->isWidgetType()) {
            for (QWidget *w = static_cast<QWidget *>(receiver); w && !reg; w = w->parentWidget()) {
                reg = findRegistration(w);
                if (w->isWindow())
                    break;
            }
            toGlobal = [](QObject *o, QPointF p) { return static_cast<QWidget *>(o)->mapToGlobal(p.toPoint()); };
        }
        if (!reg)
            return false;
        deliver(reg->target, receiver, event, toGlobal);
        return true;
    }

private:
    static void deliver(IDropTarget *target, QObject *receiver, QEvent *event,
                        QPoint (*toGlobal)(QObject *, QPointF))
    {
        // A handler may withdraw the registration (close the window, say) while it runs.
        target->AddRef();
        if (event->type() == QEvent::DragLeave) {
            Application::Guard([&] { target->DragLeave(); });
            event->accept();
        } else {
            auto *drop = static_cast<QDropEvent *>(event);
            const QPoint global = toGlobal(receiver, drop->position());
            const POINTL pt{global.x(), global.y()};
            const DWORD keys = keyStateOf(drop->buttons(), drop->modifiers());
            DWORD effect = effectsOf(drop->possibleActions());
            HRESULT result = E_FAIL;
            if (event->type() == QEvent::DragMove) {
                Application::Guard([&] { result = target->DragOver(keys, pt, &effect); });
            } else {
                auto *data = new MimeDataObject(drop->mimeData());
                data->AddRef();
                Application::Guard([&] {
                    result = event->type() == QEvent::DragEnter ? target->DragEnter(data, keys, pt, &effect)
                                                                : target->Drop(data, keys, pt, &effect);
                });
                data->Detach();
                data->Release();
            }
            answer(drop, result, effect);
        }
        target->Release();
    }
};

} // namespace

HRESULT OleInitialize(void *)
{
    return ole().initCount++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize()
{
    OleState &s = ole();
    if (s.initCount == 0 || --s.initCount > 0)
        return;
    while (!s.registrations.empty())
        dropRegistration(s.registrations.front().window);
    std::vector<IUnknown *> locks;
    locks.swap(s.locks);
    for (IUnknown *object : locks)
        object->Release();
    if (s.router) {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeEventFilter(s.router);
        delete s.router;
        s.router = nullptr;
    }
}

HRESULT CoLockObjectExternal(IUnknown *pUnk, BOOL fLock, BOOL)
{
    OleState &s = ole();
    if (!pUnk)
        return E_INVALIDARG;
    if (s.initCount == 0)
        return CO_E_NOTINITIALIZED;
    if (fLock) {
        pUnk->AddRef();
        s.locks.push_back(pUnk);
        return S_OK;
    }
    auto it = std::find(s.locks.begin(), s.locks.end(), pUnk);
    if (it == s.locks.end())
        return S_OK;
    s.locks.erase(it);
    pUnk->Release();
    return S_OK;
}

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget *pDropTarget)
{
    OleState &s = ole();
    if (s.initCount == 0)
        return CO_E_NOTINITIALIZED;
    if (!hwnd)
        return DRAGDROP_E_INVALIDHWND;
    if (!pDropTarget)
        return E_INVALIDARG;
    if (findRegistration(hwnd))
        return DRAGDROP_E_ALREADYREGISTERED;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return E_FAIL;
    if (!s.router) {
        s.router = new DragEventRouter;
        app->installEventFilter(s.router);
    }
    pDropTarget->AddRef();
    // A destroyed window can take no more drops; its handle's value may come back for
    // another window.
    QMetaObject::Connection c = QObject::connect(hwnd, &QObject::destroyed, s.router, [hwnd] { dropRegistration(hwnd); });
    s.registrations.push_back(Registration{hwnd, pDropTarget, c});
    // Lets Qt's own dispatch find the window as a drop site too.
    hwnd->setAcceptDrops(true);
    return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd)
{
    if (!findRegistration(hwnd))
        return DRAGDROP_E_NOTREGISTERED;
    dropRegistration(hwnd);
    return S_OK;
}
