/*
 * Saves and loads address lists through the program's file dialogs and compares the bytes on disk
 * with those in the list. The cases set the list with setSurfList(), then press Button5, Button6
 * or a menu entry while useFileDialog() answers the dialog; save() and load() hand back the errors
 * the program reported. Further cases cover failed writes, loading while surfing, arbitrary
 * content and very long lines, the last two with a bound on how long the event loop may stall. The
 * program is started once for all cases, while each case gets a temporary folder of its own.
 */
#include "Controls.h"
#include "Forbidden.h"
#include "LoopLatency.h"
#include "LoopbackServer.h"
#include "ModalCatcher.h"
#include "ProgramFixture.h"
#include "ProgramInside.h"
#include "ReadingRule.h"
#include "SurfLists.h"
#include "TestFiles.h"
#include "Unit1.h"
#include "Unit3.h"
#include "UserInput.h"
#include "WaitInLoop.h"
#include "toolkit/app/Timer.h"
#include "toolkit/surflist/ListBox.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <optional>

namespace {

// Kept as bytes, because some lists here are not valid UTF-8 and decoding could make different
// entries look alike.
QList<QByteArray> entries()
{
    return entriesOf(*listBox());
}

// Save and Load through their dialogs; what the program reported after.
QStringList save(const QString &name, const std::function<void()> &confirming = {})
{
    // An empty result means that no error was reported. `confirming` lets a case act at the point
    // where the dialog is confirmed, which the full disk case uses to call begin().
    return useFileDialog([] { click("Button5"); }, name, confirming).reports;
}

// A full disk for the program's own writes only: from begin() until the
// next window shows. A Wayland client hands its windows' pixels to the
// compositor in files, which a limit in force while a window is drawn
// would cut short as well.
class FullDiskWhileWriting final : public QObject
{
public:
    explicit FullDiskWhileWriting(rlim_t bytes) : m_bytes(bytes)
    {
        // A filter on the application object sees the events of all widgets, so it does not matter
        // which window is the next to show.
        QCoreApplication::instance()->installEventFilter(this);
    }

    // The limit holds for as long as m_limit has a value, so destroying this object ends it too,
    // even if no window has shown.
    void begin() { m_limit.emplace(m_bytes); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Child widgets receive Show events as well, hence isWindow(). isWidgetType() has to come
        // first, since the cast is valid only for a widget.
        if (event->type() == QEvent::Show && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow())
            m_limit.reset();
        // Passes every event on; the filter only watches.
        return false;
    }

private:
    rlim_t m_bytes = 0;
    std::optional<FileSizeLimit> m_limit;
};

QStringList load(const QString &name)
{
    return useFileDialog([] { click("Button6"); }, name).reports;
}

} // namespace

class tst_SurfListFiles final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // Declared first, and Qt Test keeps this order, so both dialogs are looked at before another
    // case has confirmed a path in them.
    void dialogsAreSetUpForSurfLists_data();
    void dialogsAreSetUpForSurfLists();
    void saveThenLoadRestoresTheListByteForByte();
    void loadingReplacesAndClearsTheSelection();
    void typedNameGetsTheExtension_data();
    void typedNameGetsTheExtension();
    void dialogsRememberTheirLastConfirmedPath();
    void savingOverAFileAsksNothing();
    void menuEntriesRunTheSameCommands();
    void errorsReachTheReport();
    void fullDiskLeavesTheOldFileIntact();
    void loadingWhileSurfingStartsAgainAtTheFirstEntry();
    void anyFileLoadsByTheRule_data();
    void anyFileLoadsByTheRule();
    void longLinesKeepTheWindowAnswering();

private:
    ProgramFixture m_program;
    std::optional<QTemporaryDir> m_folder;
    QString m_qtSettings;
    // Last change of m_qtSettings before the program started. For a file that does not exist the
    // time is invalid, and two invalid times compare equal, so a file that stays absent passes as
    // well.
    QDateTime m_qtSettingsTime;
};

void tst_SurfListFiles::initTestCase()
{
    // Qt's file dialog writes its folder history here unless told otherwise.
    m_qtSettings = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/QtProject.conf");
    // Has to be read before the program starts, so that a write during start-up is noticed too.
    m_qtSettingsTime = QFileInfo(m_qtSettings).lastModified();
    m_program.start();
}

void tst_SurfListFiles::cleanupTestCase()
{
    // Every test used the dialogs; none of it outlives the program.
    QCOMPARE(QFileInfo(m_qtSettings).lastModified(), m_qtSettingsTime);
}

void tst_SurfListFiles::init()
{
    m_folder.emplace();
    // A failed check in init() keeps Qt Test from running the case, so no case works in a folder
    // that could not be created.
    QVERIFY(m_folder->isValid());
}

void tst_SurfListFiles::cleanup()
{
    // The program is reset first, while the files it worked with still exist; the folder is then
    // deleted with its content.
    m_program.reset();
    m_folder.reset();
}

void tst_SurfListFiles::dialogsAreSetUpForSurfLists_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("acceptMode");
    QTest::newRow("save") << "Button5"
                          << "SaveDialog1" << int(QFileDialog::AcceptSave);
    QTest::newRow("load") << "Button6"
                          << "OpenDialog1" << int(QFileDialog::AcceptOpen);
}

void tst_SurfListFiles::dialogsAreSetUpForSurfLists()
{
    QFETCH(QString, button);
    QFETCH(QString, dialog);
    QFETCH(int, acceptMode);

    setSurfList({"a"});
    // The empty name cancels the dialog. The list must therefore still hold its one entry below,
    // after Save as well as after Load.
    const FileDialogSeen seen = useFileDialog([&] { click(button.toLatin1().constData()); }, {});
    QCOMPARE(seen.objectName, dialog);
    QCOMPARE(int(seen.acceptMode), acceptMode);
    // First use: the program folder, nothing preset.
    QCOMPARE(seen.directory, QCoreApplication::applicationDirPath());
    QCOMPARE(seen.fileNameBox, QString());
    QCOMPARE(seen.nameFilters, QStringList{QStringLiteral(".cyc (*.cyc)")});
    QCOMPARE(seen.defaultSuffix, QStringLiteral("cyc"));
    // Qt's own dialog is made of widgets that a test can read and fill in; a native one offers
    // none.
    QVERIFY(seen.options & QFileDialog::DontUseNativeDialog);
    // Without this option Qt's dialog asks before a save over an existing file.
    // savingOverAFileAsksNothing() checks the effect.
    QVERIFY(seen.options & QFileDialog::DontConfirmOverwrite);
    QVERIFY(!(seen.options & QFileDialog::ReadOnly));
    // A missing name thus gets past the dialog, and the program itself reports it, as
    // errorsReachTheReport() expects.
    QCOMPARE(seen.fileMode, QFileDialog::AnyFile); // no must-exist check
    QCOMPARE(entries(), QList<QByteArray>{"a"});

    // Centred across the main window's monitor, a third of the way down.
    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::Placement);
    const QRect area = Form1->screen()->availableGeometry();
    QVERIFY2(qAbs(seen.geometry.center().x() - area.center().x()) <= 2,
             qPrintable(QStringLiteral("%1,%2").arg(seen.geometry.x()).arg(seen.geometry.width())));
    // A third of the free height lies above the dialog: with 1080 pixels available and a dialog
    // 480 high, the top is at (1080 - 480) / 3 = 200. Two pixels of tolerance absorb rounding.
    QVERIFY2(qAbs(seen.geometry.top() - (area.height() - seen.geometry.height()) / 3) <= 2,
             qPrintable(QString::number(seen.geometry.top())));
}

void tst_SurfListFiles::saveThenLoadRestoresTheListByteForByte()
{
    // Holds what a careless round trip would lose: an empty entry, a repeated one, and bytes that
    // are not valid UTF-8.
    const QList<QByteArray> list{"http://a.example/", "b", "", "\xff\xfe not UTF-8 \x80",
                                 "http://a.example/"};
    setSurfList(list);
    const QString path = m_folder->filePath(QStringLiteral("list.cyc"));
    save(path);
    // Every entry is followed by CR LF, the last one too. The empty third entry therefore appears
    // as two line ends in a row.
    QCOMPARE(contentOf(path),
             QByteArray("http://a.example/\r\nb\r\n\r\n\xff\xfe not UTF-8 \x80\r\n"
                        "http://a.example/\r\n"));
    // Emptied first, so that the entries compared below can only have come from the file.
    setSurfList({});
    load(path);
    QCOMPARE(entries(), list);
}

void tst_SurfListFiles::loadingReplacesAndClearsTheSelection()
{
    const QString path = m_folder->filePath(QStringLiteral("two.cyc"));
    // Bare LF and a last line without an end must still give two entries.
    writeFile(path, "one\ntwo");
    setSurfList({"old 1", "old 2", "old 3"});
    // Row 2 does not exist in the new list of two, so a selection that was kept would point past
    // the end.
    clickRow(2);
    load(path);
    QCOMPARE(entries(), (QList<QByteArray>{"one", "two"}));
    QCOMPARE(listBox()->itemIndex(), -1);
    // A second load must replace the entries again and not append them, which would give four.
    load(path);
    QCOMPARE(entries(), (QList<QByteArray>{"one", "two"}));
}

void tst_SurfListFiles::typedNameGetsTheExtension_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "sites"
                                  << "sites.cyc";
    QTest::newRow("the extension") << "sites.cyc"
                                   << "sites.cyc";
    // The default suffix is for names without an extension, so this one stays as typed.
    QTest::newRow("another extension") << "sites.txt"
                                       << "sites.txt";
}

void tst_SurfListFiles::typedNameGetsTheExtension()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    setSurfList({"ab", "cd"});
    save(m_folder->filePath(typed));
    QCOMPARE(contentOf(m_folder->filePath(written)), QByteArray("ab\r\ncd\r\n"));
    // Checked for every row: joining name and suffix must not double the dot.
    QVERIFY(!QFile::exists(m_folder->filePath(QStringLiteral("sites..cyc"))));
}

void tst_SurfListFiles::dialogsRememberTheirLastConfirmedPath()
{
    setSurfList({"x"});
    const QString first = m_folder->filePath(QStringLiteral("first.cyc"));
    // Confirming this save is what makes `first` the remembered path; the two cancelled dialogs
    // after it must offer it unchanged.
    save(first);
    const auto pressSave = [] { click("Button5"); };
    FileDialogSeen seen = useFileDialog(pressSave, QString()); // cancelled
    QCOMPARE(seen.directory, m_folder->path());
    QCOMPARE(seen.fileNameBox, QStringLiteral("first.cyc"));
    QCOMPARE(confirmedFileName(QStringLiteral("SaveDialog1")), first);

    seen = useFileDialog(pressSave, QString()); // the cancel kept it
    QCOMPARE(seen.fileNameBox, QStringLiteral("first.cyc"));

    // The load dialog keeps its own memory.
    seen = useFileDialog([] { click("Button6"); }, first);
    // first.cyc has been confirmed in the save dialog by now, so a memory shared by both dialogs
    // would have preset it here.
    QVERIFY(seen.fileNameBox != QStringLiteral("first.cyc"));
    QCOMPARE(confirmedFileName(QStringLiteral("OpenDialog1")), first);
}

void tst_SurfListFiles::savingOverAFileAsksNothing()
{
    const QString path = m_folder->filePath(QStringLiteral("old.cyc"));
    // Longer than the new content, so that writing over it without shortening the file would leave
    // a tail behind.
    writeFile(path, "old content that is longer than the new\r\n");
    setSurfList({"new"});
    QCOMPARE(save(path), QStringList());
    QCOMPARE(contentOf(path), QByteArray("new\r\n"));
}

void tst_SurfListFiles::menuEntriesRunTheSameCommands()
{
    setSurfList({"menu"});
    const QString path = m_folder->filePath(QStringLiteral("menu.cyc"));
    useFileDialog([] { control<QAction>(Form1, "SaveSurflist1")->trigger(); }, path);
    QCOMPARE(contentOf(path), QByteArray("menu\r\n"));
    // The list is emptied between the two commands, so the entry found at the end must come from
    // the menu's load.
    setSurfList({});
    useFileDialog([] { control<QAction>(Form1, "LoadSurflist1")->trigger(); }, path);
    QCOMPARE(entries(), QList<QByteArray>{"menu"});
}

void tst_SurfListFiles::errorsReachTheReport()
{
    // This entry has to survive both failures: a load that cannot open its file must not clear the
    // list.
    setSurfList({"kept"});
    const QString missingFolder = m_folder->filePath(QStringLiteral("no such folder/list.cyc"));
    QCOMPARE(save(missingFolder),
             QStringList{QStringLiteral("Cannot create file %1.").arg(missingFolder)});

    const QString missingFile = m_folder->filePath(QStringLiteral("missing.cyc"));
    QCOMPARE(load(missingFile),
             QStringList{QStringLiteral("Cannot open file %1.").arg(missingFile)});
    QCOMPARE(entries(), QList<QByteArray>{"kept"});
    // Trying to open a missing file for loading must not create it.
    QVERIFY(!QFile::exists(missingFile));
}

void tst_SurfListFiles::fullDiskLeavesTheOldFileIntact()
{
    const QString path = m_folder->filePath(QStringLiteral("precious.cyc"));
    const QByteArray old = "http://precious.example/\r\n";
    writeFile(path, old);
    QList<QByteArray> big;
    // The entries come to 948890 bytes with their line ends, far beyond the limit of 65536, so the
    // save is bound to fail part of the way.
    for (int i = 0; i < 20000; ++i)
        big << QByteArray("http://example.org/a/rather/long/address/") + QByteArray::number(i);
    setSurfList(big);

    // Declared outside the block, so that the limit and its event filter are gone before the
    // results are checked.
    QStringList reports;
    {
        // The save's writes past 64 KiB fall short, as on a full disk.
        FullDiskWhileWriting fullDisk(rlim_t{64} * 1024);
        reports = save(path, [&] { fullDisk.begin(); });
    }

    QCOMPARE(reports, QStringList{QStringLiteral("Stream write error.")});
    // The old bytes must still be there, which a save that first empties its target could not
    // manage.
    QCOMPARE(contentOf(path), old);
    // A partly written temporary file left in the folder would show up here.
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files), QStringList{"precious.cyc"});
    QCOMPARE(listBox()->count(), 20000);
}

void tst_SurfListFiles::loadingWhileSurfingStartsAgainAtTheFirstEntry()
{
    LoopbackServer server;
    server.setPage(QStringLiteral("/old"), "old");
    server.setPage(QStringLiteral("/new0"), "new 0");
    server.setPage(QStringLiteral("/new1"), "new 1");
    setSurfList({server.url(QStringLiteral("/old")).toString().toLatin1()});
    click("Button1");
    QVERIFY(server.waitForPages(1));

    const QString path = m_folder->filePath(QStringLiteral("new.cyc"));
    writeFile(path,
              server.url(QStringLiteral("/new0")).toString().toLatin1() + "\r\n"
                      + server.url(QStringLiteral("/new1")).toString().toLatin1() + "\r\n");
    load(path);
    // Loading does not stop surfing. The next tick is emitted by hand, as waiting for the real one
    // would take a whole interval.
    QVERIFY(visitTimer()->enabled());
    emit visitTimer()->tick();
    QVERIFY(server.waitForPages(2));
    // The load itself visits nothing. Row 0 had been visited before it, so a position kept across
    // the load would have led to /new1; instead the tick starts at /new0.
    QCOMPARE(server.pagePaths(), (QStringList{"/old", "/new0"}));
    QCOMPARE(listBox()->itemIndex(), 0);
}

void tst_SurfListFiles::anyFileLoadsByTheRule_data()
{
    QTest::addColumn<QByteArray>("content");

    QFile picture(QStringLiteral(":/artwork/banner.jpg"));
    QVERIFY(picture.open(QIODevice::ReadOnly));
    QTest::newRow("a picture") << picture.readAll();
    // 10 << 20 is 10485760 bytes without any line end, so the whole file is one entry.
    QTest::newRow("a 10 MB single line") << QByteArray(10 << 20, 'w');
    // CR LF, lone LF and lone CR stand side by side here, with no text between them.
    QTest::newRow("only line ends") << QByteArray("\r\n\n\r\r\n\n\n\r").repeated(1000);
    QTest::newRow("invalid UTF-8")
            << QByteArray("\xc3\x28\r\n\xa0\xa1\r\n\xf0\x28\x8c\xbc\r\n\xff");
    // Comes to about 53 MB, which tests the number of entries where the single line above tests
    // the length of one.
    QByteArray million;
    for (int i = 0; i < 1000000; ++i)
        million += "http://www.example.org/a/fairly/typical/path/" + QByteArray::number(i) + "\r\n";
    QTest::newRow("a million entries") << million;
}

void tst_SurfListFiles::anyFileLoadsByTheRule()
{
    QFETCH(QByteArray, content);
    const QString path = m_folder->filePath(QStringLiteral("any.cyc"));
    writeFile(path, content);
    // Created after the file is written, so that writing it is not measured.
    LoopLatency latency;
    QCOMPARE(load(path), QStringList());
    // The expected entries are worked out from the same bytes by entriesByTheRule(), so a new row
    // needs only its content.
    QCOMPARE(entries(), entriesByTheRule<QList<QByteArray>>(content));
    // Loading keeps the window answering: no long stall of the event loop.
    QVERIFY2(latency.worstMs() < 2000, qPrintable(QString::number(latency.worstMs())));
}

void tst_SurfListFiles::longLinesKeepTheWindowAnswering()
{
    // A few lines of megabytes each, such as a minified script: all of them
    // on screen at once after the load.
    constexpr int LineBytes = 5 << 20;
    QByteArray content = "http://example.com/?q=" + QByteArray(LineBytes, 'w') + "\r\n";
    // A three-byte UTF-8 character, 1747626 times over. Cutting such a row at an arbitrary byte
    // can fall inside a character.
    content += QByteArray("\xe2\x82\xac").repeated(LineBytes / 3) + "\r\n";
    QByteArray binary;
    // Collects 253 byte values. CR and LF are left out because they would split the line into
    // several entries.
    for (int c = 1; c < 256; ++c) {
        if (c != '\r' && c != '\n')
            binary += char(c);
    }
    // The division gives 20722 whole copies, 5242666 bytes, a little under LineBytes.
    content += binary.repeated(LineBytes / binary.size()) + "\r\n";
    const QString path = m_folder->filePath(QStringLiteral("long.cyc"));
    writeFile(path, content);

    LoopLatency latency;
    QCOMPARE(load(path), QStringList());
    QCOMPARE(listBox()->count(), 3);

    // The window must answer a menu command while it shows those rows: a
    // row draws a bounded part of its entry, however long the entry is.
    constexpr int AnswerBoundMs = 5000;
    QElapsedTimer answer;
    answer.start();
    // Asked for from the event loop, as a click on the menu arrives, so the
    // window has had its turn to paint the new rows first.
    QTimer::singleShot(50, Form1, [] { control<QAction>(Form1, "About1")->trigger(); });
    // Waits far longer than the bound, so that a slow answer still ends in a measured time in the
    // failure message. windowHandle() is null until the window has been created, hence the check
    // before isExposed().
    QVERIFY(waitInLoop([] { return Form3->windowHandle() && Form3->windowHandle()->isExposed(); },
                       120000));
    // Read before the window is closed, so that closing it does not count. The 50 ms delay of the
    // timer is included.
    const qint64 answerMs = answer.elapsed();
    Form3->close();
    QVERIFY2(answerMs < AnswerBoundMs, qPrintable(QString::number(answerMs)));
    QVERIFY2(latency.worstMs() < AnswerBoundMs, qPrintable(QString::number(latency.worstMs())));

    // The rows show a part; the list keeps and saves every byte.
    QCOMPARE(entries(), entriesByTheRule<QList<QByteArray>>(content));
    const QString saved = m_folder->filePath(QStringLiteral("saved.cyc"));
    QCOMPARE(save(saved), QStringList());
    // Every line of the content already ends with CR LF, the form in which lists are saved, so the
    // saved file must equal the loaded one.
    QVERIFY(contentOf(saved) == content);
}

// As the class with Q_OBJECT is declared in this source file, its moc output has to be included
// after it.
CYCLARA_TEST_MAIN(tst_SurfListFiles)
#include "tst_surflistfiles.moc"
