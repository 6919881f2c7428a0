#pragma once

#include <QByteArray>
#include <QString>

namespace toolkit {

// The folder of a run's own files, Cyclara-run-XXXXXX in the temporary folder
// (TMPDIR, else /tmp), removed with everything in it when this object goes.
//
// A running copy holds a lock on the file "lock" in its folder, which names
// the host and the boot it runs in. A start removes this user's folders of
// runs that have certainly ended, and only those:
// - of this host, whose lock is free (killed, crashed, the power gone);
//   where the file system has no locks, whose process is gone or ran
//   before this boot;
// - without a lock file and untouched for ten minutes (killed as it made
//   its folder, or a removal that could not finish);
// - of an earlier version (Cyclara-XXXXXX), whose lock is free.
// A folder of another host is left alone, as a temporary folder shared by
// two machines may not share their locks; that host's next start removes
// it. Another user's folders are never touched. A folder is removed through
// the descriptors it was checked on, its lock held and removed last, so a
// temporary folder that others may write cannot swap another folder in
// between, and a removal cut short leaves a folder that a later start
// still removes.
class RunFolder final
{
public:
    // Raises "Cannot create a temporary folder in %s (%s)", naming the
    // temporary folder and the system's reason, when no folder can be made
    // there.
    RunFolder();
    ~RunFolder();
    RunFolder(const RunFolder &) = delete;
    RunFolder &operator=(const RunFolder &) = delete;

    QString path() const { return m_path; }
    QString filePath(const QString &name) const;

    // Removes the folders of the run folders alive in this process, with
    // calls a signal handler may make, for a process that ends at once.
    // Covers the first eight a process makes (a program makes one).
    static void removeAllAtOnce() noexcept;

private:
    void release() noexcept;

    QString m_path;
    QByteArray m_name;
    int m_parent = -1; // the temporary folder
    int m_folder = -1;
    int m_lock = -1;
    int m_slot = -1; // where removeAllAtOnce finds the folder; -1: not there
};

} // namespace toolkit
