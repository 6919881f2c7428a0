// Loading and saving a surf list of a given number of entries with the
// program's Load and Save and their dialogs, against a plain read and a
// plain safe write of the same file in the same process; then, on a list of
// that size, each edit and move a user makes through the real widgets, each
// of which must fit in one frame. One process per size, so that the peaks of
// different sizes cannot mix.

#include "BenchSupport.h"
#include "ModalCatcher.h"
#include "WaitInLoop.h"
#include "toolkit/surflist/ListBox.h"
#include "toolkit/surflist/SurfList.h"

#include <QFile>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

constexpr int Repeats = 5;
// Where the targets apply; smaller lists are shown for the trend.
constexpr int TargetEntries = 1000000;
constexpr double TimeTarget = 10;
constexpr double MemoryTarget = 2;
// One frame at 60 Hz, for every edit and move.
constexpr double FrameTargetMs = 16;
// A minified script or a data export loaded by mistake.
constexpr qsizetype LongEntryBytes = 20 << 20;

double msSince(qint64 startNs)
{
    return (monotonicNs() - startNs) / 1e6;
}

// Entries of 48 characters, 50 bytes a line with CR LF. Written in small
// blocks, so no buffer of the file's size exists before the peaks are taken.
qint64 writeList(const QString &fileName, int entries)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        abandonRun(QStringLiteral("cannot write %1").arg(fileName));
    QByteArray block;
    char line[64];
    for (int i = 0; i < entries; ++i) {
        const int length
                = std::snprintf(line, sizeof line, "http://site%07d.example.com/page/%07d.html\r\n",
                                int((i * 7919LL) % 10000000), i);
        block.append(line, length);
        if (block.size() >= qsizetype{64} * 1024 || i + 1 == entries) {
            file.write(block);
            block.clear();
        }
    }
    return file.size();
}

// Load with its button and its dialog, timed from the Enter key that
// confirms the file name until the new list is on screen.
double load(const Program &program, const QString &fileName)
{
    qint64 start = 0;
    program.load(fileName, [&start] { start = monotonicNs(); });
    bench::waitForPaint(program.listBox()->viewport());
    return msSince(start);
}

// Save with its button and its dialog, timed from the Enter key that
// confirms the file name until the file is written.
double save(const Program &program, const QString &fileName)
{
    qint64 start = 0;
    program.save(fileName, [&start] { start = monotonicNs(); });
    return msSince(start);
}

double plainRead(const QString &fileName, QByteArray *content)
{
    const qint64 start = monotonicNs();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        abandonRun(QStringLiteral("cannot read %1").arg(fileName));
    *content = file.readAll();
    return msSince(start);
}

// What any safe save does, as Save's QSaveFile does it: write a new file
// beside the target, flush it, sync it to the disk (fdatasync, as QSaveFile
// does on Linux), and rename it over the target. So the ratio is the
// program's own cost, not the disk's.
double plainWrite(const QString &fileName, const QByteArray &content)
{
    const qint64 start = monotonicNs();
    const QString newFile = fileName + QStringLiteral(".new");
    QFile file(newFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush()
        || ::fdatasync(file.handle()) != 0)
        abandonRun(QStringLiteral("cannot write %1").arg(newFile));
    file.close();
    if (std::rename(QFile::encodeName(newFile).constData(), QFile::encodeName(fileName).constData())
        != 0)
        abandonRun(QStringLiteral("cannot rename %1").arg(newFile));
    return msSince(start);
}

void clearList(const Program &program, const QString &emptyFile)
{
    bench::loadList(program, emptyFile, {});
    bench::waitForPaint(program.listBox()->viewport());
}

// QAbstractItemView::executeDelayedItemsLayout() is protected; a subclass
// may name it.
struct LayoutAccess : QAbstractItemView
{
    using QAbstractItemView::executeDelayedItemsLayout;
};

// What the list box does to show where it stands: the layout of its rows it
// has pending, if any, then a paint of its rows. The paint runs the view's
// own painting code into an image instead of the window: the virtual
// display composes a window that holds a web view in software, at a cost a
// frame that is the same for any list, even one of ten entries, and is the
// display's, not the list box's.
void showList(toolkit::ListBox *box)
{
    (box->*&LayoutAccess::executeDelayedItemsLayout)();
    QImage rows(box->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    box->viewport()->render(&rows);
}

// Milliseconds from startNs until the list box shows the step's outcome;
// then, untimed, the window catches up on screen.
double shownSince(toolkit::ListBox *box, qint64 startNs)
{
    showList(box);
    const double ms = msSince(startNs);
    runEventsFor(50);
    return ms;
}

// A step through the real widgets, until the list box shows its outcome.
double untilShown(toolkit::ListBox *box, const std::function<void()> &step)
{
    const qint64 start = monotonicNs();
    step();
    return shownSince(box, start);
}

// A file of the list's length with one entry of LongEntryBytes in front,
// where the first row shows it: the list's last line makes way for it.
void writeWithLongEntry(const QString &fileName, const QString &listFile)
{
    QFile list(listFile);
    QFile longer(fileName);
    if (!list.open(QIODevice::ReadOnly) || !longer.open(QIODevice::WriteOnly))
        abandonRun(QStringLiteral("cannot write %1").arg(fileName));
    QByteArray longEntry("http://example.com/?q=");
    longEntry.append(LongEntryBytes - longEntry.size(), 'w');
    longer.write(longEntry.append("\r\n"));
    QByteArray lines = list.readAll();
    lines.chop(lines.size() - 1 - lines.lastIndexOf('\n', lines.size() - 2));
    if (longer.write(lines) != lines.size() || !longer.flush())
        abandonRun(QStringLiteral("cannot write %1").arg(fileName));
}

void expect(bool holds, const char *what)
{
    if (!holds)
        abandonRun(QStringLiteral("the step did not do what it measures: %1")
                           .arg(QLatin1String(what)));
}

// The edits and moves of a user at this size, each as the median of
// Repeats runs, in milliseconds until shown.
struct Frames
{
    double ordinaryPaint = 0;
    double longEntryPaint = 0;
    double typeAheadNoMatch = 0;
    double addAtEnd = 0;
    double deleteFirst = 0;
    double endThenHome = 0;
    double clickRow = 0;
};

Frames measureFrames(const Program &program, const QString &listFile, const QString &longFile)
{
    toolkit::ListBox *box = program.listBox();
    const auto repeat = [](const std::function<double()> &run) {
        QList<double> ms;
        for (int i = 0; i < Repeats; ++i)
            ms << run();
        return bench::median(ms);
    };
    const auto paint = [box] { return untilShown(box, [] { /* no input: a paint alone */ }); };
    Frames frames;

    program.load(listFile);
    showList(box);
    const qsizetype entries = box->count();
    frames.ordinaryPaint = repeat(paint);

    program.load(longFile);
    showList(box);
    expect(box->count() == entries && box->items().at(0).size() == LongEntryBytes,
           "a long entry in the first row");
    frames.longEntryPaint = repeat(paint);

    program.load(listFile);
    bench::waitForPaint(box->viewport());
    expect(box->count() == entries && box->items().at(0).size() != LongEntryBytes,
           "the ordinary list in place of the long entry's");
    // Keys go where a user's would: to the list box with the focus, in the
    // active main window, which a closed prompt may have left inactive.
    const auto focusList = [box] {
        box->window()->activateWindow();
        if (!QTest::qWaitForWindowActive(box->window()))
            abandonRun(QStringLiteral("the main window did not become active"));
        box->setFocus();
    };
    focusList();

    // No entry begins with a q, so every key searches the whole list.
    frames.typeAheadNoMatch = repeat([&] {
        const double ms = untilShown(box, [&] { QTest::keyClick(box, Qt::Key_Q); });
        expect(box->itemIndex() == -1, "type-ahead matched nothing");
        return ms;
    });

    // Timed from the prompt's OK (the Enter key) until the list shows the
    // new entry, not while the prompt comes up.
    const QByteArray added = "http://added.example/";
    frames.addAtEnd = repeat([&] {
        const qsizetype before = box->count();
        qint64 start = 0;
        {
            ModalCatcher catcher([&](QWidget *modal) {
                auto *edit = modal->findChild<QLineEdit *>();
                if (!qobject_cast<QInputDialog *>(modal) || !edit)
                    abandonRun(QStringLiteral("Add showed no input prompt"));
                edit->setText(QString::fromLatin1(added));
                start = monotonicNs();
                QTest::keyClick(edit, Qt::Key_Return);
            });
            program.click("Button2");
        }
        const double ms = shownSince(box, start);
        expect(box->count() == before + 1 && box->items().at(before) == added,
               "Add appended the entry");
        return ms;
    });

    frames.deleteFirst = repeat([&] {
        const qsizetype before = box->count();
        const QByteArray second = box->items().at(1).toByteArray();
        program.clickRow(0);
        runEventsFor(50);
        const double ms = untilShown(box, [&] { program.click("Button3"); });
        expect(box->count() == before - 1 && box->items().at(0) == second,
               "Delete removed the first entry");
        return ms;
    });

    focusList();
    frames.endThenHome = repeat([&] {
        double ms = untilShown(box, [&] { QTest::keyClick(box, Qt::Key_End); });
        expect(box->itemIndex() == box->count() - 1, "End selected the last entry");
        ms += untilShown(box, [&] { QTest::keyClick(box, Qt::Key_Home); });
        expect(box->itemIndex() == 0, "Home selected the first entry");
        return ms;
    });

    // A different row each time, so every click changes the selection.
    int row = 2;
    frames.clickRow = repeat([&] {
        row = row == 2 ? 4 : 2;
        const double ms = untilShown(box, [&] { program.clickRow(row); });
        expect(box->itemIndex() == row, "the click selected its row");
        return ms;
    });
    return frames;
}

} // namespace

int measure()
{
    const int entries = QCoreApplication::arguments().value(1).toInt();
    if (entries <= 0)
        abandonRun(QStringLiteral("usage: bench_surflist ENTRIES"));

    QTemporaryDir folder;
    const QString listFile = folder.filePath(QStringLiteral("list.cyc"));
    const QString savedFile = folder.filePath(QStringLiteral("saved.cyc"));
    const QString plainFile = folder.filePath(QStringLiteral("plain.cyc"));
    const QString longFile = folder.filePath(QStringLiteral("long.cyc"));
    const QString emptyFile = folder.filePath(QStringLiteral("empty.cyc"));

    Program program;
    const qint64 fileBytes = writeList(listFile, entries);
    // Each dialog once before the peaks, so that what its first showing
    // sets up for good is part of the idle program.
    program.load(QString());
    program.save(QString());
    runEventsFor(1000);

    // The peaks first, while nothing of the list's size has been allocated.
    const qint64 idleKb = bench::statusKb("VmRSS");
    bench::resetPeak();
    load(program, listFile);
    const qint64 loadPeakKb = bench::statusKb("VmHWM") - idleKb;
    if (program.listBox()->count() != entries)
        abandonRun(QStringLiteral("the list box holds %1 entries, not %2")
                           .arg(program.listBox()->count())
                           .arg(entries));
    const qint64 beforeSaveKb = bench::statusKb("VmRSS");
    bench::resetPeak();
    save(program, savedFile);
    const qint64 savePeakKb = bench::statusKb("VmHWM") - beforeSaveKb;

    // Each step beside its reference in turn, so noise falls on both alike.
    QList<double> loadMs, readMs, saveMs, writeMs;
    QByteArray content;
    for (int i = 0; i < Repeats; ++i) {
        clearList(program, emptyFile);
        loadMs << load(program, listFile);
        readMs << plainRead(listFile, &content);
        saveMs << save(program, savedFile);
        writeMs << plainWrite(plainFile, content);
    }
    QFile saved(savedFile);
    if (!saved.open(QIODevice::ReadOnly) || saved.readAll() != content)
        abandonRun(QStringLiteral("the saved list differs from the loaded file"));
    content.clear();
    writeWithLongEntry(longFile, listFile);
    const Frames frames = measureFrames(program, listFile, longFile);

    const QString name
            = QStringLiteral("surf list %1").arg(QLocale(QLocale::English).toString(entries));
    const double load = bench::median(loadMs);
    const double read = bench::median(readMs);
    const double save = bench::median(saveMs);
    const double write = bench::median(writeMs);
    const double fileKb = fileBytes / 1024.0;
    const QString file = bench::formatMb(fileKb) + QStringLiteral(" file");
    const struct
    {
        const char *what;
        QString figure;
        QString reference;
        double ratio;
        double target;
    } rows[] = {
            {": load, until shown", bench::formatMs(load),
             bench::formatMs(read) + QStringLiteral(" plain read"), load / read, TimeTarget},
            {": save", bench::formatMs(save),
             bench::formatMs(write) + QStringLiteral(" plain safe write"), save / write,
             TimeTarget},
            {": load peak memory", bench::formatMb(loadPeakKb), file, loadPeakKb / fileKb,
             MemoryTarget},
            {": save peak memory", bench::formatMb(savePeakKb), file, savePeakKb / fileKb,
             MemoryTarget},
    };
    for (const auto &row : rows) {
        const QString benchmark = name + QLatin1String(row.what);
        const bench::Printed ratio = bench::Printed::ratio(row.ratio);
        if (entries == TargetEntries)
            bench::printRow(benchmark, row.figure, row.reference, ratio,
                            bench::atMost(ratio, row.target));
        else
            bench::printRow(benchmark, row.figure, row.reference, ratio);
    }
    const auto frameRow = [&](const QString &what, double ms, const QString &reference,
                              double ratio) {
        const QString benchmark = name + what;
        const bench::Printed figure = bench::Printed::ms(ms);
        if (entries == TargetEntries)
            bench::printRow(benchmark, figure.text(), reference, bench::Printed::ratio(ratio),
                            bench::atMost(figure, FrameTargetMs));
        else
            bench::printRow(benchmark, figure.text(), reference, bench::Printed::ratio(ratio));
    };
    const double none = std::nan("");
    frameRow(QStringLiteral(": paint showing a %1 MB entry").arg(LongEntryBytes >> 20),
             frames.longEntryPaint,
             bench::formatMs(frames.ordinaryPaint) + QStringLiteral(" paint of ordinary rows"),
             frames.longEntryPaint / frames.ordinaryPaint);
    frameRow(QStringLiteral(": type-ahead, no match"), frames.typeAheadNoMatch, QStringLiteral("-"),
             none);
    frameRow(QStringLiteral(": Add at the end"), frames.addAtEnd, QStringLiteral("-"), none);
    frameRow(QStringLiteral(": Delete the first entry"), frames.deleteFirst, QStringLiteral("-"),
             none);
    frameRow(QStringLiteral(": End, then Home"), frames.endThenHome, QStringLiteral("-"), none);
    frameRow(QStringLiteral(": click selects a row"), frames.clickRow, QStringLiteral("-"), none);
    bench::printNote(name
                     + QStringLiteral(": idle program %1 resident; %2 runs each, medians")
                               .arg(bench::formatMb(idleKb))
                               .arg(Repeats));
    bench::printNote(name
                     + QStringLiteral(": edits and moves timed from their input until the list "
                                      "box has laid out and painted its rows, painted into an "
                                      "image: the virtual display's compositing of the whole "
                                      "window is not the list box's cost"));
    return 0;
}

int main(int argc, char *argv[])
{
    return runWithProgram(argc, argv, measure);
}
