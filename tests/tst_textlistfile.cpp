/*
 * Runs the text list parser, reader and writer against real files in a temporary folder and
 * compares the entries, the bytes on disk and the error texts. The parsing rules stand in one
 * table that serves both the block-wise parser and the file reader, so the two must agree.
 * Failures are provoked for real, with folders, FIFOs, devices and lowered process limits, and the
 * write tests also look at what is left in the folder. The tests share only that folder and the
 * current directory, set up before each data row and undone after it.
 */
#include "SurfLists.h"
#include "TestFiles.h"
#include "toolkit/app/Error.h"
#include "toolkit/surflist/SurfList.h"
#include "toolkit/surflist/TextListFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

using toolkit::SurfList;
using Entries = QList<QByteArray>;

namespace {

// Byte strings with embedded zeros from literals.
template <std::size_t N>
QByteArray bytes(const char (&text)[N])
{
    // The explicit length keeps zeros inside the text, and N - 1 leaves out the terminator the
    // literal adds: "a\0b" has N = 4 and gives 3 bytes.
    return QByteArray(text, N - 1);
}

Entries entriesOf(const SurfList &list)
{
    Entries entries;
    for (qsizetype i = 0; i < list.count(); ++i)
        entries.append(list.at(i).toByteArray());
    return entries;
}

// The name the error texts must show for a name relative to the current
// folder (the test's own) or an absolute one.
QString fullName(const QString &name)
{
    // Reads the current folder at the time of the call, so it must run before cleanup() leaves the
    // test folder. "list.cyc" gets the folder in front, "/dev/zero" stays as it is.
    return QDir::isAbsolutePath(name) ? name : QDir::currentPath() + '/' + name;
}

bool isFifo(const QString &fileName)
{
    // lstat does not follow links, so a link to a FIFO gives false, as does a name that does not
    // exist.
    struct stat status = {};
    return ::lstat(QFile::encodeName(fileName).constData(), &status) == 0
            && S_ISFIFO(status.st_mode);
}

Entries manyEntries(int count, int length)
{
    Entries entries;
    // The number in front makes each entry different, so a lost or swapped one shows up in a
    // comparison. Entry 12 at length 5 is "12xxx"; a number longer than `length` would not be cut.
    for (int i = 0; i < count; ++i)
        entries.append(QByteArray::number(i).leftJustified(length, 'x'));
    return entries;
}

// Memory as a small machine has it: allocations past `bytes` more than
// the process holds now fail, whatever the system would overcommit; the
// limit is lifted again whatever the test does.
class MemoryLimit final
{
public:
    explicit MemoryLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_AS, &m_old);
        // Starts from the old limits so that the hard limit stays untouched; lowering that could
        // not be undone without privileges, and the destructor could then not restore the old
        // state.
        rlimit limit = m_old;
        // RLIMIT_AS counts the whole address space, including what is already mapped, so the spare
        // bytes come on top of the present use.
        limit.rlim_cur = addressSpaceInUse() + bytes;
        ::setrlimit(RLIMIT_AS, &limit);
    }
    ~MemoryLimit() { ::setrlimit(RLIMIT_AS, &m_old); }
    // A copy would lift the limit when it is destroyed, while the first object is still meant to
    // hold it.
    MemoryLimit(const MemoryLimit &) = delete;
    MemoryLimit &operator=(const MemoryLimit &) = delete;

private:
    static rlim_t addressSpaceInUse()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        // The line has the form "VmSize:   2048 kB": cutting 7 characters drops the label, the
        // first field is the number, and times 1024 it gives 2097152 bytes.
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmSize:"))
                return rlim_t(line.mid(7).trimmed().split(' ').first().toULongLong()) * 1024;
        return 0;
    }

    rlimit m_old = {};
};

} // namespace

class TestTextListFile final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void parse_data();
    void parse();
    // The same rows as for parse(), so a list read from disk must give what the parser gives for
    // the same bytes.
    void readFile_data() { parse_data(); }
    void readFile();
    void readLineLongerThanReadBlocks();
    void readStopsAtByteZero();
    void readFailure_data();
    void readFailure();
    void readTooLargeForMemory();

    void write_data();
    void write();
    void roundTrip_data();
    void roundTrip();
    void writeThroughSymlink();
    void writeCannotCreate_data();
    void writeCannotCreate();
    void writeDiskFull_data();
    void writeDiskFull();

private:
    QStringList folderListing() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCurrent;
};

// Every test works in a fresh folder that is also the current one, so
// relative names must come back as full names in the error texts.
void TestTextListFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Must be taken before setCurrent(), or cleanup() would have no folder to go back to.
    m_oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void TestTextListFile::cleanup()
{
    // Leaves the folder before the reset deletes it with all its content; otherwise the process
    // would stand in a folder that no longer exists.
    QDir::setCurrent(m_oldCurrent);
    m_dir.reset();
}

QStringList TestTextListFile::folderListing() const
{
    // System is what makes FIFOs appear, and Hidden shows leftovers whose names start with a dot.
    // The default order is by name, so two listings can be compared directly.
    return QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

void TestTextListFile::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Entries>("expected");

    QTest::newRow("CR LF ends an entry") << bytes("a\r\nbc\r\n") << Entries{"a", "bc"};
    QTest::newRow("lone CR ends an entry") << bytes("a\rbc\r") << Entries{"a", "bc"};
    QTest::newRow("lone LF ends an entry") << bytes("a\nbc\n") << Entries{"a", "bc"};
    // Only CR followed by LF is a pair. Here LF ends "a" and the CR then ends an empty line of its
    // own.
    QTest::newRow("LF CR ends two entries") << bytes("a\n\rbc") << Entries{"a", "", "bc"};
    QTest::newRow("CR CR ends two entries") << bytes("a\r\rbc") << Entries{"a", "", "bc"};
    QTest::newRow("empty line in the middle") << bytes("a\r\n\r\nbc\r\n") << Entries{"a", "", "bc"};
    QTest::newRow("no final line end") << bytes("a\r\nbc") << Entries{"a", "bc"};
    QTest::newRow("final line end adds no entry") << bytes("a\r\n") << Entries{"a"};
    // One line end makes one empty entry, while a file of 0 bytes has none.
    QTest::newRow("only a line end") << bytes("\r\n") << Entries{""};
    // The zero ends the whole text, not just its line: "bc" before it still counts as an entry,
    // "de" and the later "f" are dropped.
    QTest::newRow("byte 0 in mid-line") << bytes("a\r\nbc\0de\r\nf") << Entries{"a", "bc"};
    QTest::newRow("byte 0 after a line end") << bytes("a\r\n\0bc\r\n") << Entries{"a"};
    // The CR has already ended "a", and the LF behind the zero is not seen, so no empty entry
    // follows.
    QTest::newRow("byte 0 between CR and LF") << bytes("a\r\0\nbc") << Entries{"a"};
    QTest::newRow("byte 0 first") << bytes("\0a\r\n") << Entries{};
    QTest::newRow("empty file") << QByteArray() << Entries{};
    QTest::newRow("bytes not valid UTF-8")
            << bytes("\xff\xfe\xc3\r\n\x80\xc0\xaf") << Entries{"\xff\xfe\xc3", "\x80\xc0\xaf"};
    QTest::newRow("bytes above 0x7F")
            << bytes("caf\xe9\r\n\xe4\xf6\xfc.de\r\n") << Entries{"caf\xe9", "\xe4\xf6\xfc.de"};
    QTest::newRow("spaces and duplicates kept") << bytes(" a \r\n a \r\n") << Entries{" a ", " a "};
}

// The whole text at once, cut into two blocks at every position (so also
// between a CR and its LF), and one byte at a time with empty blocks
// between: the entries never depend on where the blocks end.
void TestTextListFile::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(Entries, expected);
    const bool endsAtZero = text.contains('\0');

    QCOMPARE(entriesOf(toolkit::parseTextList(text)), expected);

    // Both ends are included, so one of the two blocks is empty at the first and last cut.
    // "a\r\nbc" has 5 bytes and gives 6 cuts; cut 2 parts the CR from its LF.
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        toolkit::TextListReader reader;
        reader.feed(QByteArrayView(text).first(cut));
        const bool goesOn = reader.feed(QByteArrayView(text).sliced(cut));
        // With the zero in the first block, the second feed() must still answer false: once the
        // text has ended, later blocks do not reopen it.
        QCOMPARE(goesOn, !endsAtZero);
        QCOMPARE(entriesOf(reader.finish()), expected);
    }

    toolkit::TextListReader reader;
    // Stays true for an empty text, where the loop does not run and nothing has ended the list.
    bool goesOn = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        goesOn = reader.feed(QByteArrayView(text).sliced(i, 1));
        reader.feed(QByteArrayView());
    }
    QCOMPARE(goesOn, !endsAtZero);
    QCOMPARE(entriesOf(reader.finish()), expected);
}

void TestTextListFile::readFile()
{
    QFETCH(QByteArray, text);
    QFETCH(Entries, expected);

    writeFile(QStringLiteral("list.cyc"), text);
    QCOMPARE(entriesOf(toolkit::readTextListFile(QStringLiteral("list.cyc"))), expected);
}

void TestTextListFile::readLineLongerThanReadBlocks()
{
    // The odd 17 bytes keep the end of the line off a round block boundary; the entry has to be
    // put together from several reads without a gap or a split.
    const QByteArray longLine(3 * 1024 * 1024 + 17, 'x');
    writeFile(QStringLiteral("long.cyc"), "a\r\n" + longLine + "\r\nb\r\n");

    QCOMPARE(entriesOf(toolkit::readTextListFile(QStringLiteral("long.cyc"))),
             (Entries{"a", longLine, "b"}));
}

// Bytes this process has read so far, by the kernel's count.
static qint64 bytesReadByThisProcess()
{
    // The rchar count covers the whole process and includes reads served from the cache. Reading
    // this file adds to it too, but only a little.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    return -1;
}

// A 32 MiB file with a byte 0 near its start: the reader stops in its
// first block instead of reading the rest.
void TestTextListFile::readStopsAtByteZero()
{
    QByteArray content(32 << 20, 'x');
    // Puts 8 bytes in place of 8, so the file keeps its full 32 MiB.
    content.replace(0, 8, bytes("a\r\nb\0c\r\n"));
    writeFile(QStringLiteral("binary.cyc"), content);

    const qint64 before = bytesReadByThisProcess();
    const SurfList list = toolkit::readTextListFile(QStringLiteral("binary.cyc"));
    const qint64 read = bytesReadByThisProcess() - before;

    QCOMPARE(entriesOf(list), (Entries{"a", "b"}));
    // The check on `before` matters: if the count were unavailable, both calls would give -1 and
    // the difference of 0 would pass.
    QVERIFY2(before >= 0 && read < qint64(8) << 20, QByteArray::number(read));
}

void TestTextListFile::readFailure_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("missing file") << "missing.cyc";
    QTest::newRow("missing folder") << "missing/list.cyc";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a FIFO, which would wait for a writer") << "fifo";
    // Its first byte is 0, so simply reading it would end at once with an empty list instead of an
    // error.
    QTest::newRow("a device") << "/dev/zero";
    // Opens, but the first read fails (nothing is mapped at address 0).
    QTest::newRow("read error after opening") << "/proc/self/mem";
}

void TestTextListFile::readFailure()
{
    QFETCH(QString, name);
    // The folder and the FIFO are made for every row, so that each name in the table meets the
    // kind of object its row describes.
    QVERIFY(QDir().mkdir(QStringLiteral("folder")));
    QCOMPARE(::mkfifo("fifo", 0600), 0);

    QCOMPARE(errorOf([&] { toolkit::readTextListFile(name); }),
             "Cannot open file " + fullName(name));
}

// A 64 GiB file, sparse past its first block of text, read with 256 MiB to
// spare: the error names the file, as any other failure to load it does.
void TestTextListFile::readTooLargeForMemory()
{
    QFile file(QStringLiteral("huge.cyc"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(QByteArray(2 << 20, 'x')), qint64(2 << 20));
    // Growing the file leaves a hole that takes no disk space, though its size is 64 GiB.
    QVERIFY(file.resize(qint64(64) << 30));
    file.close();

    QString error;
    {
        // The inner block ends the limit before the comparison, so the test's own work is not
        // short of memory.
        const MemoryLimit smallMachine{rlim_t(256) << 20};
        error = errorOf([] { toolkit::readTextListFile(QStringLiteral("huge.cyc")); });
    }

    QCOMPARE(error, "Not enough memory to load file " + fullName(QStringLiteral("huge.cyc")));
}

void TestTextListFile::write_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("two entries of two characters") << Entries{"ab", "cd"} << bytes("ab\r\ncd\r\n");
    QTest::newRow("empty list gives 0 bytes") << Entries{} << QByteArray();
    // An empty entry is a bare line end. The last one survives reading because the CR LF after "x"
    // is followed by another.
    QTest::newRow("empty entries") << Entries{"", "x", ""} << bytes("\r\nx\r\n\r\n");
    QTest::newRow("bytes kept as held")
            << Entries{"\xff\xe9\x80", "caf\xc3\xa9"} << bytes("\xff\xe9\x80\r\ncaf\xc3\xa9\r\n");
}

// Over an older, longer file: nothing of it may remain.
void TestTextListFile::write()
{
    QFETCH(Entries, entries);
    QFETCH(QByteArray, expected);
    writeFile(QStringLiteral("list.cyc"), QByteArray(100, 'o'));

    toolkit::writeTextListFile(QStringLiteral("list.cyc"), listOf(entries));

    QCOMPARE(contentOf(QStringLiteral("list.cyc")), expected);
    QCOMPARE(folderListing(), QStringList{"list.cyc"});
}

void TestTextListFile::roundTrip_data()
{
    // The content comes back byte for byte only because its lines all end in CR LF, the last one
    // included; "a\n" would return as "a\r\n". The large row is 200000 lines of 48 + 2 bytes,
    // 10000000 in all.
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("mixed lines") << bytes("http://a.example/\r\n\r\n \xff\xfe \r\ncaf\xe9\r\n");
    // Several write blocks.
    QTest::newRow("ten megabytes") << manyEntries(200000, 48).join("\r\n") + "\r\n";
}

void TestTextListFile::roundTrip()
{
    QFETCH(QByteArray, content);
    writeFile(QStringLiteral("in.cyc"), content);

    toolkit::writeTextListFile(QStringLiteral("out.cyc"),
                               toolkit::readTextListFile(QStringLiteral("in.cyc")));

    QCOMPARE(contentOf(QStringLiteral("out.cyc")), content);
}

void TestTextListFile::writeThroughSymlink()
{
    writeFile(QStringLiteral("target.cyc"), "old\r\n");
    QVERIFY(QFile::link(QStringLiteral("target.cyc"), QStringLiteral("link.cyc")));

    toolkit::writeTextListFile(QStringLiteral("link.cyc"), listOf({"new"}));

    // A writer that puts a new file in place of the given name would turn the link into a plain
    // file and leave the target old.
    QVERIFY(QFileInfo(QStringLiteral("link.cyc")).isSymLink());
    QCOMPARE(contentOf(QStringLiteral("target.cyc")), QByteArray("new\r\n"));
}

void TestTextListFile::writeCannotCreate_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("folder does not exist") << "missing/list.cyc";
    QTest::newRow("an existing folder") << "folder";
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a link to a FIFO") << "fifolink";
}

// Nothing is written and nothing replaced: the folder holds what it held.
void TestTextListFile::writeCannotCreate()
{
    QFETCH(QString, name);
    QVERIFY(QDir().mkdir(QStringLiteral("folder")));
    QCOMPARE(::mkfifo("fifo", 0600), 0);
    QVERIFY(QFile::link(QStringLiteral("fifo"), QStringLiteral("fifolink")));
    // Taken after the setup and before the write, so any difference comes from the write alone.
    const QStringList before = folderListing();

    QCOMPARE(errorOf([&] { toolkit::writeTextListFile(name, listOf({"a"})); }),
             "Cannot create file " + fullName(name));

    QCOMPARE(folderListing(), before);
    // The listing compares names only; these checks show that the folder and the FIFO were not
    // replaced by plain files of the same name.
    QVERIFY(QFileInfo(QStringLiteral("folder")).isDir());
    QVERIFY(isFifo(QStringLiteral("fifo")));
}

void TestTextListFile::writeDiskFull_data()
{
    QTest::addColumn<int>("limitBytes");
    QTest::addColumn<Entries>("entries");

    // Each line takes 50 + 2 bytes: 10000 of them make 520000, well past the limit of 65536.
    QTest::newRow("first block cut short") << 64 * 1024 << manyEntries(10000, 50);
    // 200000 lines make 10400000 bytes against a limit of 6291456, so the write fails only after
    // much has gone through.
    QTest::newRow("a later block cut short") << 6 * 1024 * 1024 << manyEntries(200000, 50);
}

void TestTextListFile::writeDiskFull()
{
    QFETCH(int, limitBytes);
    QFETCH(Entries, entries);
    const QByteArray old = "old\r\ncontent\r\n";
    writeFile(QStringLiteral("list.cyc"), old);
    const SurfList list = listOf(entries);

    QString error;
    {
        const FileSizeLimit fullDisk{rlim_t(limitBytes)};
        error = errorOf([&] { toolkit::writeTextListFile(QStringLiteral("list.cyc"), list); });
    }

    // Unlike the errors for opening and creating, this text names no file.
    QCOMPARE(error, QStringLiteral("Stream write error"));
    // The old content must be whole and the folder free of a half-written file, so a failed save
    // costs the user nothing.
    QCOMPARE(contentOf(QStringLiteral("list.cyc")), old);
    QCOMPARE(folderListing(), QStringList{"list.cyc"});
}

// Runs without a GUI application, so the tests need no display.
QTEST_GUILESS_MAIN(TestTextListFile)
#include "tst_textlistfile.moc"
