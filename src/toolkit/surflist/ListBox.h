#pragma once

#include <QByteArrayView>
#include <QListView>
#include <functional>
#include <optional>

namespace toolkit {

class SurfList;
class SurfListModel;

// The surf list box. The list it shows is the surf list itself: one row per
// entry in list order, its text the entry's bytes in the system code page,
// converted only for rows on screen. At most one entry is selected; its
// index is the item index, -1 for none.
//
// Rows are all one height, one column wide, never hidden or wrapped, so
// where a row stands is arithmetic. The view computes it instead of letting
// QListView lay out every row again after each insertion or removal, which
// at a million entries costs several frames per edit. Every QListView
// virtual that would read its own layout is replaced here, so that layout is
// never built; the view still scrolls one row at a time.
class ListBox final : public QListView
{
    Q_OBJECT
public:
    explicit ListBox(QWidget *parent = nullptr);

    int count() const;

    int itemIndex() const;
    // The index it already has changes nothing; a valid index is selected
    // and scrolled into view; any other clears the selection.
    void setItemIndex(int index);

    // Raises "List index out of bounds (%d)" for an index outside the list.
    QByteArray item(int index) const;
    // Raises "Unable to insert a line" when the list has no room for a row.
    void append(QByteArrayView entry);
    // Removes the selected entry, if any; afterwards none is selected.
    void deleteSelected();
    // One display update for the whole list; afterwards none is selected.
    // Raises "Unable to insert a line" for more entries than int counts.
    void replaceAll(SurfList &&list);
    const SurfList &items() const;

    // Milliseconds from any fixed origin, by which type-ahead measures the
    // pause between keys. A steady clock unless set.
    void setTypeAheadClock(std::function<qint64()> clock);

    // Typed text extends the type-ahead prefix (Qt's own search would look
    // from the row after the current one and forget after 400 ms).
    void keyboardSearch(const QString &search) override;

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void doItemsLayout() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void verticalScrollbarValueChanged(int value) override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void selectionChanged(const QItemSelection &selected,
                          const QItemSelection &deselected) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void noteTypedKey();
    void selectFirstMatch();

    // The row shown at the top of the viewport.
    int topRow() const;
    // The row, in or out of the list, at a viewport y.
    qint64 rowAtY(int y) const;
    // Rows that fit whole in the viewport, at least one.
    int wholeRowsShown() const;
    bool isOwnRow(const QModelIndex &index) const;

    SurfListModel *m_model = nullptr;
    std::function<qint64()> m_clock;
    QString m_prefix;
    qint64 m_lastKeyMs = 0;
    // Where in the viewport the pointer last hovered, while it is inside:
    // the row painted as under the pointer is the row at that point.
    std::optional<QPoint> m_hoverPoint;
};

} // namespace toolkit
