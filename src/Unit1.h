// The main window: its controls, their handlers, the module state and the Hangul tables.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

#include "Bass.h"
#include "QD_Drag.h"
#include "platform/Controls.h"
class TIniFile;
#include "platform/WinTypes.h"

class QTimer;

class TForm1 : public QWidget {
public:
    TForm1();
    ~TForm1() override;

    // Components, in declaration order.
    TQD_Drag *QD_Drag1;
    TListBox *ListBox1;
    TLabel *Label1;
    TTrackBar *barVolume;
    TButton *cmdPlay;
    QTimer *Timer1;
    TListBox *lstRnd;
    TButton *cmdCls;
    TButton *cmdNext;
    TListBox *lstFind;
    TLabeledEdit *txtFind;
    TButton *Button1;
    TButton *cmdStop;

    // Event handlers.
    void FormCreate(TObject *Sender);
    void QD_Drag1DragDropFile(TObject *Sender, TStrings &Files);
    void ListBox1DblClick(TObject *Sender);
    void FormDestroy(TObject *Sender);
    void cmdPlayClick(TObject *Sender);
    void barVolumeChange(TObject *Sender);
    void Timer1Timer(TObject *Sender);
    void cmdClsClick(TObject *Sender);
    void cmdNextClick(TObject *Sender);
    void ListBox1KeyDown(TObject *Sender, UINT &Key, TShiftState Shift);
    void txtFindChange(TObject *Sender);
    void Button1Click(TObject *Sender);
    void lstFindDblClick(TObject *Sender);
    void cmdStopClick(TObject *Sender);

    // WM_HOTKEY.
    void WMHotKey(TMessage &Msg);

    void AddFolder(const QString &Path);
    void LoadSaveList(int Mode);
    void PlayFile(const QString &Path);

protected:
    bool event(QEvent *e) override;
};

// Module state.
extern TForm1 *Form1;
extern TIniFile *FileListIni;
extern HSTREAM CurrentStream;
extern bool Playing;

// The Hangul tables: set up when the unit starts, released when it ends.
extern QString InitialJamo;
extern QString MedialJamo;
extern QString FinalJamo;
void Unit1Initialization();
void Unit1Finalization();

// Every precomposed Hangul syllable replaced by its initial consonant; same length.
QString HangulInitials(const QString &Text);

// Index for a draw from a bag of `count` entries with a generator seeded by `seed`: spread
// evenly over 0..count-1, with no modulo bias; 0 for an empty bag.
int DrawIndex(uint32_t seed, int count);
