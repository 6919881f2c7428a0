#pragma once

#include <QByteArrayView>
#include <QListView>
#include <functional>

namespace toolkit {

class SurfList;
class SurfListModel;

// The surf list box. The list it shows is the surf list itself: one row per
// entry in list order, its text the entry's bytes in the system code page,
// converted only for rows on screen. At most one entry is selected; its
// index is the item index, -1 for none.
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

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void noteTypedKey();
    void selectFirstMatch();

    SurfListModel *m_model = nullptr;
    std::function<qint64()> m_clock;
    QString m_prefix;
    qint64 m_lastKeyMs = 0;
};

} // namespace toolkit
