// Loading and saving a surf list of a given number of entries through the
// program's list box, against a plain read and write of the same file in the
// same process. One process per size, so that the peaks of different sizes
// cannot mix.

#include "BenchSupport.h"
#include "toolkit/ListBox.h"
#include "toolkit/SurfList.h"
#include "toolkit/TextListFile.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int Repeats = 5;
// Where the targets apply; smaller lists are shown for the trend.
constexpr int TargetEntries = 1000000;
constexpr double TimeTarget = 10;
constexpr double MemoryTarget = 2;

double msSince(qint64 startNs)
{
    return (bench::nowNs() - startNs) / 1e6;
}

// Entries of 48 characters, 50 bytes a line with CR LF. Written in small
// blocks, so no buffer of the file's size exists before the peaks are taken.
qint64 writeList(const QString &fileName, int entries)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        bench::fail(QStringLiteral("cannot write %1").arg(fileName));
    QByteArray block;
    char line[64];
    for (int i = 0; i < entries; ++i) {
        const int length
                = std::snprintf(line, sizeof line, "http://site%07d.example.com/page/%07d.html\r\n",
                                int((i * 7919LL) % 10000000), i);
        block.append(line, length);
        if (block.size() >= 64 * 1024 || i + 1 == entries) {
            file.write(block);
            block.clear();
        }
    }
    return file.size();
}

// What Load does once its dialog is answered, up to the new list on screen.
double load(const bench::Program &program, const QString &fileName)
{
    const qint64 start = bench::nowNs();
    program.listBox()->replaceAll(toolkit::readTextListFile(fileName));
    bench::waitForPaint(program.listBox()->viewport());
    return msSince(start);
}

// What Save does once its dialog is answered.
double save(const bench::Program &program, const QString &fileName)
{
    const qint64 start = bench::nowNs();
    toolkit::writeTextListFile(fileName, program.listBox()->items());
    return msSince(start);
}

double plainRead(const QString &fileName, QByteArray *content)
{
    const qint64 start = bench::nowNs();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        bench::fail(QStringLiteral("cannot read %1").arg(fileName));
    *content = file.readAll();
    return msSince(start);
}

double plainWrite(const QString &fileName, const QByteArray &content)
{
    const qint64 start = bench::nowNs();
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        bench::fail(QStringLiteral("cannot write %1").arg(fileName));
    file.close();
    return msSince(start);
}

void clearList(const bench::Program &program)
{
    program.listBox()->replaceAll(toolkit::SurfList());
    bench::waitForPaint(program.listBox()->viewport());
}

} // namespace

int measure()
{
    const int entries = QCoreApplication::arguments().value(1).toInt();
    if (entries <= 0)
        bench::fail(QStringLiteral("usage: bench_surflist ENTRIES"));

    QTemporaryDir folder;
    const QString listFile = folder.filePath(QStringLiteral("list.cyc"));
    const QString savedFile = folder.filePath(QStringLiteral("saved.cyc"));
    const QString plainFile = folder.filePath(QStringLiteral("plain.cyc"));

    bench::Program program;
    const qint64 fileBytes = writeList(listFile, entries);
    bench::settle(1000);

    // The peaks first, while nothing of the list's size has been allocated.
    const qint64 idleKb = bench::statusKb("VmRSS");
    bench::resetPeak();
    load(program, listFile);
    const qint64 loadPeakKb = bench::statusKb("VmHWM") - idleKb;
    if (program.listBox()->count() != entries)
        bench::fail(QStringLiteral("the list box holds %1 entries, not %2")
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
        clearList(program);
        loadMs << load(program, listFile);
        readMs << plainRead(listFile, &content);
        saveMs << save(program, savedFile);
        writeMs << plainWrite(plainFile, content);
    }
    QFile saved(savedFile);
    if (!saved.open(QIODevice::ReadOnly) || saved.readAll() != content)
        bench::fail(QStringLiteral("the saved list differs from the loaded file"));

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
             bench::formatMs(write) + QStringLiteral(" plain write"), save / write, TimeTarget},
            {": load peak memory", bench::formatMb(loadPeakKb), file, loadPeakKb / fileKb,
             MemoryTarget},
            {": save peak memory", bench::formatMb(savePeakKb), file, savePeakKb / fileKb,
             MemoryTarget},
    };
    for (const auto &row : rows) {
        const QString benchmark = name + QLatin1String(row.what);
        if (entries == TargetEntries)
            bench::printRow(benchmark, row.figure, row.reference, row.ratio,
                            QStringLiteral("<= %1x").arg(row.target), row.ratio <= row.target);
        else
            bench::printInfoRow(benchmark, row.figure, row.reference, row.ratio);
    }
    bench::printNote(name
                     + QStringLiteral(": idle program %1 resident; %2 runs each, medians")
                               .arg(bench::formatMb(idleKb))
                               .arg(Repeats));
    return 0;
}

int main(int argc, char *argv[])
{
    return runWithProgram(argc, argv, measure);
}
