/*
 * Drives a shown list box the way a user and its owner do, with calls, clicks, keys and scrolling,
 * and compares what it shows, selects and stores. Qt Test runs init before and cleanup after each
 * test function, once per data row, so the cases share no box. The _data functions supply the rows
 * that the function of the same stem fetches. Tests load entries through fill or replaceAll, act,
 * then check itemIndex against the selection model, the row rectangles or the scroll bar. Row
 * geometry rests on a height of 13 pixels, which rowsShowEntries pins down.
 */
#include "SurfLists.h"
#include "TestFiles.h"
#include "toolkit/app/Error.h"
#include "toolkit/surflist/ListBox.h"
#include "toolkit/surflist/SurfList.h"

#include <QAccessible>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTest>
#include <climits>
#include <memory>
#include <utility>

using toolkit::ListBox;
using toolkit::SurfList;
using Entries = QList<QByteArray>;

namespace {

// Gives distinct entries whose number equals their row, so a wrong row shows up in a comparison; a
// count of 0 gives an empty list.
Entries numbered(int count)
{
    Entries entries;
    for (int i = 0; i < count; ++i)
        entries.append("http://site" + QByteArray::number(i) + ".example/");
    return entries;
}

// Notes the rows it was asked to paint as under the pointer.
class HoverRecorder final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // The view sets this flag on the row it takes to be under the pointer, so the set tells
        // what the view believes, not where the pointer is.
        if (option.state.testFlag(QStyle::State_MouseOver))
            hovered.insert(index.row());
        QStyledItemDelegate::paint(painter, option, index);
    }

    // Mutable because paint is const. Rows pile up over repaints until a test clears the set.
    mutable QSet<int> hovered;
};

} // namespace

class TestListBox final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rowsShowEntries();
    void rowsShowABoundedPartOfLongEntries_data();
    void rowsShowABoundedPartOfLongEntries();
    void setItemIndex_data();
    void setItemIndex();
    void setItemIndexScrollsIntoView();
    void sameItemIndexDoesNothing();
    void hoverFollowsTheRowScrolledUnderAStillPointer();
    void itemOutOfBounds_data();
    void itemOutOfBounds();
    void append();
    void deleteSelected_data();
    void deleteSelected();
    void replaceAll_data();
    void replaceAll();
    void clickSelectsRow();
    void clickFarDownSelectsThatRow();
    void jumpKeysShowTheirRow_data();
    void jumpKeysShowTheirRow();
    void deleteAboveTheShownRowsKeepsTheViewWhole();
    void typeAhead_data();
    void typeAhead();
    void typeAheadPauseOnTheRealClock();

private:
    // Appends one entry at a time, so a box that already has entries keeps them.
    void fill(const Entries &entries);
    void typeKey(QChar key);
    QModelIndex row(int i) const { return m_box->model()->index(i, 0); }

    std::unique_ptr<ListBox> m_box;
    // The time typeAhead feeds to the box. It runs on from one data row to the next, as this
    // object outlives the boxes; the gaps between keys are what the rows set.
    qint64 m_nowMs = 0;
};

void TestListBox::init()
{
    m_box = std::make_unique<ListBox>();
    // At 13 pixels a row this height holds about 15 rows, so the tests with 100 or 1000 entries
    // have to scroll.
    m_box->resize(300, 200);
    m_box->show();
    // Clicks and row rectangles need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_box.get()));
}

void TestListBox::cleanup()
{
    // Takes the box's children with it, such as the delegate the hover test gives it.
    m_box.reset();
}

void TestListBox::fill(const Entries &entries)
{
    for (const QByteArray &entry : entries)
        m_box->append(entry);
}

// Like QTest::keyClicks, which only knows ASCII keys.
void TestListBox::typeKey(QChar key)
{
    // The key code comes from the capital and the text keeps the typed case: U+00E4 is sent as key
    // U+00C4, which is Qt's code for that letter, with the small letter as its text. Capitals come
    // without a Shift modifier.
    if (key == u'\b')
        QTest::keyClick(m_box.get(), Qt::Key_Backspace);
    else
        QTest::sendKeyEvent(QTest::Click, m_box.get(), Qt::Key(key.toUpper().unicode()),
                            QString(key), Qt::NoModifier);
}

void TestListBox::rowsShowEntries()
{
    fill({"caf\xc3\xa9.example", "plain"});

    QCOMPARE(row(0).data().toString(), QStringLiteral("caf\u00e9.example"));
    // Tests below count in rows of 13 pixels; if the height changes, their click positions and
    // page sizes must change too.
    QCOMPARE(m_box->visualRect(row(0)).height(), 13);
    QCOMPARE(m_box->visualRect(row(1)).top(), 13);
}

void TestListBox::rowsShowABoundedPartOfLongEntries_data()
{
    QTest::addColumn<QByteArray>("entry");
    // Whether the row must show a shortened text ending in an ellipsis instead of the whole entry.
    QTest::addColumn<bool>("cut");

    QTest::newRow("address") << QByteArray("http://caf\xc3\xa9.example/") << false;
    // The entry itself ends inside a three-byte character. Uncut, it must still look just as Qt
    // decodes it.
    QTest::newRow("invalid UTF-8") << QByteArray("\xff\xfe x \x80 \xe2\x82") << false;
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbfhttp://a.example/") << false;
    // 420 bytes, which must still show in full.
    QTest::newRow("long address") << "http://a.example/?q=" + QByteArray(400, 'q') << false;
    QTest::newRow("1 MB of ASCII") << QByteArray(1 << 20, 'w') << true;
    QTest::newRow("1 MB behind a byte-order mark")
            << "\xef\xbb\xbf" + QByteArray(1 << 20, 'w') << true;
    QTest::newRow("1 MB of invalid bytes") << QByteArray(1 << 20, '\x80') << true;
    // Whatever the bound, one of these cuts each kind of character at each
    // of its bytes.
    for (int lead = 0; lead < 4; ++lead) {
        // For a cut after N bytes, N - lead takes every remainder modulo 2, 3 and 4 as lead goes
        // from 0 to 3.
        const QByteArray pad(lead, 'a');
        QTest::addRow("two-byte characters after %d", lead)
                << pad + QByteArray("\xc3\xa9").repeated(1 << 19) << true;
        QTest::addRow("three-byte characters after %d", lead)
                << pad + QByteArray("\xe2\x82\xac").repeated(1 << 18) << true;
        QTest::addRow("four-byte characters after %d", lead)
                << pad + QByteArray("\xf0\x9f\x98\x80").repeated(1 << 18) << true;
    }
}

void TestListBox::rowsShowABoundedPartOfLongEntries()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, cut);

    fill({entry});
    // Qt's decoding of the entire entry is the yardstick for the shortened text as well.
    const QString whole = QString::fromLocal8Bit(entry);
    const QString shown = row(0).data().toString();
    if (cut) {
        // Counted in UTF-16 units with the ellipsis included; a four-byte character takes two of
        // them.
        QVERIFY2(shown.size() <= 4096, qPrintable(QString::number(shown.size())));
        QVERIFY(shown.endsWith(QChar(0x2026)));
        // Nothing beyond what the whole entry shows: no half character.
        QVERIFY(whole.startsWith(shown.chopped(1)));
        // An ellipsis alone would pass the checks above.
        QVERIFY(shown.size() > 100);
    } else {
        QCOMPARE(shown, whole);
    }
    // Assistive tools read rows through this interface, so the bound must hold there too, or they
    // would be handed the full megabyte.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(m_box.get());
    QVERIFY(list && list->tableInterface());
    QAccessibleInterface *cell = list->tableInterface()->cellAt(0, 0);
    QVERIFY(cell);
    QCOMPARE(cell->text(QAccessible::Name), shown);
    // The list keeps every byte.
    QVERIFY(m_box->item(0) == entry);
}

void TestListBox::setItemIndex_data()
{
    QTest::addColumn<int>("count");
    // Must be -1 or a valid row, since the test first checks that this selection took.
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("expected");

    QTest::newRow("empty list, 0 leaves -1") << 0 << -1 << 0 << -1;
    QTest::newRow("empty list, 1 leaves -1") << 0 << -1 << 1 << -1;
    QTest::newRow("valid index selects") << 3 << -1 << 2 << 2;
    QTest::newRow("first index selects") << 3 << -1 << 0 << 0;
    QTest::newRow("another index moves") << 3 << 0 << 2 << 2;
    QTest::newRow("same index stays") << 3 << 1 << 1 << 1;
    QTest::newRow("-1 clears") << 3 << 1 << -1 << -1;
    // With 3 entries the valid rows are 0 to 2, so 3 is already outside and clears the selection
    // just as -1 does.
    QTest::newRow("past the end clears") << 3 << 1 << 3 << -1;
    QTest::newRow("below -1 clears") << 3 << 1 << -7 << -1;
}

void TestListBox::setItemIndex()
{
    QFETCH(int, count);
    QFETCH(int, before);
    QFETCH(int, index);
    QFETCH(int, expected);
    fill(numbered(count));
    m_box->setItemIndex(before);
    QCOMPARE(m_box->itemIndex(), before);

    m_box->setItemIndex(index);

    QCOMPARE(m_box->itemIndex(), expected);
    // The index and the highlight are read separately, so that one cannot change without the
    // other.
    const QModelIndexList highlighted = m_box->selectionModel()->selectedIndexes();
    QCOMPARE(highlighted.size(), expected < 0 ? 0 : 1);
    if (expected >= 0)
        QCOMPARE(highlighted.first().row(), expected);
}

void TestListBox::setItemIndexScrollsIntoView()
{
    fill(numbered(1000));

    m_box->setItemIndex(900);

    // Row 900 begins 11700 pixels down the list. Its whole rectangle must lie in the viewport, so
    // a row cut off at the edge fails.
    QVERIFY(m_box->viewport()->rect().contains(m_box->visualRect(row(900))));
}

// No second scroll and no selection signal: the user may have scrolled away
// from the selected row and must stay where they are.
void TestListBox::sameItemIndexDoesNothing()
{
    fill(numbered(1000));
    m_box->setItemIndex(900);
    // Scrolls row 900 out of view while it stays selected.
    m_box->verticalScrollBar()->setValue(0);
    // Made after the first selection, so it counts only what the second call causes.
    QSignalSpy selectionChanges(m_box->selectionModel(), &QItemSelectionModel::selectionChanged);

    m_box->setItemIndex(900);

    QCOMPARE(m_box->verticalScrollBar()->value(), 0);
    QCOMPARE(selectionChanges.count(), 0);
}

void TestListBox::hoverFollowsTheRowScrolledUnderAStillPointer()
{
    fill(numbered(1000));
    // A view does not own its delegate; the parent given here deletes it.
    auto *recorder = new HoverRecorder(m_box.get());
    m_box->setItemDelegate(recorder);
    // The hover is sent to the viewport as the pointer's arrival there,
    // rather than made by moving the display's pointer, which the windows of
    // later suites would find moved.
    QWidget *viewport = m_box->viewport();
    const QPoint point = m_box->visualRect(row(2)).center();
    // The old position (-1, -1) lies outside the viewport, which makes this an arrival.
    QHoverEvent enter(QEvent::HoverEnter, point, viewport->mapToGlobal(point), QPointF(-1, -1));
    QCoreApplication::sendEvent(viewport, &enter);
    // Paints at once, not at the next turn of the event loop, so the recorder is filled before the
    // comparison.
    viewport->repaint();
    QCOMPARE(recorder->hovered, QSet<int>{2});

    m_box->setItemIndex(900);

    const int under = m_box->indexAt(point).row();
    // Shows that the list did scroll under the point, and also rules out -1, the answer where
    // there is no row.
    QVERIFY(under > 2);
    // Without this, row 2 from the first repaint would still be in the set.
    recorder->hovered.clear();
    viewport->repaint();
    QCOMPARE(recorder->hovered, QSet<int>{under});
}

void TestListBox::itemOutOfBounds_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty list") << 0 << 0 << "List index out of bounds (0)";
    // -1 is also what itemIndex gives without a selection, so passing that straight to item ends
    // in this error.
    QTest::newRow("no selection") << 3 << -1 << "List index out of bounds (-1)";
    QTest::newRow("one past the end") << 3 << 3 << "List index out of bounds (3)";
    QTest::newRow("far below") << 3 << INT_MIN << "List index out of bounds (-2147483648)";
}

void TestListBox::itemOutOfBounds()
{
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(QString, expected);
    fill(numbered(count));

    QCOMPARE(errorOf([&] { m_box->item(index); }), expected);
}

// Appending keeps order, duplicates and bytes that are not UTF-8, even an
// entry taken from the list itself, and leaves the selection alone.
void TestListBox::append()
{
    const QByteArray raw("\xff\xfe\x80 not UTF-8 \xc3");
    fill({"http://a.example/", raw});
    m_box->setItemIndex(1);

    m_box->append("http://a.example/");
    const SurfList &items = m_box->items();
    // The entry comes from the very list that is about to grow.
    m_box->append(items.at(1));

    QCOMPARE(entriesOf(*m_box), (Entries{"http://a.example/", raw, "http://a.example/", raw}));
    QCOMPARE(m_box->count(), 4);
    // Rows 1 and 3 now hold equal bytes; the selection must stay on the earlier one.
    QCOMPARE(m_box->itemIndex(), 1);
}

void TestListBox::deleteSelected_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<int>("selected");
    QTest::addColumn<Entries>("expected");

    QTest::newRow("middle entry") << Entries{"a", "b", "c"} << 1 << Entries{"a", "c"};
    QTest::newRow("first entry") << Entries{"a", "b", "c"} << 0 << Entries{"b", "c"};
    QTest::newRow("last entry") << Entries{"a", "b", "c"} << 2 << Entries{"a", "b"};
    // Removal goes by row, not by value, so the equal entry stays.
    QTest::newRow("one of two equal entries") << Entries{"a", "a"} << 1 << Entries{"a"};
    QTest::newRow("last remaining entry") << Entries{"a"} << 0 << Entries{};
    QTest::newRow("no selection") << Entries{"a", "b"} << -1 << Entries{"a", "b"};
    QTest::newRow("empty list") << Entries{} << -1 << Entries{};
}

void TestListBox::deleteSelected()
{
    QFETCH(Entries, entries);
    QFETCH(int, selected);
    QFETCH(Entries, expected);
    fill(entries);
    m_box->setItemIndex(selected);

    m_box->deleteSelected();

    QCOMPARE(entriesOf(*m_box), expected);
    // The selection does not pass to a neighbour, even when entries remain.
    QCOMPARE(m_box->itemIndex(), -1);
    QVERIFY(m_box->selectionModel()->selectedIndexes().isEmpty());
}

void TestListBox::replaceAll_data()
{
    QTest::addColumn<Entries>("replacement");

    // An empty entry counts as an entry, and the last one is not valid UTF-8.
    QTest::newRow("other entries") << Entries{"x", "", "\xe9\xff"};
    QTest::newRow("empty list") << Entries{};
    QTest::newRow("many entries") << numbered(5000);
}

void TestListBox::replaceAll()
{
    QFETCH(Entries, replacement);
    fill({"a", "b", "c"});
    m_box->setItemIndex(1);
    // The spies start after the box is filled, so the appends above are not counted.
    QSignalSpy resets(m_box->model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(m_box->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(m_box->model(), &QAbstractItemModel::rowsRemoved);

    m_box->replaceAll(listOf(replacement));

    QCOMPARE(entriesOf(*m_box), replacement);
    // However many entries come in, the model announces a single reset and no row-by-row changes.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(inserts.count() + removals.count(), 0);
    QCOMPARE(m_box->itemIndex(), -1);
}

void TestListBox::clickSelectsRow()
{
    fill(numbered(5));

    // Row rectangles are in viewport coordinates, so the click goes to the viewport and not to the
    // box.
    QTest::mouseClick(m_box->viewport(), Qt::LeftButton, {}, m_box->visualRect(row(3)).center());
    QCOMPARE(m_box->itemIndex(), 3);
    QTest::mouseClick(m_box->viewport(), Qt::LeftButton, {}, m_box->visualRect(row(0)).center());
    QCOMPARE(m_box->itemIndex(), 0);
}

void TestListBox::clickFarDownSelectsThatRow()
{
    m_box->replaceAll(listOf(numbered(1000)));
    // The scroll range may be brought up to date only after the call returns, and a value set too
    // early would be clamped to the old range.
    QTRY_VERIFY(m_box->verticalScrollBar()->maximum() >= 700);
    m_box->verticalScrollBar()->setValue(700);

    // The scroll bar counts rows, so row 700 is at the top. y = 45 lies in the fourth row shown,
    // from 39 to 51, which is row 703.
    QTest::mouseClick(m_box->viewport(), Qt::LeftButton, {}, QPoint(10, 3 * 13 + 6));
    QCOMPARE(m_box->itemIndex(), 703);
    QCOMPARE(m_box->visualRect(row(703)).top(), 3 * 13);
}

void TestListBox::jumpKeysShowTheirRow_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<Qt::Key>("key");
    // In whole rows the viewport holds: End and Home go to the last and
    // first row, a page goes one viewport less a row.
    QTest::addColumn<int>("to");
    // Pages to add to "to", as the page size depends on the viewport: expected = to + pages *
    // page.
    QTest::addColumn<int>("pages");

    QTest::newRow("End") << 2 << Qt::Key_End << 999 << 0;
    QTest::newRow("Home") << 990 << Qt::Key_Home << 0 << 0;
    QTest::newRow("PageDown") << 500 << Qt::Key_PageDown << 500 << 1;
    QTest::newRow("PageUp") << 500 << Qt::Key_PageUp << 500 << -1;
    // A full page would pass the last row, so the move stops there.
    QTest::newRow("PageDown near the end") << 995 << Qt::Key_PageDown << 999 << 0;
    QTest::newRow("PageUp near the start") << 3 << Qt::Key_PageUp << 0 << 0;
    QTest::newRow("Down at the end") << 999 << Qt::Key_Down << 999 << 0;
    // Type-ahead takes only printable keys; the arrows stay the view's.
    QTest::newRow("Down") << 1 << Qt::Key_Down << 2 << 0;
    QTest::newRow("Up") << 500 << Qt::Key_Up << 499 << 0;
}

void TestListBox::jumpKeysShowTheirRow()
{
    QFETCH(int, from);
    QFETCH(Qt::Key, key);
    QFETCH(int, to);
    QFETCH(int, pages);
    m_box->replaceAll(listOf(numbered(1000)));
    m_box->setItemIndex(from);
    // The division drops a partly shown row. A viewport 200 pixels high gives 200 / 13 - 1 = 14,
    // so PageDown from 500 should reach 514.
    const int page = m_box->viewport()->height() / 13 - 1;

    QTest::keyClick(m_box.get(), key);
    const int expected = to + pages * page;
    QCOMPARE(m_box->itemIndex(), expected);
    QVERIFY(m_box->viewport()->rect().contains(m_box->visualRect(row(expected))));
    // The place where a row is drawn and the row found at that place must agree, or clicks would
    // select another row.
    QCOMPARE(m_box->indexAt(m_box->visualRect(row(expected)).center()).row(), expected);
}

// Scrolled to the end, the rows below a deleted one move up: the last row
// must still show whole at the bottom, where a click selects it.
void TestListBox::deleteAboveTheShownRowsKeepsTheViewWhole()
{
    m_box->replaceAll(listOf(numbered(100)));
    m_box->setItemIndex(0);
    QScrollBar *bar = m_box->verticalScrollBar();
    bar->setValue(bar->maximum());
    const int maximum = bar->maximum();

    m_box->deleteSelected();
    // One row fewer lowers the maximum by one; the wait allows for a late update of the range.
    QTRY_COMPARE(bar->maximum(), maximum - 1);
    QCOMPARE(bar->value(), bar->maximum());
    // 99 entries remain, so the last row is 98.
    const QRect last = m_box->visualRect(row(98));
    QVERIFY(m_box->viewport()->rect().contains(last));
    // Less than a row's height may stay blank below. With 200 pixels, a last row ending at 194
    // passes (207 > 200), while one ending at 181 fails (194).
    QVERIFY(last.bottom() + 13 > m_box->viewport()->height());
    QTest::mouseClick(m_box->viewport(), Qt::LeftButton, {}, last.center());
    QCOMPARE(m_box->itemIndex(), 98);
}

void TestListBox::typeAhead_data()
{
    QTest::addColumn<QString>("keys"); // '\b' is Backspace
    QTest::addColumn<int>("gapMs"); // between two keys
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("expected");

    // 0 beta.org, 1 (not UTF-8), 2 Alpha.org, 3 apricot.org, 4 alpine.org,
    // 5 ALPS.org, 6 example.org, 7 myself.org, 8 my site, 9 Ärger.de,
    // 10 alpha.org/wiki, 11 café.fr
    QTest::newRow("first match") << "a" << 10 << -1 << 2;
    QTest::newRow("case ignored") << "ALPH" << 10 << -1 << 2;
    // "a", "al" and "alp" all find row 2; the "i" moves on to row 4.
    QTest::newRow("prefix narrows") << "alpi" << 10 << -1 << 4;
    // A search starting after row 4 would find row 5 instead.
    QTest::newRow("from the top, not after the current row") << "a" << 10 << 4 << 2;
    QTest::newRow("entry shorter than the prefix") << "alpha.org/" << 10 << -1 << 10;
    // The prefix is "alp" again, so the selection goes back up from row 4 to row 2.
    QTest::newRow("Backspace removes the last character") << "alpi\b" << 10 << -1 << 2;
    // Every entry begins with the empty prefix, so the first one is selected.
    QTest::newRow("Backspace to the empty prefix") << "alpi\b\b\b\b" << 10 << -1 << 0;
    QTest::newRow("no match leaves the selection") << "q" << 10 << 3 << 3;
    QTest::newRow("no match after a match") << "alpq" << 10 << -1 << 2;
    // "my" finds row 7, and the space moves the selection to row 8.
    QTest::newRow("space belongs to the prefix") << "my s" << 10 << -1 << 8;
    QTest::newRow("non-ASCII case ignored") << "\u00e4r" << 10 << -1 << 9;
    QTest::newRow("non-ASCII after ASCII") << "CAF\u00c9" << 10 << -1 << 11;
    QTest::newRow("499 ms keeps the prefix") << "be" << 499 << -1 << 0;
    // The limit itself counts as a pause: "b" selects row 0, then "e" alone finds row 6.
    QTest::newRow("500 ms starts a new prefix") << "be" << 500 << -1 << 6;
    // "a" selects row 2, "l" starts anew and finds nothing, and Backspace then meets an expired
    // prefix, so row 2 stays.
    QTest::newRow("after a pause Backspace has nothing to remove") << "al\b" << 500 << 3 << 2;
}

void TestListBox::typeAhead()
{
    QFETCH(QString, keys);
    QFETCH(int, gapMs);
    QFETCH(int, before);
    QFETCH(int, expected);
    fill({"beta.org", "\xff\xfe.org", "Alpha.org", "apricot.org", "alpine.org", "ALPS.org",
          "example.org", "myself.org", "my site", "\xc3\x84rger.de", "alpha.org/wiki",
          "caf\xc3\xa9.fr"});
    m_box->setItemIndex(before);
    // The lambda holds this object, which outlives the box. With the clock in the test's hands no
    // row has to wait.
    m_box->setTypeAheadClock([this] { return m_nowMs; });
    m_box->setFocus();

    for (const QChar key : std::as_const(keys)) {
        // Moved on before the key is sent, so two keys in a row are exactly gapMs apart.
        m_nowMs += gapMs;
        typeKey(key);
    }

    QCOMPARE(m_box->itemIndex(), expected);
}

// The steady clock the box keeps by itself counts in milliseconds.
void TestListBox::typeAheadPauseOnTheRealClock()
{
    fill({"beta.org", "example.org"});

    QTest::keyClicks(m_box.get(), QStringLiteral("be"));
    QCOMPARE(m_box->itemIndex(), 0);
    // Just over the 500 ms limit that typeAhead checks with its own clock.
    QTest::qWait(510);
    QTest::keyClicks(m_box.get(), QStringLiteral("e"));
    // Had the pause not counted, the prefix would be "bee", which matches nothing, and row 0 would
    // stay selected.
    QCOMPARE(m_box->itemIndex(), 1);
}

QTEST_MAIN(TestListBox)
#include "tst_listbox.moc"
