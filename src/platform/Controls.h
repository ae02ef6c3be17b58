// The window's controls where their behaviour differs from their Qt twins: list boxes whose
// ItemIndex is the selection, which lose it when the selected entry goes and which raise
// OnDblClick anywhere; a track bar whose Position setter raises OnChange only on a real
// change; a label that sizes itself to its text; an edit box with a label above it.
#pragma once

#include <QAbstractListModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSlider>
#include <QStringList>
#include <functional>

#include "platform/WinTypes.h"

class QObject;

// Modifier keys of a key event.
enum TShiftStateFlag { ssShift = 1, ssAlt = 2, ssCtrl = 4 };
using TShiftState = int;

using TControlEvent = std::function<void(QObject *Sender)>;
using TKeyEvent = std::function<void(QObject *Sender, UINT &Key, TShiftState Shift)>;

// A list box's entries: an ordered list of strings, shown by the list box.
class TListBoxStrings : public QAbstractListModel {
public:
    explicit TListBoxStrings(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    int Count() const { return int(items_.size()); }
    // Raises EStringListError "List index out of bounds (%d)" for an index that has no entry.
    const QString &Strings(int index) const;
    const QString &operator[](int index) const { return Strings(index); }
    void Add(const QString &s);
    void Delete(int index);
    void Clear();
    void Assign(const TListBoxStrings &other);
    const QStringList &List() const { return items_; }

    // Appends between BeginUpdate and EndUpdate reach the view in one batch.
    void BeginUpdate();
    void EndUpdate();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void flush();
    QStringList items_;
    int updating_ = 0;
    qsizetype shown_ = 0; // entries the view has been told about
};

class TListBox : public QListView {
public:
    explicit TListBox(QWidget *parent);

    TListBoxStrings &Items() { return items_; }
    // The selected entry's index, or -1 when none is selected.
    int ItemIndex() const;
    void SetItemIndex(int index);
    void AddItem(const QString &item, QObject *object);
    int Count() const { return items_.Count(); }

    TControlEvent OnDblClick;
    TKeyEvent OnKeyDown;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TListBoxStrings items_;
};

class TTrackBar : public QSlider {
public:
    explicit TTrackBar(QWidget *parent);

    int Position() const { return value(); }
    // Clamps into Min..Max; raises OnChange only when the position really changes.
    void SetPosition(int position);
    int Max() const { return maximum(); }

    TControlEvent OnChange;

private:
    void showPositionTip();
};

class TLabel : public QLabel {
public:
    TLabel(const QString &caption, QWidget *parent);
    QString Caption() const { return text(); }
    // The label grows or shrinks to fit its new text.
    void SetCaption(const QString &caption);
};

class TButton : public QPushButton {
public:
    TButton(const QString &caption, QWidget *parent);
    TControlEvent OnClick;
};

class TLabeledEdit : public QLineEdit {
public:
    explicit TLabeledEdit(QWidget *parent);
    QLabel *EditLabel() const { return label_; }
    QString Text() const { return text(); }
    // Raises OnChange when the text differs from the current one.
    void SetText(const QString &text) { setText(text); }
    // Places the box and its label above it, `spacing` pixels apart.
    void SetBounds(int left, int top, int width, int height, int labelWidth, int labelHeight, int spacing);

    TControlEvent OnChange;

private:
    QLabel *label_;
};

// Runs a control's event inside the application's guard when it is assigned.
void RaiseEvent(const TControlEvent &event, QObject *sender);
