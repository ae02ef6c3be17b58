/*
 * Adapts Qt's list boxes, sliders, labels, buttons and edit boxes to controls whose events are
 * assignable function members. Qt signals and overridden event methods lead to RaiseEvent, or for
 * keys to a direct guarded call, so an exception in a handler ends in an error box and not in Qt's
 * event loop. A list box shows its own TListBoxStrings, which tracks both the entries held in
 * items_ and shown_, the number announced to the view. Between BeginUpdate and EndUpdate the
 * entries may run ahead of shown_, and flush brings it level.
 */
#include "platform/Controls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

#include "platform/Application.h"

void RaiseEvent(const TControlEvent &event, QObject *sender)
{
    if (event)
        Application::Guard([&] { event(sender); });
}

// ---- TListBoxStrings -------------------------------------------------------------------

const QString &TListBoxStrings::Strings(int index) const
{
    if (index < 0 || index >= items_.size())
        throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return items_.at(index);
}

void TListBoxStrings::Add(const QString &s)
{
    items_.append(s);
    if (!updating_)
        flush();
}

// Announces the entries past shown_ as one insertion. The row numbers are inclusive: with 3 shown
// and 5 held, rows 3 to 4 are inserted. shown_ has to change between the begin and end calls, as
// rowCount reports it to the view.
void TListBoxStrings::flush()
{
    if (shown_ == items_.size())
        return;
    beginInsertRows(QModelIndex(), int(shown_), int(items_.size() - 1));
    shown_ = items_.size();
    endInsertRows();
}

void TListBoxStrings::Delete(int index)
{
    Strings(index); // raises for an index that has no entry
    // Inside an update the entry may not have been announced yet, and a view cannot be told of the
    // removal of a row it does not know.
    flush();
    beginRemoveRows(QModelIndex(), index, index);
    items_.removeAt(index);
    shown_ = items_.size();
    endRemoveRows();
}

void TListBoxStrings::Clear()
{
    beginResetModel();
    items_.clear();
    shown_ = 0;
    endResetModel();
}

void TListBoxStrings::Assign(const TListBoxStrings &other)
{
    // The reset announces all entries at once, even those that the other list still holds back in
    // an open update, and drops the view's selection.
    beginResetModel();
    items_ = other.items_;
    shown_ = items_.size();
    endResetModel();
}

void TListBoxStrings::BeginUpdate() { ++updating_; }

void TListBoxStrings::EndUpdate()
{
    // Updates nest: only the outermost EndUpdate flushes, and one without a BeginUpdate does
    // nothing.
    if (updating_ > 0 && --updating_ == 0)
        flush();
}

// Qt wants the row count to change only between the begin and end calls, so entries held back are
// left out.
int TListBoxStrings::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(shown_); }

QVariant TListBoxStrings::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= shown_)
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return items_.at(index.row());
    return QVariant();
}

// ---- TListBox --------------------------------------------------------------------------

TListBox::TListBox(QWidget *parent) : QListView(parent), items_(this)
{
    setModel(&items_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTextElideMode(Qt::ElideNone);
    // Drops belong to the window's drop target, never to a control.
    setAcceptDrops(false);
    setDragEnabled(false);
    // The selection goes with its entry: after a deletion nothing is selected.
    connect(&items_, &QAbstractItemModel::rowsRemoved, this, [this] {
        clearSelection();
        // The current index is separate from the selection, and Qt moves it to a neighbouring row
        // when its own is removed, so it is cleared as well.
        selectionModel()->clearCurrentIndex();
    });
}

int TListBox::ItemIndex() const
{
    // Reads the selection, not the current index, which can remain set when nothing is selected.
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TListBox::SetItemIndex(int index)
{
    if (index < 0 || index >= items_.Count()) {
        clearSelection();
        return;
    }
    const QModelIndex i = items_.index(index);
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
}

void TListBox::AddItem(const QString &item, QObject *) { items_.Add(item); }

void TListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListView::mouseDoubleClickEvent(event);
    // A double-click anywhere in the box raises OnDblClick, on blank space too.
    RaiseEvent(OnDblClick, this);
}

namespace {

UINT virtualKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Space: return VK_SPACE;
    default:
        // Qt's codes for digits and letters equal the virtual-key codes, 65 for A for example, so
        // they pass unchanged; keys without a counterpart here give 0.
        if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
            return UINT(qtKey);
        return 0;
    }
}

} // namespace

void TListBox::keyPressEvent(QKeyEvent *event)
{
    if (OnKeyDown) {
        UINT key = virtualKey(event->key());
        TShiftState shift = 0;
        if (event->modifiers() & Qt::ShiftModifier)
            shift |= ssShift;
        if (event->modifiers() & Qt::AltModifier)
            shift |= ssAlt;
        if (event->modifiers() & Qt::ControlModifier)
            shift |= ssCtrl;
        Application::Guard([&] { OnKeyDown(this, key, shift); });
    }
    QListView::keyPressEvent(event);
}

// ---- TTrackBar -------------------------------------------------------------------------

TTrackBar::TTrackBar(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    setTickPosition(QSlider::NoTicks);
    connect(this, &QSlider::valueChanged, this, [this] { RaiseEvent(OnChange, this); });
    // sliderMoved comes only while the user drags the thumb, so SetPosition shows no tip.
    connect(this, &QSlider::sliderMoved, this, [this] { showPositionTip(); });
    connect(this, &QSlider::sliderPressed, this, [this] { showPositionTip(); });
    connect(this, &QSlider::sliderReleased, this, [] { QToolTip::hideText(); });
}

void TTrackBar::SetPosition(int position)
{
    // setValue clamps and emits valueChanged only when the value really changes.
    setValue(position);
}

void TTrackBar::showPositionTip()
{
    // The position shown at the right of the thumb while it is dragged.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const QPoint at = mapToGlobal(QPoint(handle.right() + 4, handle.top()));
    QToolTip::showText(at, QString::number(sliderPosition()), this);
}

// ---- TLabel, TButton, TLabeledEdit ------------------------------------------------------

TLabel::TLabel(const QString &caption, QWidget *parent) : QLabel(caption, parent) { adjustSize(); }

void TLabel::SetCaption(const QString &caption)
{
    setText(caption);
    adjustSize();
}

TButton::TButton(const QString &caption, QWidget *parent) : QPushButton(caption, parent)
{
    connect(this, &QPushButton::clicked, this, [this] { RaiseEvent(OnClick, this); });
}

// The label is a child of the parent and not of the edit box, since a child would be clipped to
// the box and could not stand above it.
TLabeledEdit::TLabeledEdit(QWidget *parent) : QLineEdit(parent), label_(new QLabel(parent))
{
    setAcceptDrops(false);
    connect(this, &QLineEdit::textChanged, this, [this] { RaiseEvent(OnChange, this); });
}

void TLabeledEdit::SetBounds(int left, int top, int width, int height, int labelWidth, int labelHeight, int spacing)
{
    setGeometry(left, top, width, height);
    // With top 100, spacing 3 and a label height of 13, the label starts at 84 and ends 3 pixels
    // above the box.
    label_->setGeometry(left, top - spacing - labelHeight, labelWidth, labelHeight);
}
