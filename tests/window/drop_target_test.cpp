// The drop component and its target: the target's four calls over a small data object, the
// component's properties, and drags delivered by Qt to a registered window and its controls.
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

#include "QD_Drag.h"
#include "platform/Application.h"

namespace {

// A data object offering a dropped-file list and URL text, each optional, and able to fail.
class FakeData : public IDataObject {
public:
    std::optional<QStringList> files;
    std::optional<QByteArray> url; // the URL text's bytes; the terminating zero is added
    HRESULT filesResult = S_OK;    // what GetData answers for the file list when offered
    HRESULT urlResult = S_OK;
    bool urlUnlockable = false; // S_OK, but a medium whose memory cannot be locked
    // Counts refused requests too, so a zero proves that the data object was not touched at all.
    int getDataCalls = 0;

    HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
    // The counts are constants because the object lives on the test's stack: a Release from the
    // target must not delete it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    // Answers as a drag source would: the medium is cleared first, then the request is matched
    // against the offered formats, and a format that is not offered gives DV_E_FORMATETC. The
    // configured failure codes come into play only for a format that is offered.
    HRESULT GetData(FORMATETC *f, STGMEDIUM *m) override
    {
        ++getDataCalls;
        *m = STGMEDIUM{};
        // A request must ask for the content aspect, the whole object (index -1), global memory
        // and no target device. Any other combination is refused, so a target that fills FORMATETC
        // wrongly fails the tests.
        if (f->dwAspect != DVASPECT_CONTENT || f->lindex != -1 || f->tymed != TYMED_HGLOBAL || f->ptd)
            return DV_E_FORMATETC;
        if (f->cfFormat == CF_HDROP && files) {
            if (filesResult != S_OK)
                return filesResult;
            m->tymed = TYMED_HGLOBAL;
            m->hGlobal = MakeDropFiles(*files);
            return S_OK;
        }
        // While CF_URL is still 0 this branch is closed, so a request with a zero format cannot be
        // mistaken for one asking for the URL.
        if (CF_URL != 0 && f->cfFormat == CF_URL && url) {
            if (urlResult != S_OK)
                return urlResult;
            m->tymed = TYMED_HGLOBAL;
            // When the memory is to be unlockable, hGlobal stays null from the clearing above, yet
            // the call still reports S_OK.
            if (!urlUnlockable) {
                m->hGlobal = GlobalAlloc(GHND, size_t(url->size()) + 1);
                memcpy(GlobalLock(m->hGlobal), url->constData(), size_t(url->size()));
                GlobalUnlock(m->hGlobal);
            }
            return S_OK;
        }
        return DV_E_FORMATETC;
    }
};

// What the component's events saw.
struct Recorder {
    // One entry per event, each holding the whole list of names that the event carried, so both
    // the number of events and their contents can be compared.
    std::vector<QStringList> enters, overs, drops;
    int leaves = 0;
    int wrongSender = 0;

    // The handlers keep pointers to this recorder and to the component, so the recorder must stay
    // where it is and must outlive the last event. Attaching replaces the four drag handlers that
    // were set before.
    void attach(TQD_Drag &drag)
    {
        // The parameter is itself a reference, so the inner lambda's capture reaches the member
        // vector and stays valid after this helper has returned.
        auto rec = [this, &drag](std::vector<QStringList> &to) {
            return [this, &drag, &to](TObject *sender, TStrings &files) {
                // The comparison adds 1 for an event whose sender is another object, and 0
                // otherwise.
                wrongSender += sender != &drag;
                to.push_back(files);
            };
        };
        drag.OnDragEnterFile = rec(enters);
        drag.OnDragOverFile = rec(overs);
        drag.OnDragDropFile = rec(drops);
        drag.OnDragLeaveFile = [this, &drag](TObject *sender) {
            wrongSender += sender != &drag;
            ++leaves;
        };
    }
};

// Runs each test between the unit's initialization and finalization, with error boxes collected in
// a vector, so that a failing handler can be checked without a dialog waiting for a click.
class DropTest : public testing::Test {
protected:
    void SetUp() override
    {
        QD_DragInitialization();
        Application::SetBoxSink([this](const Application::Box &box) { boxes.push_back(box); });
    }
    void TearDown() override
    {
        // The sink captures the fixture and is therefore taken away before the fixture dies.
        Application::SetBoxSink({});
        QD_DragFinalization();
    }
    std::vector<Application::Box> boxes;
};

// Builds a path of exactly the given number of UTF-16 units, provided that it is at least 11, the
// length of the fixed parts. For 300: 7 units of folder, 289 syllables of one unit each, then 4
// units of extension. In UTF-8 the syllables take three bytes each, so a limit counted in bytes
// would be met far earlier.
QString longName(int units)
{
    QString name = QStringLiteral("/music/");
    while (name.size() < units - 4)
        name += QStringLiteral("가");
    return name + QStringLiteral(".mp3");
}

// A start value that differs from the 7 of an accepted drag, so a refusal that writes to the
// effect is noticed.
constexpr DWORD Untouched = 0xA5;

} // namespace

// Every row drives one target through enter, over and drop, then through a second enter, a leave
// and a late over. The three answers, the effect and the events must agree with the row's expected
// list, whether the drag is accepted or refused.
TEST_F(DropTest, TargetAnswersTheFourCallsAsItsOwnerIsSet)
{
    // The last three members have defaults, so rows without a failing format leave them out. They
    // are filled by position: a new member belongs at the end, or every row shifts.
    struct Case {
        const char *what;
        bool enabled;
        bool allExt;
        QStringList filter; // written through SetFilter
        std::optional<QStringList> files;
        std::optional<QByteArray> url;
        QStringList expected; // empty: the drag is refused
        HRESULT filesResult = S_OK;
        HRESULT urlResult = S_OK;
        bool urlUnlockable = false;
    };
    const QString long300 = longName(300);
    // The rows pin the filter rule: the extension is what follows the last dot after the last
    // slash, compared without regard to case. "/A/x..mp3" thus yields MP3, which does not equal an
    // entry written with its dot. URL text passes whatever the filter says, and a failure in one
    // format does not lose the other.
    const std::vector<Case> cases = {
        {"disabled owner refuses and reads nothing", false, true, {}, QStringList{"/a/x.mp3"}, "https://a.example/", {}},
        {"AllExt takes folders, names without or with any extension", true, true, {},
         QStringList{"/A/song.mp3", "/A/Folder", "/A/noext", "/A/b.wav", "/A/.hidden"}, std::nullopt,
         {"/A/song.mp3", "/A/Folder", "/A/noext", "/A/b.wav", "/A/.hidden"}},
        {"empty filter refuses every name", true, false, {}, QStringList{"/A/song.mp3"}, std::nullopt, {}},
        {"empty filter still takes URL text alone", true, false, {}, QStringList{"/A/song.mp3"}, "https://a.example/x",
         {"https://a.example/x"}},
        {"filter MP3: matches in list order and own case", true, false, {"MP3"},
         QStringList{"/A/song.mp3", "/A/b.wav", "/A/Cover.MP3"}, std::nullopt, {"/A/song.mp3", "/A/Cover.MP3"}},
        {"filter MP3: no dot after the last slash, no dot at all", true, false, {"MP3"},
         QStringList{"/Music.mp3/track", "/A/mp3"}, std::nullopt, {}},
        {"filter entry with its dot accepts nothing", true, false, {".mp3"}, QStringList{"/A/song.mp3", "/A/x..mp3"},
         std::nullopt, {}},
        {"written filter: upper-cased, blanks kept, empty lines dropped", true, false, {"mp3", "", " wav", "Ogg"},
         QStringList{"/a/1.ogg", "/a/2. wav", "/a/3.wav", QStringLiteral("/a/노래.mP3")}, std::nullopt,
         {"/a/1.ogg", "/a/2. wav", QStringLiteral("/a/노래.mP3")}},
        {"both formats: names, then the URL text last", true, true, {}, QStringList{"/a/1.mp3", "/a/2.mp3"},
         QByteArray("https://ko.wikipedia.org/wiki/음악"),
         {"/a/1.mp3", "/a/2.mp3", QStringLiteral("https://ko.wikipedia.org/wiki/음악")}},
        {"file list failing, URL text read", true, true, {}, QStringList{"/a/1.mp3"}, "https://a.example/",
         {"https://a.example/"}, static_cast<HRESULT>(0x8007000Eu)},
        {"URL text failing, names read", true, true, {}, QStringList{"/a/1.mp3"}, "https://a.example/",
         {"/a/1.mp3"}, S_OK, E_FAIL},
        {"URL memory that cannot be locked gives no entry", true, true, {}, QStringList{"/a/1.mp3"},
         "https://a.example/", {"/a/1.mp3"}, S_OK, S_OK, true},
        {"empty URL text alone is refused", true, true, {}, std::nullopt, QByteArray(""), {}},
        {"nothing offered", true, true, {}, std::nullopt, std::nullopt, {}},
        {"a name longer than 259 units is taken whole", true, false, {"MP3"}, QStringList{long300}, std::nullopt,
         {long300}},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new component for each row, so no filter or flag carries over from the row before.
        TQD_Drag owner(nullptr);
        owner.SetEnabled(c.enabled);
        owner.SetAllExt(c.allExt);
        owner.SetFilter(c.filter);
        Recorder rec;
        rec.attach(owner);
        FakeData data;
        data.files = c.files;
        data.url = c.url;
        data.filesResult = c.filesResult;
        data.urlResult = c.urlResult;
        data.urlUnlockable = c.urlUnlockable;

        // This reference keeps the target alive until the Release at the end of the row, which
        // comes before its owner goes out of scope. The checks in between are all EXPECT: a
        // failing ASSERT would return at once and skip the Release.
        auto *target = new TDropTarget(&owner);
        target->AddRef();
        const bool accepted = !c.expected.isEmpty();
        const HRESULT want = accepted ? S_OK : S_FALSE;
        const DWORD wantEffect = accepted ? 7 : Untouched;
        // An accepted drag raises one event with all the names together, not one event per name; a
        // refused drag raises none.
        const std::vector<QStringList> raised = accepted ? std::vector<QStringList>{c.expected} : std::vector<QStringList>{};

        DWORD effect = Untouched;
        EXPECT_EQ(target->DragEnter(&data, MK_LBUTTON, {10, 20}, &effect), want);
        EXPECT_EQ(effect, wantEffect);
        EXPECT_EQ(rec.enters, raised);

        // DragOver gets no data object, so its event must repeat the names gathered on enter. The
        // saved count shows that it did not go back to the source.
        const int readsAfterEnter = data.getDataCalls;
        effect = Untouched;
        EXPECT_EQ(target->DragOver(MK_LBUTTON, {11, 21}, &effect), want);
        EXPECT_EQ(effect, wantEffect);
        EXPECT_EQ(rec.overs, raised);
        EXPECT_EQ(data.getDataCalls, readsAfterEnter) << "DragOver reads no data";

        effect = Untouched;
        // The key state is 0 here because the button has been let go.
        EXPECT_EQ(target->Drop(&data, 0, {12, 22}, &effect), want);
        EXPECT_EQ(effect, wantEffect);
        EXPECT_EQ(rec.drops, raised);
        // The count runs over enter, over and drop, so a disabled owner must not have asked for
        // data in any of them.
        if (!c.enabled) {
            EXPECT_EQ(data.getDataCalls, 0);
        }

        // A drag that leaves: FHasFiles cleared, enabled or not; the event only when enabled.
        effect = Untouched;
        // Entering again sets the state up anew after the drop, so that the leave has something to
        // clear.
        target->DragEnter(&data, 0, {}, &effect);
        EXPECT_EQ(target->DragLeave(), S_OK);
        // An enabled owner hears of the leave even in the rows where the drag was refused.
        EXPECT_EQ(rec.leaves, c.enabled ? 1 : 0);
        effect = Untouched;
        // Refused now even in the rows whose earlier DragOver was accepted, because the leave
        // ended that drag.
        EXPECT_EQ(target->DragOver(0, {}, &effect), S_FALSE);
        EXPECT_EQ(effect, Untouched);
        EXPECT_EQ(rec.wrongSender, 0);
        target->Release();
    }
}

// An exception thrown by a handler must not escape through the target's calls: it becomes one
// error box, and the caller still gets S_OK and the effect of an accepted drag.
TEST_F(DropTest, HandlerFailureIsShownAndTheDropStillAnswers)
{
    TQD_Drag owner(nullptr);
    owner.SetAllExt(true);
    int calls = 0;
    owner.OnDragDropFile = [&](TObject *, TStrings &files) {
        ++calls;
        if (files.contains("/a/bad.mp3"))
            throw EStringListError(QStringLiteral("List index out of bounds (5)"));
    };
    owner.OnDragEnterFile = [](TObject *, TStrings &) { throw Exception(QStringLiteral("enter failed")); };
    auto *target = new TDropTarget(&owner);
    target->AddRef();

    FakeData bad;
    bad.files = QStringList{"/a/bad.mp3"};
    DWORD effect = Untouched;
    EXPECT_EQ(target->DragEnter(&bad, 0, {}, &effect), S_OK);
    EXPECT_EQ(effect, 7u);
    effect = Untouched;
    EXPECT_EQ(target->Drop(&bad, 0, {}, &effect), S_OK);
    EXPECT_EQ(effect, 7u);
    // One box for the enter and one for the drop, in that order. The first text gains a closing
    // dot, while the second, ending in a parenthesis, stays as thrown.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].kind, Application::BoxKind::Error);
    EXPECT_EQ(boxes[0].text, "enter failed.");
    EXPECT_EQ(boxes[1].text, "List index out of bounds (5)");

    FakeData good;
    good.files = QStringList{"/a/good.mp3"};
    effect = Untouched;
    // Dropped without a DragEnter before it: the names come from the drop's own data object, and
    // the enter handler, which would throw, adds no third box.
    EXPECT_EQ(target->Drop(&good, 0, {}, &effect), S_OK);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(boxes.size(), 2u);
    target->Release();
}

TEST_F(DropTest, ComponentStartsWithItsDefaultsAndStoresWhatItIsGiven)
{
    TQD_Drag drag(nullptr);
    EXPECT_TRUE(drag.Enabled());
    EXPECT_FALSE(drag.AllExt());
    EXPECT_TRUE(drag.Filter().isEmpty());
    EXPECT_EQ(drag.SourceDragTypes(), TDragTypes{dtCopy});
    // dtCopy is the lowest bit of the set; with dtMove added the bits become 1 + 2 = 3, as checked
    // further down.
    EXPECT_EQ(drag.SourceDragTypes().Bits(), 1u);
    EXPECT_TRUE(drag.SourceFiles().isEmpty());
    EXPECT_FALSE(drag.OnDragEnterFile || drag.OnDragOverFile || drag.OnDragLeaveFile || drag.OnDragDropFile ||
                 drag.OnSourceFeedback || drag.OnSourceDrop);
    EXPECT_TRUE(drag.Handles().empty());

    // The setter upper-cases entries and drops empty ones but keeps the blank in " wav", so that
    // entry matches only an extension with the same blank. Writing through the accessor bypasses
    // all of this.
    drag.SetFilter({"mp3", "", " wav", "Ogg"});
    EXPECT_EQ(drag.Filter(), (QStringList{"MP3", " WAV", "OGG"}));
    drag.Filter().append("flac"); // written directly: kept as it is
    EXPECT_EQ(drag.Filter().last(), "flac");
    drag.SetFilter({});
    EXPECT_TRUE(drag.Filter().isEmpty());

    drag.SetSourceDragTypes(TDragTypes{dtCopy, dtMove});
    EXPECT_EQ(drag.SourceDragTypes().Bits(), 3u);
    QStringList files{"/b", "/a", "/b"};
    drag.SetSourceFiles(files);
    // Clearing the caller's list shows that the component holds its own copy, with order and
    // duplicates kept.
    files.clear();
    EXPECT_EQ(drag.SourceFiles(), (QStringList{"/b", "/a", "/b"}));
}

// ---- Drags that Qt delivers ---------------------------------------------------------------

namespace {

// A plain window with a search box (which takes text drops by itself) and a list.
struct DropWindow {
    // The window owns both controls as their Qt parent, so the two pointers are valid exactly as
    // long as the window is.
    QWidget window;
    QLineEdit *edit;
    QListWidget *list;

    DropWindow()
    {
        window.resize(400, 300);
        edit = new QLineEdit(QStringLiteral("search"), &window);
        edit->setGeometry(10, 10, 380, 30);
        list = new QListWidget(&window);
        list->setGeometry(10, 60, 380, 200);
        window.winId(); // the native window that the platform's drag events go to
    }
    // Both points are in window coordinates, as the window's drag events need: the box spans x 10
    // to 389 and y 10 to 39, which gives (199, 24).
    QPoint overEdit() const { return edit->geometry().center(); }
    QPoint overList() const { return list->geometry().center(); }
};

// What a drag source would learn from one event, reduced to two values that can be compared.
struct Answer {
    bool accepted;
    Qt::DropAction action;
};

// Delivers one drag event directly, without a pointer or a real drag. All three actions are
// offered, so the action that comes back is the receiver's choice and not the sole one possible.
Answer send(QObject *receiver, QEvent::Type type, QPoint pos, const QMimeData *mime,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    std::unique_ptr<QDropEvent> e;
    if (type == QEvent::DragEnter)
        e = std::make_unique<QDragEnterEvent>(pos, possible, mime, Qt::LeftButton, modifiers);
    else if (type == QEvent::DragMove)
        e = std::make_unique<QDragMoveEvent>(pos, possible, mime, Qt::LeftButton, modifiers);
    else
        e = std::make_unique<QDropEvent>(QPointF(pos), possible, mime, Qt::LeftButton, modifiers);
    // Delivery is synchronous and leaves ownership here, so the answer can be read from the event
    // straight afterwards.
    QCoreApplication::sendEvent(receiver, e.get());
    // A refused event may still carry a proposed action; it is reported as IgnoreAction so that
    // refusals compare equal.
    return {e->isAccepted(), e->isAccepted() ? e->dropAction() : Qt::IgnoreAction};
}

std::unique_ptr<QMimeData> mimeOf(std::initializer_list<std::pair<const char *, QByteArray>> formats)
{
    auto mime = std::make_unique<QMimeData>();
    for (const auto &[name, bytes] : formats)
        mime->setData(QString::fromLatin1(name), bytes);
    return mime;
}

// Copies the string's units in the machine's own byte order, which is little-endian on the usual
// targets: "A" becomes 41 00. The size is doubled because it counts units, not bytes.
QByteArray utf16le(const QString &s)
{
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

} // namespace

// Sends the same drag sequence for the formats that several programs offer, once to the native
// window and once to the controls. Either way the component must get the events, and the controls
// must keep their contents.
TEST_F(DropTest, DragsOverTheWindowAndItsControlsReachTheComponent)
{
    // The unique_ptr makes a payload move-only, hence the push_back calls: an initializer list
    // would have to copy its elements.
    struct Payload {
        const char *source;
        std::unique_ptr<QMimeData> mime;
        QStringList files; // empty: refused
    };
    std::vector<Payload> payloads;
    // The first format names one file and the URI list two; both are expected, with the percent
    // escapes decoded, so %20 becomes a blank.
    payloads.push_back({"GNOME Files",
                        mimeOf({{"x-special/gnome-copied-files", "copy\nfile:///tmp/drop/a%20b.mp3"},
                                {"text/uri-list", "file:///tmp/drop/a%20b.mp3\r\nfile:///tmp/drop/%EB%85%B8%EB%9E%98.mp3\r\n"},
                                {"text/plain", "/tmp/drop/a b.mp3\n/tmp/drop/노래.mp3"}}),
                        {"/tmp/drop/a b.mp3", QStringLiteral("/tmp/drop/노래.mp3")}});
    // The length is given because a plain C string would end before the NUL: 20 characters of
    // address, CR, LF and the NUL make 23. The NUL must not end up in the name or add an entry.
    payloads.push_back({"KDE Dolphin, with a trailing NUL",
                        mimeOf({{"application/x-kde4-urilist", "file:///home/u/Music\r\n"},
                                {"text/uri-list", QByteArray("file:///home/u/Music\r\n\0", 23)},
                                {"text/plain", "/home/u/Music"}}),
                        {"/home/u/Music"}});
    // No URI list is offered here, so the address has to come from one of the other formats,
    // without the title on its second line.
    payloads.push_back({"Firefox link",
                        mimeOf({{"text/x-moz-url", utf16le(QStringLiteral("https://example.com/song.mp3\nA song"))},
                                {"_NETSCAPE_URL", "https://example.com/song.mp3\nA song"},
                                {"text/html", "<a href=\"https://example.com/song.mp3\">A song</a>"},
                                {"text/plain", "https://example.com/song.mp3"}}),
                        {"https://example.com/song.mp3"}});
    payloads.push_back({"Chromium link",
                        mimeOf({{"text/uri-list", "https://example.com/x.mp3"},
                                {"_NETSCAPE_URL", "https://example.com/x.mp3\nX"},
                                {"text/plain", "https://example.com/x.mp3"}}),
                        {"https://example.com/x.mp3"}});
    // The search box would accept this text by itself, so the unchanged "search" further down
    // shows that the window's refusal holds for it as well.
    payloads.push_back({"plain text only", mimeOf({{"text/plain", "hello"}}), {}});

    for (const Payload &p : payloads) {
        for (bool toControls : {false, true}) {
            // Sent to a control, a drag follows Qt's widget dispatch: a refused DragEnter goes
            // on to the parents, and the later events go only to the widget that took it. The
            // platform's drags come to the window, so a refused one is tried there alone.
            if (toControls && p.files.isEmpty())
                continue;
            SCOPED_TRACE(std::string(p.source) + (toControls ? ", sent to the controls" : ", sent to the window"));
            // Declared before the component and so destroyed after it, which lets the component
            // withdraw while its window still exists.
            DropWindow w;
            TQD_Drag drag(&w.window);
            drag.SetAllExt(true);
            Recorder rec;
            rec.attach(drag);
            drag.RegisterWindow(&w.window);

            QObject *window = w.window.windowHandle();
            // The handle exists although the window was never shown, because the constructor asked
            // for its native id.
            ASSERT_NE(window, nullptr);
            QObject *first = toControls ? static_cast<QObject *>(w.edit) : window;
            QObject *second = toControls ? static_cast<QObject *>(w.list->viewport()) : window;
            // Positions are relative to the receiver, so a control gets the centre of its own
            // rectangle and the window gets that point in its own coordinates.
            const QPoint atEdit = toControls ? w.edit->rect().center() : w.overEdit();
            const QPoint atList = toControls ? w.list->viewport()->rect().center() : w.overList();

            const bool accepts = !p.files.isEmpty();
            const Answer want{accepts, accepts ? Qt::CopyAction : Qt::IgnoreAction};
            // Shift proposes a move; the answer stays a copy.
            Answer a = send(first, QEvent::DragEnter, atEdit, p.mime.get(), Qt::ShiftModifier);
            EXPECT_EQ(a.accepted, want.accepted);
            EXPECT_EQ(a.action, want.action);
            // Crossing from the search box to the list and back must not look like a new drag: the
            // two moves give two over events and no further enter or leave.
            a = send(second, QEvent::DragMove, atList, p.mime.get());
            EXPECT_EQ(a.accepted, want.accepted);
            EXPECT_EQ(a.action, want.action);
            a = send(first, QEvent::DragMove, atEdit, p.mime.get());
            EXPECT_EQ(a.action, want.action);
            a = send(first, QEvent::Drop, atEdit, p.mime.get());
            EXPECT_EQ(a.accepted, want.accepted);
            EXPECT_EQ(a.action, want.action);

            const std::vector<QStringList> raised = accepts ? std::vector<QStringList>{p.files} : std::vector<QStringList>{};
            EXPECT_EQ(rec.enters, raised);
            EXPECT_EQ(rec.drops, raised);
            EXPECT_EQ(rec.overs.size(), accepts ? 2u : 0u);
            EXPECT_EQ(w.edit->text(), "search") << "the search box took the drop itself";
            EXPECT_EQ(w.list->count(), 0);

            // A drag that goes away again.
            send(second, QEvent::DragEnter, atList, p.mime.get());
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(second, &leave);
            // One leave for the whole run, counted for the refused payload as well.
            EXPECT_EQ(rec.leaves, 1);
        }
    }
}

// Registers one window twice, then lets the component go out of scope while the window lives on,
// to show that its destruction is what ends the registration.
TEST_F(DropTest, RegistrationLastsAsLongAsTheComponent)
{
    DropWindow w;
    auto mime = mimeOf({{"text/uri-list", "file:///a/1.mp3\r\n"}});
    QObject *window = w.window.windowHandle();
    {
        TQD_Drag drag(nullptr);
        drag.SetAllExt(true);
        Recorder rec;
        rec.attach(drag);
        drag.RegisterWindow(&w.window);
        drag.RegisterWindow(&w.window); // refused by OLE: the first target stays
        // The refused second call must not list the window twice.
        EXPECT_EQ(drag.Handles(), std::vector<HWND>{&w.window});
        EXPECT_TRUE(send(window, QEvent::DragEnter, w.overList(), mime.get()).accepted);
        EXPECT_TRUE(send(window, QEvent::Drop, w.overList(), mime.get()).accepted);
        // A single event with a single name: a second registration in effect could have reported
        // the drop twice.
        EXPECT_EQ(rec.drops, (std::vector<QStringList>{{"/a/1.mp3"}}));
    }
    // Withdrawn with the component: the window no longer answers.
    EXPECT_FALSE(send(window, QEvent::DragEnter, w.overList(), mime.get()).accepted);
    EXPECT_FALSE(send(w.edit, QEvent::Drop, w.edit->rect().center(), mime.get()).accepted);
}

namespace {

// Makes the moment of its destruction visible through a flag, which must outlive the target. Its
// drag answers are mere refusals, as the test using it sends no drags.
class CountedTarget : public TInterfacedObject<IDropTarget> {
public:
    explicit CountedTarget(bool *gone) : gone_(gone) {}
    ~CountedTarget() override { *gone_ = true; }
    HRESULT DragEnter(IDataObject *, DWORD, POINTL, DWORD *) override { return S_FALSE; }
    HRESULT DragOver(DWORD, POINTL, DWORD *) override { return S_FALSE; }
    HRESULT DragLeave() override { return S_OK; }
    HRESULT Drop(IDataObject *, DWORD, POINTL, DWORD *) override { return S_FALSE; }

private:
    bool *gone_;
};

} // namespace

// Follows the reference counts through registering, revoking, losing the window and locking. It is
// a plain TEST because it starts and ends OLE itself, without the fixture's initialization.
TEST(DragDropLayer, LockAndRegistrationHoldTargetsUntilOleEnds)
{
    // OleInitialize answers S_FALSE when OLE is already running on the thread; the final
    // OleUninitialize would then not be the last one, and the locked target would stay.
    ASSERT_EQ(OleInitialize(nullptr), S_OK) << "OLE must not be running already";
    bool revokedGone = false, windowGone = false, lockedGone = false;
    auto *revoked = new CountedTarget(&revokedGone);
    auto *onDeadWindow = new CountedTarget(&windowGone);
    auto *locked = new CountedTarget(&lockedGone);
    {
        DropWindow a, b;
        auto dead = std::make_unique<DropWindow>();
        EXPECT_EQ(RegisterDragDrop(&a.window, revoked), S_OK);
        // A new target starts with a count of 0, so the registration holds the sole reference and
        // revoking it destroys the target.
        EXPECT_EQ(revoked->RefCount(), 1u);
        // The refused call must leave the count of this target alone: it is used again below,
        // where exactly 2 is expected.
        EXPECT_EQ(RegisterDragDrop(&a.window, locked), DRAGDROP_E_ALREADYREGISTERED);
        EXPECT_EQ(RevokeDragDrop(&a.window), S_OK);
        EXPECT_TRUE(revokedGone);
        EXPECT_EQ(RevokeDragDrop(&a.window), DRAGDROP_E_NOTREGISTERED);

        EXPECT_EQ(RegisterDragDrop(&dead->window, onDeadWindow), S_OK);
        // The window is destroyed without a revoke, and that alone must release its target.
        dead.reset();
        EXPECT_TRUE(windowGone) << "a destroyed window keeps no target";

        CoLockObjectExternal(locked, TRUE, FALSE);
        EXPECT_EQ(RegisterDragDrop(&b.window, locked), S_OK);
        // One reference from the lock and one from the registration; revoking takes the second
        // away and leaves 1.
        EXPECT_EQ(locked->RefCount(), 2u);
        EXPECT_EQ(RevokeDragDrop(&b.window), S_OK);
        EXPECT_EQ(locked->RefCount(), 1u);
    }
    EXPECT_FALSE(lockedGone);
    // The lock is deliberately not undone: ending OLE has to drop it, which destroys the target.
    OleUninitialize();
    EXPECT_TRUE(lockedGone);
}
