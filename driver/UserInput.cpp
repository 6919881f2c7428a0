#include "UserInput.h"

#include "CompositorKeyboard.h"
#include "Controls.h"
#include "ModalCatcher.h"
#include "WaitInLoop.h"
#include "X11Desktop.h"
#include "toolkit/surflist/ListBox.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

void click(const char *name)
{
    QTest::mouseClick(button(name), Qt::LeftButton);
}

void clickRow(int row)
{
    toolkit::ListBox *box = listBox();
    const QModelIndex index = box->model()->index(row, 0);
    box->scrollTo(index);
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->visualRect(index).center());
}

namespace {

// Waits until the window of `target` has the keyboard, asking for it as a
// user's click would: the compositor may have moved the keyboard to another
// of the program's windows since. Fails the test where it never came. The
// platform may call a window active a moment before Qt has made it its
// active window, and a key sent then is lost: both must say so.
void waitForKeyboard(QWidget *target)
{
    QVERIFY2(waitInLoop(
                     [&] {
                         // An activation asked for earlier (a click on another
                         // of the program's windows asks for one) is granted
                         // some time later: the window Qt calls active may be
                         // about to lose the keyboard.
                         if (compositorKeysAvailable())
                             compositorSettled();
                         if (target->window()->isActiveWindow()
                             && QApplication::activeWindow() == target->window())
                             return true;
                         target->window()->activateWindow();
                         return false;
                     },
                     5000),
             qPrintable(QStringLiteral("the compositor kept the keyboard from %1")
                                .arg(target->window()->objectName())));
}

// The file name box of Qt's own file dialog; fails the test where there is
// none, a dialog of another kind.
QLineEdit *fileNameBox(QFileDialog *dialog)
{
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!edit)
        QTest::qFail(qPrintable(QStringLiteral("no file name box in %1").arg(dialog->objectName())),
                     __FILE__, __LINE__);
    return edit;
}

} // namespace

void pressKey(QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    if (!compositorKeysAvailable()) {
        QTest::keyClick(target, key, modifiers);
        return;
    }
    target->setFocus(Qt::OtherFocusReason);
    waitForKeyboard(target);
    QVERIFY2(compositorKeyClick(target, key, modifiers),
             qPrintable(QStringLiteral("key %1 did not reach %2")
                                .arg(int(key), 0, 16)
                                .arg(target->objectName())));
}

void chooseByKeys(QWidget *window, Qt::Key menuKey, Qt::Key entryKey)
{
    pressKey(window, menuKey, Qt::AltModifier);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(waitInLoop([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); },
                        5000),
             "no menu opened");
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    // A popup has the keyboard while it is open, and is never the active
    // window: the key goes to it as it is.
    if (!compositorKeysAvailable()) {
        QTest::keyClick(menu, entryKey);
        return;
    }
    QVERIFY2(compositorKeyClick(menu, entryKey),
             qPrintable(QStringLiteral("key %1 did not reach the menu %2")
                                .arg(int(entryKey), 0, 16)
                                .arg(menu->objectName())));
}

bool addEntry(const QString &address)
{
    const int before = listBox()->count();
    ModalCatcher catcher([&address](QWidget *prompt) {
        auto *edit = prompt->findChild<QLineEdit *>();
        if (!edit) {
            prompt->close();
            return;
        }
        edit->selectAll();
        QTest::keyClicks(edit, address);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    click("Button2");
    return listBox()->count() == before + 1 && listBox()->item(before) == address.toLocal8Bit();
}

bool loadAddresses(const QStringList &addresses)
{
    // For as long as the program runs: the Load dialog opens next time
    // in the folder it was last confirmed in.
    static QTemporaryDir folder;
    static int written = 0;
    QFile file(folder.filePath(QStringLiteral("list-%1.txt").arg(++written)));
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly))
        return false;
    for (const QString &address : addresses)
        file.write(address.toLocal8Bit().append("\r\n"));
    file.close();
    const FileDialogSeen seen = useFileDialog([] { click("Button6"); }, file.fileName());
    return seen.shown && seen.reports.isEmpty() && listBox()->count() == addresses.size();
}

FileDialogSeen useFileDialog(const std::function<void()> &command, const QString &name,
                             const std::function<void()> &confirming)
{
    FileDialogSeen seen;
    ModalCatcher catcher([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            pressKey(modal, Qt::Key_Return);
            return;
        }
        const auto *edit = fileNameBox(dialog);
        seen = {true,
                dialog->objectName(),
                dialog->directory().absolutePath(),
                edit ? edit->text() : QString(),
                dialog->geometry(),
                dialog->nameFilters(),
                dialog->defaultSuffix(),
                dialog->options(),
                dialog->fileMode(),
                dialog->acceptMode(),
                {}};
        if (name.isEmpty() || !edit)
            dialog->reject();
        else
            enterFileName(dialog, name, confirming);
    });
    command();
    for (const ModalCatcher::Box &box : catcher.boxes())
        seen.reports << box.text;
    return seen;
}

void enterFileName(QFileDialog *dialog, const QString &name,
                   const std::function<void()> &confirming)
{
    QLineEdit *edit = fileNameBox(dialog);
    if (!edit) {
        dialog->reject();
        return;
    }
    // Typed with the focus in the box, as a user types it: the dialog comes
    // up with the file it last took chosen in its list, and only a name
    // typed there drops that choice; one merely set would leave it to be
    // taken again.
    waitForKeyboard(edit);
    edit->setFocus(Qt::OtherFocusReason);
    edit->clear();
    QTest::keyClicks(edit, name);
    if (!confirming) {
        pressKey(edit, Qt::Key_Return);
        // A key that never came has failed the test already: the dialog is
        // turned down, so that the command returns and the suite goes on
        // rather than waiting on it for good.
        if (QTest::currentTestFailed())
            dialog->reject();
        return;
    }
    // What starts just before the key must see the key next, with no event
    // between, which only a key handed to the widget directly keeps: one
    // from the compositor comes some events later.
    confirming();
    QTest::keyClick(edit, Qt::Key_Return);
}

void resizeWindow(QWidget *window, const QSize &size)
{
    X11Desktop *desktop = programDesktop();
    if (!desktop || !window->windowHandle()) {
        window->resize(size);
        return;
    }
    desktop->resize(window->windowHandle()->winId(), size * window->devicePixelRatio());
}
