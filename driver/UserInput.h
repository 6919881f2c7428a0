#pragma once

#include <QFileDialog>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

// The program worked with a user's input: real clicks and keys on its
// windows.

// A real mouse click on a button of the main window.
void click(const char *name);
// A real mouse click on a row of the surf list, scrolled into view first.
void clickRow(int row);
// Adds an entry with the Add button: the address typed into its prompt and
// confirmed with the Enter key. True once the list ends with it.
bool addEntry(const QString &address);
// Loads a surf list of these addresses with the Load button, from a file
// written for it. True once the list holds them all and nothing was reported.
bool loadAddresses(const QStringList &addresses);

// A key pressed and released on `target`, which is given the focus in its
// window. A Wayland client under mutter gets it from the compositor's own
// keyboard, so the key reaches `target` only if the compositor gave its
// window the keyboard, as a user's key would; elsewhere QTest hands it to
// `target` directly. Fails the test where the key did not arrive.
void pressKey(QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers = {});

// Chooses an entry of the menu bar of `window` with the access keys alone,
// as a user does without the mouse: Alt and the menu's key, then the
// entry's key in the menu that opened. Keys come as pressKey sends them.
// Fails the test where the menu did not open or the entry's key did not
// reach it.
void chooseByKeys(QWidget *window, Qt::Key menuKey, Qt::Key entryKey);

// The top-level `window` resized to this client size as the user's drag of
// its edge resizes it: by the window manager, asked through X11 as a pager
// asks it; on any other platform, where a client cannot ask that, by
// QWidget. Returns at once; the size comes when the window manager gives it.
void resizeWindow(QWidget *window, const QSize &size);

// What a file dialog looked like when it came up, and what followed it.
struct FileDialogSeen
{
    bool shown = false;
    QString objectName;
    QString directory;
    QString fileNameBox;
    QRect geometry; // its client area, which the program places
    QStringList nameFilters;
    QString defaultSuffix;
    QFileDialog::Options options;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    // The texts of the message boxes shown after it (or instead of it),
    // each answered with the Enter key.
    QStringList reports;
};

// Runs a command that opens a file dialog, types `name` into its file name
// box and confirms it with the Enter key, or cancels the dialog when `name`
// is empty; `confirming` runs just before that key, for a test or a timing
// that starts there.
FileDialogSeen useFileDialog(const std::function<void()> &command, const QString &name,
                             const std::function<void()> &confirming = {});

// Answers a file dialog as a user would: types `name` into its file name
// box and confirms it with the Enter key, `confirming` running just before.
void enterFileName(QFileDialog *dialog, const QString &name,
                   const std::function<void()> &confirming = {});
