#include "ListBox.h"

#include "Error.h"
#include "SurfList.h"

#include <QAbstractListModel>
#include <QKeyEvent>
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
