#pragma once

#include <QByteArray>
#include <QString>

namespace toolkit {

// The folder of the run's own files, Cyclara-XXXXXX in the temporary
// folder, removed with everything in it when this object goes. A running
// copy holds a lock on a file inside its folder for as long as its process
// lives, so a later start can tell the folders of runs that ended without
// removing them (killed, crashed, the power gone) from those of copies
// still running, by that lock alone.
class RunFolder final
{
public:
    // First removes the folders of this user's earlier runs that no running
    // copy holds; another user's are never touched. Raises "Cannot create
    // a temporary folder in %s (%s)", naming the temporary folder and the
    // system's reason, when no folder can be made there.
    RunFolder();
    ~RunFolder();
    RunFolder(const RunFolder &) = delete;
    RunFolder &operator=(const RunFolder &) = delete;

    QString path() const { return m_path; }
    QString filePath(const QString &name) const;

    // Removes the folder of the current run, if there is one, with calls a
    // signal handler may make, for a process that ends at once.
    static void removeAtOnce() noexcept;

private:
    void remove() noexcept;

    QString m_path;
    int m_lock = -1;
};

// Gives the process, and with it the browser engine and every process the
// engine starts, the empty folder `folder` as its home folder for the rest
// of the run: the engine's certificate store makes ~/.pki/nssdb at the
// first HTTPS page, found through HOME, and nothing else moves it. To take
// effect it must come before the engine starts. The desktop's base folders for settings, caches and
// state stay the user's own: unset ones are set to where HOME made them point. The certificates the
// user trusts in the engine's store are copied there; when that fails, the home is in use all the
// same and "Cannot open file %s" (the user's store) or "Cannot create file %s" (its copy) is
// raised.
void usePrivateHome(const QString &folder);

// The user's home folder, as it was before usePrivateHome, for what the
// user is shown: the home entry of the file dialogs.
QString userHome();

} // namespace toolkit
