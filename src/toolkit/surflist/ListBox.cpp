#include "ListBox.h"

#include "SurfList.h"
#include "toolkit/app/Error.h"

#include <QAbstractListModel>
#include <QAccessible>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>
#include <algorithm>
#include <chrono>
#include <limits>

namespace toolkit {

namespace {

constexpr int RowHeight = 13;
// A row shows this many bytes of its entry at most: more than the widest
// screen has room for in one row, and few enough that a row costs the same
// to paint, or to read out to a screen reader, whether its entry holds an
// address or a 20 MB line.
constexpr qsizetype ShownBytes = 512;
// A key typed later than this after the previous one starts a new prefix.
constexpr qint64 TypeAheadPauseMs = 499;

qint64 steadyClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int asciiLower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Whether the display text of the entry begins with the prefix, ignoring
// case as QString does (by case folding); folded is the prefix case-folded.
// While the entry's bytes are ASCII they are their own text, so most
// entries are settled without decoding; the rest decode only as many bytes
// as the prefix can span (no code page spends more than four bytes on one
// UTF-16 unit). A long list is thus searched without converting it.
bool beginsWith(QByteArrayView entry, const QString &prefix, const QString &folded)
{
    const qsizetype n = std::min(entry.size(), prefix.size());
    qsizetype i = 0;
    for (; i < n && uchar(entry[i]) < 0x80; ++i) {
        if (asciiLower(entry[i]) != folded[i].unicode())
            return false;
    }
    if (i == n)
        return n == prefix.size();
    const QByteArrayView head = entry.first(std::min(entry.size(), 4 * prefix.size()));
    return QString::fromLocal8Bit(head).startsWith(prefix, Qt::CaseInsensitive);
}

// The text a row shows: the whole entry as the system code page decodes
// it, or, for a longer entry, its first ShownBytes and an ellipsis.
QString shownText(QByteArrayView entry)
{
    if (entry.size() <= ShownBytes)
        return QString::fromLocal8Bit(entry);
    // A decoder that keeps its state holds back a character cut in two at
    // the end instead of showing a replacement character for its first
    // half; it decodes all else as fromLocal8Bit does.
    QStringDecoder decoder(QStringDecoder::System);
    QString shown = decoder.decode(entry.first(ShownBytes));
    shown += QChar(0x2026);
    return shown;
}

// Pixel figures for rows far down a list of more rows than int has pixels
// for, kept where QRect arithmetic cannot overflow.
int saturatedPixels(qint64 pixels)
{
    constexpr qint64 Limit = 1 << 30;
    return int(std::clamp(pixels, -Limit, Limit));
}

// What QListView tells assistive technology of a row, whose child number
// is its row: no row is ever hidden.
void notifyAccessibility(QWidget *view, const QModelIndex &index, QAccessible::Event type)
{
#if QT_CONFIG(accessibility)
    if (!QAccessible::isActive() || !index.isValid())
        return;
    QAccessibleEvent event(view, type);
    event.setChild(index.row());
    QAccessible::updateAccessibility(&event);
#else
    Q_UNUSED(view);
    Q_UNUSED(index);
    Q_UNUSED(type);
#endif
}

} // namespace

// The list box's rows over the one surf list it owns.
class SurfListModel final : public QAbstractListModel
{
public:
    explicit SurfListModel(QObject *parent) : QAbstractListModel(parent) { }

    const SurfList &list() const { return m_list; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_list.count());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid))
            return {};
        switch (role) {
        case Qt::DisplayRole: // also what a screen reader reads
            return shownText(m_list.at(index.row()));
        case Qt::SizeHintRole:
            // No width: rows span the view, and long entries do not widen
            // it, since with uniform sizes only the first row would count.
            return QSize(0, RowHeight);
        default:
            return {};
        }
    }

    void append(QByteArrayView entry)
    {
        ensureRowsFit(m_list.count() + 1);
        const int row = rowCount();
        beginInsertRows(QModelIndex(), row, row);
        m_list.append(entry);
        endInsertRows();
    }

    void removeAt(int row)
    {
        beginRemoveRows(QModelIndex(), row, row);
        m_list.removeAt(row);
        endRemoveRows();
    }

    void replaceAll(SurfList &&list)
    {
        ensureRowsFit(list.count());
        beginResetModel();
        m_list = std::move(list);
        endResetModel();
    }

private:
    // Rows are counted in int, as the item index is, while the list counts
    // in qsizetype: a file of more lines than int can count loads into a
    // list, and Add can go one past a list that fills int.
    static void ensureRowsFit(qsizetype rows)
    {
        if (rows > std::numeric_limits<int>::max())
            throw Error(QStringLiteral("Unable to insert a line"));
    }

    SurfList m_list;
};

ListBox::ListBox(QWidget *parent)
    : QListView(parent), m_model(new SurfListModel(this)), m_clock(steadyClockMs)
{
    setModel(m_model);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    // Rows are then laid out without asking for a size hint per row.
    setUniformItemSizes(true);
}

int ListBox::count() const
{
    return m_model->rowCount();
}

int ListBox::itemIndex() const
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void ListBox::setItemIndex(int index)
{
    if (index == itemIndex())
        return;
    if (index < 0 || index >= count()) {
        selectionModel()->clear();
        return;
    }
    const QModelIndex row = m_model->index(index);
    selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    scrollTo(row);
}

QByteArray ListBox::item(int index) const
{
    if (index < 0 || index >= count())
        throw Error(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_model->list().at(index).toByteArray();
}

void ListBox::append(QByteArrayView entry)
{
    m_model->append(entry);
}

void ListBox::deleteSelected()
{
    const int row = itemIndex();
    if (row < 0)
        return;
    // Cleared first, or in single selection the view would select the row
    // that moves up into the removed one's place.
    selectionModel()->clear();
    m_model->removeAt(row);
}

void ListBox::replaceAll(SurfList &&list)
{
    m_model->replaceAll(std::move(list));
}

const SurfList &ListBox::items() const
{
    return m_model->list();
}

void ListBox::setTypeAheadClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

void ListBox::keyboardSearch(const QString &search)
{
    if (search.isEmpty())
        return;
    noteTypedKey();
    m_prefix += search;
    selectFirstMatch();
}

void ListBox::keyPressEvent(QKeyEvent *event)
{
    const bool plain
            = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && event->key() == Qt::Key_Backspace) {
        noteTypedKey();
        if (!m_prefix.isEmpty()) {
            m_prefix.chop(1);
            selectFirstMatch();
        }
        return;
    }
    // Printable keys, Space included, belong to type-ahead, not to the
    // view's own key handling.
    const QString text = event->text();
    if (plain && !text.isEmpty() && text.front().isPrint()) {
        keyboardSearch(text);
        return;
    }
    QListView::keyPressEvent(event);
}

QRect ListBox::visualRect(const QModelIndex &index) const
{
    if (!isOwnRow(index))
        return {};
    const qint64 top = (qint64(index.row()) - topRow()) * RowHeight;
    return QRect(0, saturatedPixels(top), viewport()->width(), RowHeight);
}

// As QListView scrolls one row at a time: a row out of view comes in at
// the edge it was beyond, and a row in view stays where it is.
void ListBox::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!isOwnRow(index))
        return;
    // Rows just added or removed change the scroll range only once the
    // pending layout has run.
    executeDelayedItemsLayout();
    const QRect rect = visualRect(index);
    const QRect area = viewport()->rect();
    if (hint == EnsureVisible) {
        if (area.contains(rect)) {
            viewport()->update(rect);
            return;
        }
        if (rect.top() < area.top())
            hint = PositionAtTop;
        else if (rect.bottom() > area.bottom())
            hint = PositionAtBottom;
        else
            return;
    }
    const int row = index.row();
    const int fitting = std::min(row + 1, wholeRowsShown());
    int top = row;
    if (hint == PositionAtBottom)
        top = row - fitting + 1;
    else if (hint == PositionAtCenter)
        top = row - fitting / 2;
    verticalScrollBar()->setValue(top);
}

QModelIndex ListBox::indexAt(const QPoint &point) const
{
    const qint64 row = rowAtY(point.y());
    if (point.x() < 0 || point.x() >= viewport()->width() || row < 0 || row >= count())
        return {};
    return m_model->index(int(row));
}

// Nothing to lay out: the scroll range and a repaint are all that follow
// from a change of rows or of size. Here and in the overrides below,
// QListView's own version is passed over on purpose: it would build the
// per-row layout that these rows do without.
void ListBox::doItemsLayout()
{
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    QAbstractItemView::doItemsLayout();
}

bool ListBox::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        m_hoverPoint = static_cast<QHoverEvent *>(event)->position().toPoint();
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        m_hoverPoint.reset();
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

// The rows in the exposed area, each in the states QListView would give it.
void ListBox::paintEvent(QPaintEvent *event)
{
    if (!itemDelegate())
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());

    const QRect area = event->rect();
    const qint64 first = std::max<qint64>(0, rowAtY(area.top()));
    const qint64 last = std::min<qint64>(count() - 1, rowAtY(area.bottom()));
    const QModelIndex current = currentIndex();
    const QItemSelectionModel *selections = selectionModel();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QStyle::State state = option.state;
    const bool enabled = (state & QStyle::State_Enabled) != 0;
    const bool alternate = alternatingRowColors();
    const QModelIndex hovered = m_hoverPoint ? indexAt(*m_hoverPoint) : QModelIndex();
    for (qint64 row = first; row <= last; ++row) {
        const QModelIndex index = m_model->index(int(row));
        option.rect = visualRect(index);
        option.state = state;
        if (selections && selections->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (enabled) {
            const bool rowEnabled = (m_model->flags(index) & Qt::ItemIsEnabled) != 0;
            option.state.setFlag(QStyle::State_Enabled, rowEnabled);
            option.palette.setCurrentColorGroup(rowEnabled ? QPalette::Normal : QPalette::Disabled);
        }
        if (focus && current == index)
            option.state |= QStyle::State_HasFocus;
        option.state.setFlag(QStyle::State_MouseOver, index == hovered);
        if (alternate) {
            option.features.setFlag(QStyleOptionViewItem::Alternate, (row & 1) != 0);
            // The delegate paints the rest of the row's background.
            const QStyle::State rowState = option.state;
            option.state &= ~QStyle::State_Selected;
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, this);
            option.state = rowState;
        }
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

// QListView would wait for a layout it no longer has.
void ListBox::resizeEvent(QResizeEvent *event)
{
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    QAbstractItemView::resizeEvent(event);
}

// The scroll bar counts rows. QListView's own handling, told of no
// movement, still cancels its pending scroll to a clicked row and flushes
// the repaints it has queued; then the rows are painted anew, the few that
// fit in the viewport.
void ListBox::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(0, 0);
    if (dx != 0 || dy != 0)
        viewport()->update();
}

// Qt's version asks the display server where the pointer is, at every
// scroll, to find the row now under it: a round trip that takes
// milliseconds on a busy display, and every visit tick may scroll the list.
// A scroll does not move the pointer within the viewport, and the row under
// it is found at paint time from where it last hovered. The model has
// nothing more to fetch.
void ListBox::verticalScrollbarValueChanged(int) { }

void ListBox::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                          const QList<int> &roles)
{
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void ListBox::rowsInserted(const QModelIndex &parent, int start, int end)
{
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    QAbstractItemView::rowsInserted(parent, start, end);
    scheduleDelayedItemsLayout();
}

void ListBox::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    scheduleDelayedItemsLayout();
}

int ListBox::horizontalOffset() const
{
    return 0;
}

int ListBox::verticalOffset() const
{
    return saturatedPixels(qint64(topRow()) * RowHeight);
}

// Up and Down move one row, PageUp and PageDown one viewport less a row,
// Home and End to the first and last row; the list has no second column.
QModelIndex ListBox::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    Q_UNUSED(modifiers);
    const int rows = count();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return m_model->index(0);
    const int row = current.row();
    const int page = std::max(1, wholeRowsShown() - 1);
    int next = row;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        next = row - 1;
        break;
    case MoveDown:
    case MoveNext:
        next = row + 1;
        break;
    case MovePageUp:
        next = std::max(0, row - page);
        break;
    case MovePageDown:
        next = int(std::min<qint64>(rows - 1, qint64(row) + page));
        break;
    case MoveHome:
        next = 0;
        break;
    case MoveEnd:
        next = rows - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    return next >= 0 && next < rows ? m_model->index(next) : current;
}

void ListBox::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel())
        return;
    const QRect area = rect.normalized();
    QItemSelection selection;
    if (area.right() >= 0 && area.left() < viewport()->width()) {
        const qint64 first = std::max<qint64>(0, rowAtY(area.top()));
        const qint64 last = std::min<qint64>(count() - 1, rowAtY(area.bottom()));
        if (first <= last)
            selection.select(m_model->index(int(first)), m_model->index(int(last)));
    }
    selectionModel()->select(selection, command);
}

// Only what lies in the viewport, as QListView gives it.
QRegion ListBox::visualRegionForSelection(const QItemSelection &selection) const
{
    const qint64 firstShown = topRow();
    const qint64 lastShown = firstShown + viewport()->height() / RowHeight;
    QRegion region;
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid() || range.model() != m_model || range.parent().isValid()
            || range.left() > 0)
            continue;
        const int top = int(std::max<qint64>(range.top(), firstShown));
        const int bottom = int(std::min<qint64>(range.bottom(), lastShown));
        if (top <= bottom)
            region += visualRect(m_model->index(top)).united(visualRect(m_model->index(bottom)));
    }
    return region;
}

// One scroll step a row, one page the rows that fit whole, so that the last
// row, scrolled to, shows whole at the bottom; rows span the viewport.
void ListBox::updateGeometries()
{
    horizontalScrollBar()->setRange(0, 0);
    const int rows = count();
    if (geometry().isEmpty() || rows == 0) {
        verticalScrollBar()->setRange(0, 0);
    } else {
        const int height = viewport()->height();
        const int page = qint64(rows) * RowHeight <= height ? rows : height / RowHeight;
        verticalScrollBar()->setSingleStep(1);
        verticalScrollBar()->setPageStep(page);
        verticalScrollBar()->setRange(0, rows - page);
    }
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    QAbstractItemView::updateGeometries();
}

bool ListBox::isIndexHidden(const QModelIndex &index) const
{
    Q_UNUSED(index);
    return false;
}

void ListBox::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    notifyAccessibility(this, selected.indexes().value(0), QAccessible::SelectionAdd);
    notifyAccessibility(this, deselected.indexes().value(0), QAccessible::SelectionRemove);
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    QAbstractItemView::selectionChanged(selected, deselected);
}

void ListBox::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    QAbstractItemView::currentChanged(current, previous);
    if (hasFocus())
        notifyAccessibility(this, current, QAccessible::Focus);
}

int ListBox::topRow() const
{
    return verticalScrollBar()->value();
}

qint64 ListBox::rowAtY(int y) const
{
    // Rounded down, so a point just above the viewport is the row above.
    const qint64 rowsDown = y >= 0 ? y / RowHeight : -((RowHeight - 1 - qint64(y)) / RowHeight);
    return topRow() + rowsDown;
}

int ListBox::wholeRowsShown() const
{
    return std::max(1, viewport()->height() / RowHeight);
}

bool ListBox::isOwnRow(const QModelIndex &index) const
{
    return index.isValid() && index.model() == m_model && !index.parent().isValid()
            && index.column() == 0;
}

void ListBox::noteTypedKey()
{
    const qint64 now = m_clock();
    if (now - m_lastKeyMs > TypeAheadPauseMs)
        m_prefix.clear();
    m_lastKeyMs = now;
}

void ListBox::selectFirstMatch()
{
    const SurfList &list = m_model->list();
    const QString folded = m_prefix.toCaseFolded();
    for (qsizetype i = 0; i < list.count(); ++i) {
        if (beginsWith(list.at(i), m_prefix, folded)) {
            setItemIndex(int(i));
            return;
        }
    }
}

} // namespace toolkit
