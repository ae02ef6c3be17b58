/*
 * Runs the player's main window: a track list kept in an ini file, random play from it, volume,
 * search and global hot keys. Buttons, double clicks and hot keys lead to PlayFile, which reads a
 * track whole into memory and starts a stream on it. A timer polls that stream and, once it has
 * stopped, draws the next track from the bag in lstRnd. CurrentStream, TrackBlock and Playing are
 * shared by these paths, and the block has to outlive the stream that reads it. FormCreate has to
 * run before the list file or the sound output is used, and FormDestroy saves the list.
 */
#include "Unit1.h"

#include <QIcon>
#include <QTimer>
#include <chrono>
#include <memory>
#include <random>
#include <time.h>

#include "platform/Application.h"
#include "platform/HotKeys.h"
#include "platform/IniFiles.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"

TForm1 *Form1 = nullptr;
TIniFile *FileListIni = nullptr;
HSTREAM CurrentStream = 0;
// True while continuous play is on, which is not the same as sound being heard: cmdNextClick stops
// the stream but leaves this set, and that is what makes the timer draw another track.
bool Playing = false;

QString InitialJamo;
QString MedialJamo;
QString FinalJamo;

namespace {

// The current track's file contents: the stream reads them for as long as it exists.
std::unique_ptr<char[]> TrackBlock;

// Call this only once the stream is freed or the output closed, since the stream reads straight
// from the block.
void ReleaseTrackBlock() { TrackBlock.reset(); }

const QString ListSection = QStringLiteral("ListFiles");

constexpr int64_t MaxTrackSize = int64_t(1) << 31;

// Connects a control's event to a handler of the window.
template <class Handler> TControlEvent bind(TForm1 *form, Handler handler)
{
    return [form, handler](QObject *sender) { (form->*handler)(sender); };
}

// Seed for a draw: the low 32 bits of the high-resolution clock.
uint32_t ClockSeed()
{
    timespec ts;
    // Only the low 32 bits are kept, so the value wraps about every 4.3 seconds: 5 s and 0 ns is
    // 5000000000, which gives 705032704.
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &ts) == 0)
        return uint32_t(uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec));
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// One draw from the shuffle bag: refilled when empty, the entry played, then removed.
void Draw(TForm1 *form)
{
    TListBoxStrings &bag = form->lstRnd->Items();
    // The refill is a copy of the list as it stands now, so tracks added later wait for the next
    // refill.
    if (bag.Count() == 0)
        bag.Assign(form->ListBox1->Items());
    const int Index = DrawIndex(ClockSeed(), bag.Count());
    // The entry is deleted only after PlayFile returns. If opening the file throws, the entry
    // stays in the bag; if the stream is merely refused, PlayFile returns normally and the entry
    // goes.
    const QString entry = bag.Strings(Index);
    form->PlayFile(entry);
    bag.Delete(Index);
}

} // namespace

// The program's icon, from the resources built into the player library.
static QIcon ProgramIcon()
{
    // Resources in a static library need this call, or the linker may drop their registration. The
    // macro cannot be used inside a namespace, so this function is static instead of sitting in
    // the unnamed one above.
    Q_INIT_RESOURCE(icons);
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/icon-%1.png").arg(size), QSize(size, size));
    return icon;
}

int DrawIndex(uint32_t seed, int count)
{
    // The distribution below needs its lower bound not to exceed its upper one, and a count of 0
    // would ask for 0 to -1.
    if (count <= 0)
        return 0;
    std::mt19937 generator(seed);
    // uniform_int_distribution rejects the generator's surplus values: no modulo bias.
    std::uniform_int_distribution<int> spread(0, count - 1);
    return spread(generator);
}

void Unit1Initialization()
{
    FinalJamo = QStringLiteral(" ㄱㄲㄳㄴㄵㄶㄷㄹㄺㄻㄼㄽㄾㄿㅀㅁㅂㅄㅅㅆㅇㅈㅊㅋㅌㅍㅎ");
    MedialJamo = QStringLiteral("ㅏㅐㅑㅒㅓㅔㅕㅖㅗㅘㅙㅚㅛㅜㅝㅞㅟㅠㅡㅢㅣ");
    // The order matters: HangulInitials uses a letter's position, 0 to 18, as the number of the
    // initial consonant in Unicode's syllable block.
    InitialJamo = QStringLiteral("ㄱㄲㄴㄷㄸㄹㅁㅂㅃㅅㅆㅇㅈㅉㅊㅋㅌㅍㅎ");
}

void Unit1Finalization()
{
    InitialJamo.clear();
    MedialJamo.clear();
    FinalJamo.clear();
}

// Replaces each Hangul syllable by its initial consonant and copies other characters unchanged, so
// the result is as long as the input. Unit1Initialization must have filled InitialJamo first.
QString HangulInitials(const QString &Text)
{
    QString result;
    result.reserve(Text.size());
    for (const QChar c : Text) {
        // Each initial covers 21 vowels times 28 endings, 588 syllables in a row. For 전 (U+C804)
        // the offset is 7172, and 7172 / 588 is 12, which is ㅈ. The last syllable, U+D7A3, gives
        // 18, the table's last position.
        if (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3)
            result.append(InitialJamo.at((c.unicode() - 0xAC00) / 588));
        else
            result.append(c);
    }
    return result;
}

// ---- The window ------------------------------------------------------------------------

TForm1::TForm1()
{
    setWindowTitle(QStringLiteral("Tavik's MP3 Player"));
    setWindowIcon(ProgramIcon());
    QFont font(QStringLiteral("Tahoma"));
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("NanumGothic")});
    font.setPixelSize(11);
    setFont(font);
    resize(641, 303);

    // Created in the order the window stacks them.
    QD_Drag1 = new TQD_Drag(this);
    // Every dropped name is accepted, which also lets folders through. The .mp3 test applies only
    // to files found inside a folder, in AddFolder.
    QD_Drag1->SetAllExt(true);
    QD_Drag1->SetSourceDragTypes(TDragTypes{dtCopy, dtMove});
    QD_Drag1->OnDragDropFile = [this](TObject *sender, TStrings &files) { QD_Drag1DragDropFile(sender, files); };

    Label1 = new TLabel(QStringLiteral("Label1"), this);
    Label1->move(8, 128);

    ListBox1 = new TListBox(this);
    ListBox1->setGeometry(8, 8, 626, 97);
    ListBox1->OnDblClick = bind(this, &TForm1::ListBox1DblClick);
    ListBox1->OnKeyDown = [this](QObject *sender, UINT &key, TShiftState shift) { ListBox1KeyDown(sender, key, shift); };

    barVolume = new TTrackBar(this);
    barVolume->setGeometry(111, 157, 153, 25);
    barVolume->setRange(0, 100);
    barVolume->setValue(100);
    barVolume->setSingleStep(5);
    barVolume->setPageStep(2);
    // Attached after the range and starting value are set, so building the slider cannot call the
    // handler.
    barVolume->OnChange = bind(this, &TForm1::barVolumeChange);

    cmdPlay = new TButton(QStringLiteral("Play"), this);
    cmdPlay->setGeometry(8, 156, 97, 26);
    cmdPlay->OnClick = bind(this, &TForm1::cmdPlayClick);

    cmdCls = new TButton(QStringLiteral("cmdCls"), this);
    cmdCls->setGeometry(270, 157, 75, 25);
    cmdCls->OnClick = bind(this, &TForm1::cmdClsClick);

    cmdNext = new TButton(QStringLiteral("cmdNext"), this);
    cmdNext->setGeometry(351, 157, 75, 25);
    cmdNext->OnClick = bind(this, &TForm1::cmdNextClick);

    lstFind = new TListBox(this);
    lstFind->setGeometry(8, 188, 625, 109);
    lstFind->OnDblClick = bind(this, &TForm1::lstFindDblClick);

    lstRnd = new TListBox(this);
    lstRnd->setGeometry(408, 30, 233, 91);
    // Hidden because it serves as storage: its items are the shuffle bag that Draw empties.
    lstRnd->setVisible(false);
    lstRnd->OnDblClick = bind(this, &TForm1::ListBox1DblClick);

    txtFind = new TLabeledEdit(this);
    txtFind->EditLabel()->setText(QStringLiteral("검색"));
    txtFind->SetBounds(512, 161, 121, 21, 24, 13, 3);
    txtFind->OnChange = bind(this, &TForm1::txtFindChange);

    Button1 = new TButton(QStringLiteral("Button1"), this);
    Button1->setGeometry(494, 127, 75, 25);
    Button1->setVisible(false);
    Button1->OnClick = bind(this, &TForm1::Button1Click);

    cmdStop = new TButton(QStringLiteral("cmdStop"), this);
    cmdStop->setGeometry(431, 157, 75, 25);
    cmdStop->OnClick = bind(this, &TForm1::cmdStopClick);

    // Tab order 0 to 9.
    QWidget *tabOrder[] = {ListBox1, barVolume, cmdPlay, lstRnd, cmdCls, cmdNext, lstFind, txtFind, Button1, cmdStop};
    for (size_t i = 0; i + 1 < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);

    Timer1 = new QTimer(this);
    // The end of a track is noticed by polling, so the next one starts up to about a tenth of a
    // second later.
    Timer1->setInterval(100);
    QObject::connect(Timer1, &QTimer::timeout, this, [this] {
        // A tick neither starts a track while a box is open (its nested event loop keeps the
        // timer running), nor once shutdown has begun.
        if (Application::ModalBoxOpen() || Application::ShuttingDown())
            return;
        Application::Guard([this] { Timer1Timer(Timer1); });
    });
    Timer1->start();
}

TForm1::~TForm1()
{
    Timer1->stop();
    // The output is closed before the block it may be reading goes, also when the rest of
    // shutdown was skipped.
    BASS_Free();
    ReleaseTrackBlock();
    // Deleted here and not in FormDestroy, which still saves through it. It is null if FormCreate
    // never got that far, and deleting null does nothing.
    delete FileListIni;
    FileListIni = nullptr;
}

bool TForm1::event(QEvent *e)
{
    if (e->type() == TMessageEvent::eventType()) {
        TMessage &msg = static_cast<TMessageEvent *>(e)->message();
        // During shutdown a hot key is swallowed: the event still counts as handled, but no action
        // runs.
        if (msg.Msg == WM_HOTKEY && !Application::ShuttingDown())
            Application::Guard([&] { WMHotKey(msg); });
        return true;
    }
    return QWidget::event(e);
}

void TForm1::FormCreate(TObject *)
{
    const QString listPath = ExtractFilePath(Application::ExeName()) + QStringLiteral("filelist.ini");
    FileListIni = new TIniFile(listPath);
    // Loaded before the window accepts drops, so dropped tracks follow the saved ones.
    LoadSaveList(0);
    Playing = false;
    QD_Drag1->RegisterWindow(this);
    const struct {
        int id;
        UINT vk;
    } keys[] = {{101, VK_LEFT}, {102, VK_RIGHT}, {103, VK_UP}, {104, VK_DOWN}};
    // The ids must match the cases in WMHotKey and the range released in FormDestroy. A refused
    // key is reported and the others are still tried.
    for (const auto &k : keys) {
        if (!RegisterHotKey(this, k.id, MOD_CONTROL | MOD_ALT, k.vk))
            Application::ShowMessage(QStringLiteral("등록실패"));
    }
    // Version 2.4 arrives as 0x0204 in the high half, so the shift leaves 0x204. A mismatch is
    // only reported, and start-up goes on.
    if ((BASS_GetVersion() >> 16) != BASSVERSION)
        Application::MessageBoxW(nullptr, QStringLiteral("An incorrect version of BASS.DLL was loaded! "), nullptr,
                                 MB_ICONERROR);
    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr))
        Application::ShowMessage(QStringLiteral("Can't initialize device"));
}

void TForm1::FormDestroy(TObject *)
{
    LoadSaveList(1);
    BASS_Free();
    ReleaseTrackBlock();
    for (int id = 101; id <= 104; ++id)
        UnregisterHotKey(this, id);
}

// ---- The list file ---------------------------------------------------------------------

void TForm1::LoadSaveList(int Mode)
{
    // One reading of the file serves the whole load or save, and a save reaches the file
    // in one atomic write; half a save is never written.
    FileListIni->BeginUpdate();
    try {
        QStringList keys;
        FileListIni->ReadSection(ListSection, keys);
        if (Mode == 0) {
            ListBox1->Items().BeginUpdate();
            for (const QString &key : keys)
                ListBox1->AddItem(Trim(FileListIni->ReadString(ListSection, key, QString())), this);
            ListBox1->Items().EndUpdate();
        } else if (Mode == 1) {
            // The old keys go first. Otherwise a list cut from five tracks to three would leave
            // keys 3 and 4 behind, and they would return at the next load.
            for (const QString &key : keys)
                FileListIni->DeleteKey(ListSection, key);
            const TListBoxStrings &items = ListBox1->Items();
            for (int i = 0; i < items.Count(); ++i)
                FileListIni->WriteString(ListSection, IntToStr(i), items[i]);
        }
    } catch (...) {
        FileListIni->CancelUpdate();
        throw;
    }
    FileListIni->EndUpdate();
}

// ---- Adding and removing tracks --------------------------------------------------------

void TForm1::QD_Drag1DragDropFile(TObject *, TStrings &Files)
{
    const qsizetype count = Files.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (DirectoryExists(Files[i]))
            AddFolder(Files[i]);
        else
            ListBox1->AddItem(Files[i], this);
    }
}

void TForm1::AddFolder(const QString &FolderPath)
{
    QString Path = FolderPath;
    // FindFirst's pattern and the names below are appended directly, so the path has to end in a
    // slash. Recursive calls already pass one.
    if (!Path.endsWith(u'/'))
        Path += u'/';
    TSearchRec sr;
    if (FindFirst(Path + QStringLiteral("*.*"), faAnyFile, sr) != 0)
        return;
    do {
        if (sr.Attr & faDirectory) {
            // Following these two entries would walk the same folder again or climb to its parent,
            // and the recursion would not end.
            if (sr.Name != QLatin1String(".") && sr.Name != QLatin1String(".."))
                AddFolder(Path + sr.Name + u'/');
        } else if (AnsiLowerCase(ExtractFileExt(sr.Name)) == QLatin1String(".mp3")) {
            ListBox1->AddItem(Path + sr.Name, this);
        }
    } while (FindNext(sr) == 0);
    FindClose(sr);
}

void TForm1::ListBox1KeyDown(TObject *, UINT &Key, TShiftState)
{
    if (ListBox1->ItemIndex() < 0)
        return;
    if (Key != VK_DELETE)
        return;
    // Only the visible list changes. A copy already in the shuffle bag stays there and can still
    // be drawn.
    ListBox1->Items().Delete(ListBox1->ItemIndex());
}

// ---- Track player and volume -----------------------------------------------------------

void TForm1::PlayFile(const QString &Path)
{
    Label1->SetCaption(Path);
    // The old stream is freed before its block, because it may still be reading from it.
    BASS_StreamFree(CurrentStream);
    ReleaseTrackBlock();
    const QString Name = Trim(Path);
    TFileStream stream(Name, fmOpenRead | fmShareExclusive);
    const int64_t Size = stream.Size();
    // A track is held whole in memory; 2 GiB or more is refused before anything is allocated.
    if (Size >= MaxTrackSize)
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". Files of 2 GiB or more cannot be played")
                              .arg(ExpandFileName(Name)));
    std::unique_ptr<char[]> block(Size > 0 ? new char[size_t(Size)] : nullptr);
    stream.Read(block.get(), Size);
    CurrentStream = BASS_StreamCreateFile(TRUE, block.get(), 0, QWORD(Size), 0);
    if (CurrentStream < 45) {
        Label1->SetCaption(QStringLiteral("Fail : ") + Path);
        return; // the block goes with `block`
    }
    // Moving the pointer leaves the memory at the same address, so the one given to the stream
    // stays valid after `block` is gone.
    TrackBlock = std::move(block);
    // A volume belongs to one stream, so the slider's value is applied to the new one before it is
    // heard.
    barVolumeChange(nullptr);
    BASS_ChannelPlay(CurrentStream, FALSE);
    Playing = true;
}

void TForm1::barVolumeChange(TObject *)
{
    // Dividing as doubles keeps the fraction: position 55 of 100 gives 0.55, where integer
    // division would give 0.
    const float v = float(double(barVolume->Position()) / double(barVolume->Max()));
    BASS_ChannelSetAttribute(CurrentStream, BASS_ATTRIB_VOL, v);
}

// ---- Shuffle bag, auto-advance and transport -------------------------------------------

void TForm1::cmdPlayClick(TObject *)
{
    // With continuous play off, the bag starts again from the full list; while it is on, the
    // remaining draws are kept. A selected track is played directly and not taken out of the bag,
    // so it can come up again.
    if (!Playing)
        lstRnd->Items().Assign(ListBox1->Items());
    if (ListBox1->ItemIndex() < 0)
        Draw(this);
    else
        PlayFile(ListBox1->Items()[ListBox1->ItemIndex()]);
}

void TForm1::ListBox1DblClick(TObject *Sender) { cmdPlayClick(Sender); }

void TForm1::Timer1Timer(TObject *)
{
    if (!Playing)
        return;
    if (CurrentStream == 0) {
        Playing = false;
        return;
    }
    // Paused and stalled streams also count as active here, so only a finished or stopped one
    // leads to a new draw.
    if (BASS_ChannelIsActive(CurrentStream) != BASS_ACTIVE_STOPPED)
        return;
    // With nothing left to draw, continuous play ends quietly instead of failing each tick.
    if (lstRnd->Items().Count() == 0 && ListBox1->Items().Count() == 0) {
        Playing = false;
        return;
    }
    try {
        Draw(this);
    } catch (...) {
        // A draw whose file cannot be opened ends continuous play, as an unplayable file
        // does: the user sees one error, not a new one every tick.
        Playing = false;
        // Passed on so that the Guard around the tick can show the error.
        throw;
    }
}

void TForm1::cmdStopClick(TObject *)
{
    // Clearing Playing keeps the timer from drawing on. A later Play does not resume this stream:
    // PlayFile frees it and starts a track from the beginning.
    BASS_ChannelPause(CurrentStream);
    Playing = false;
}

// Starts nothing itself: with Playing still true, the next timer tick finds the stream stopped and
// draws a track.
void TForm1::cmdNextClick(TObject *) { BASS_ChannelStop(CurrentStream); }

void TForm1::cmdClsClick(TObject *)
{
    ListBox1->Items().Clear();
    lstRnd->Items().Clear();
    // Cleared so that the stop below is not taken for the end of a track.
    Playing = false;
    BASS_ChannelStop(CurrentStream);
}

// ---- Global hot keys -------------------------------------------------------------------

void TForm1::WMHotKey(TMessage &Msg)
{
    switch (Msg.WParam) {
    case 101:
        cmdStopClick(this);
        break;
    case 102:
        if (Playing)
            cmdNextClick(this);
        else
            cmdPlayClick(this);
        break;
    case 103:
        // A step that would pass the end is skipped, not shortened: from 98 the slider stays at
        // 98, as 103 exceeds 100. Stepping down works the same way, so 3 stays 3.
        if (barVolume->Position() + 5 <= 100)
            barVolume->SetPosition(barVolume->Position() + 5);
        barVolumeChange(this);
        break;
    case 104:
        if (barVolume->Position() - 5 >= 0)
            barVolume->SetPosition(barVolume->Position() - 5);
        barVolumeChange(this);
        break;
    default:
        break;
    }
}

// ---- Search ----------------------------------------------------------------------------

void TForm1::txtFindChange(TObject *)
{
    TListBoxStrings &results = lstFind->Items();
    results.Clear();
    const TListBoxStrings &list = ListBox1->Items();
    const int count = list.Count();
    results.BeginUpdate();
    for (int i = 0; i < count; ++i) {
        // Only the file name is searched, so folder names do not match, but the full path is added
        // because lstFindDblClick plays the entry as it stands.
        if (Pos(txtFind->Text(), ExtractFileName(list[i])) != 0)
            lstFind->AddItem(list[i], this);
    }
    results.EndUpdate();
}

void TForm1::lstFindDblClick(TObject *)
{
    const int index = lstFind->ItemIndex();
    const QString entry = lstFind->Items()[index];
    // Played without touching the bag. Success sets Playing, so random draws carry on after this
    // track.
    PlayFile(entry);
}

void TForm1::Button1Click(TObject *)
{
    // The phrase reduces to ㅈㅎㅎㅈㅁ, and the search text only has to occur somewhere in it, so ㅎㅎ
    // matches as well.
    if (Pos(txtFind->Text(), HangulInitials(QStringLiteral("전화하지마"))) != 0)
        txtFind->SetText(HangulInitials(QStringLiteral("아이처럼")) + QStringLiteral("요있네~"));
    else
        Label1->SetCaption(QString());
}
