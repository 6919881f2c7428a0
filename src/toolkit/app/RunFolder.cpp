#include "RunFolder.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace toolkit {
namespace {

// The lock file's name inside a run folder. It is written and locked under
// another name before it is renamed to this one, so a lock file always
// names its run.
constexpr char LockName[] = "lock";
constexpr char NewLockName[] = "lock.new";
constexpr char Prefix[] = "Cyclara-run-";
constexpr int NameSize = 24; // Cyclara-run-XXXXXX and its end
// The run folders of earlier versions, Cyclara-XXXXXX, are removed by their
// lock alone: a temporary folder that Qt makes for a program of this name
// (QTemporaryDir) is named so too.
constexpr char EarlierPrefix[] = "Cyclara-";
constexpr int EarlierNameSize = 14;
// How long a folder without a lock file is left untouched before it is
// taken for one whose run has ended: a run makes its lock file at once
// after its folder, and a removal takes the lock file last.
constexpr time_t LocklessAgeSeconds = 600;

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool sameName(const char *a, const char *b) noexcept
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

void removeBelow(int parent, const char *name) noexcept;

// Removes all that the open folder `folder` holds but the entry `kept`,
// without following symbolic links; true once a listing finds nothing else
// there. Only calls a signal handler may make.
bool removeContents(int folder, const char *kept) noexcept
{
    // Entries removed while a folder is listed may make the listing skip
    // others, so it is listed again until a listing finds nothing to remove.
    for (int pass = 0; pass < 8; ++pass) {
        if (::lseek(folder, 0, SEEK_SET) != 0)
            return false;
        bool removed = false;
        alignas(dirent64) char entries[4096];
        ssize_t got = 0;
        while ((got = ::getdents64(folder, entries, sizeof entries)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto *entry = reinterpret_cast<const dirent64 *>(entries + at);
                at += entry->d_reclen;
                if (isDotOrDotDot(entry->d_name) || sameName(entry->d_name, kept))
                    continue;
                removeBelow(folder, entry->d_name);
                removed = true;
            }
        }
        if (got < 0)
            return false;
        if (!removed)
            return true;
    }
    return false;
}

// Removes `name` below the open folder `parent`, and all it holds. Only
// calls a signal handler may make.
void removeBelow(int parent, const char *name) noexcept
{
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT)
        return;
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    removeContents(folder, "");
    ::close(folder);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

// Removes the run folder open as `folder`, named `name` in the open folder
// `parent`: all it holds, then its lock file, then closes `lock` (on NFS a
// file removed while open is only renamed), then the folder itself if
// `name` still names it. Only calls a signal handler may make.
void removeRunFolder(int parent, const char *name, int folder, int lock) noexcept
{
    if (removeContents(folder, LockName))
        ::unlinkat(folder, LockName, 0);
    if (lock >= 0)
        ::close(lock);
    struct stat opened = {};
    struct stat named = {};
    if (::fstat(folder, &opened) == 0 && ::fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
        ::unlinkat(parent, name, AT_REMOVEDIR);
}

// The run folders alive in this process, as the signal handler needs them.
// An entry is written once, before it is set, and never used again once
// cleared; its descriptors are closed only while no handler is in
// removeAllAtOnce.
struct AtOnceEntry
{
    std::atomic<bool> set{false};
    int parent = -1;
    int folder = -1;
    char name[NameSize] = {};
};
AtOnceEntry atOnceEntries[8];
std::atomic<int> atOnceTaken{0};
std::atomic<int> atOnceBusy{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

Error cannotCreateIn(const QString &folder, int error)
{
    return Error(QStringLiteral("Cannot create a temporary folder in %1 (%2)")
                         .arg(QDir::toNativeSeparators(folder),
                              QString::fromLocal8Bit(std::strerror(error))));
}

// Whether the folder or file open as `fd` is this user's own and of the
// given kind.
bool isOwn(int fd, mode_t kind)
{
    struct stat status = {};
    return ::fstat(fd, &status) == 0 && (status.st_mode & S_IFMT) == kind
            && status.st_uid == ::geteuid();
}

// Whether flock failed because the file system has no locks.
bool isWithoutLocks(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

QByteArray firstLineOf(const QString &file)
{
    QFile text(file);
    return text.open(QIODevice::ReadOnly) ? text.readLine().trimmed() : QByteArray();
}

// This host, told apart from another sharing the temporary folder: its name
// and its installation's id.
QByteArray thisHost()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    const QByteArray machine = firstLineOf(QStringLiteral("/etc/machine-id"));
    return machine.isEmpty() ? QByteArray(name) : QByteArray(name) + '/' + machine;
}

QByteArray thisBoot()
{
    return firstLineOf(QStringLiteral("/proc/sys/kernel/random/boot_id"));
}

// When process `pid` started, in clock ticks since the boot; empty when no
// such process runs.
QByteArray startOf(const QByteArray &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    // pid (name) state ppid ...: the start is the 22nd field, and the name
    // may hold blanks and brackets.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

// What a lock file says of its run: lines "host H", "boot B", "process P S"
// (its process id and start).
struct Owner
{
    QByteArray host;
    QByteArray boot;
    QByteArray pid;
    QByteArray start;
};

QByteArray ownerText()
{
    const QByteArray pid = QByteArray::number(::getpid());
    return "host " + thisHost() + "\nboot " + thisBoot() + "\nprocess " + pid + ' ' + startOf(pid)
            + '\n';
}

Owner ownerOf(int lock)
{
    char text[1024] = {};
    const ssize_t got = ::pread(lock, text, sizeof text, 0);
    Owner owner;
    for (const QByteArray &line : QByteArray(text, int(qMax<ssize_t>(got, 0))).split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 2 && words.at(0) == "host")
            owner.host = words.at(1);
        else if (words.size() == 2 && words.at(0) == "boot")
            owner.boot = words.at(1);
        else if (words.size() == 3 && words.at(0) == "process")
            std::tie(owner.pid, owner.start) = std::make_pair(words.at(1), words.at(2));
    }
    return owner;
}

// Whether the run whose lock file is open as `lock` has certainly ended;
// then the lock is held, where the file system has locks.
bool hasEnded(int lock)
{
    const Owner owner = ownerOf(lock);
    // Another host's lock may not be seen here; a lock file that names no
    // host is an earlier version's, decided by the lock alone.
    if (!owner.host.isEmpty() && owner.host != thisHost())
        return false;
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0)
        return true;
    // Held by its run, or by another start removing it.
    if (!isWithoutLocks(errno))
        return false;
    // Without locks, by its process: gone with an earlier boot, gone, or
    // another that took its number since. A pid is only known in its own
    // pid namespace, which two copies on one host share but for containers.
    const QByteArray boot = thisBoot();
    if (!owner.boot.isEmpty() && !boot.isEmpty() && owner.boot != boot)
        return true;
    if (owner.pid.isEmpty())
        return false;
    const QByteArray start = startOf(owner.pid);
    return start.isEmpty() || (!owner.start.isEmpty() && start != owner.start);
}

bool untouchedFor(int folder, time_t seconds)
{
    struct stat status = {};
    return ::fstat(folder, &status) == 0 && status.st_mtime + seconds < std::time(nullptr);
}

// Removes this user's run folders in the open folder `temporary` whose runs
// have certainly ended.
void removeEndedRunFolders(int temporary)
{
    QList<QByteArray> names;
    const int listing = ::openat(temporary, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR *entries = listing < 0 ? nullptr : ::fdopendir(listing)) {
        while (const dirent *entry = ::readdir(entries)) {
            const QByteArray name(entry->d_name);
            if ((name.startsWith(Prefix) && name.size() < NameSize)
                || (name.startsWith(EarlierPrefix) && name.size() == EarlierNameSize))
                names << name;
        }
        ::closedir(entries);
    } else if (listing >= 0) {
        ::close(listing);
    }
    for (const QByteArray &name : names) {
        const int folder = ::openat(temporary, name.constData(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            continue;
        if (isOwn(folder, S_IFDIR)) {
            const int lock = ::openat(folder, LockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
            if (lock >= 0 && isOwn(lock, S_IFREG) && hasEnded(lock))
                removeRunFolder(temporary, name.constData(), folder, lock);
            else if (lock >= 0)
                ::close(lock);
            else if (errno == ENOENT && name.startsWith(Prefix)
                     && untouchedFor(folder, LocklessAgeSeconds))
                removeRunFolder(temporary, name.constData(), folder, -1);
        }
        ::close(folder);
    }
}

// Makes a folder Cyclara-run-XXXXXX of a new name in the open folder `parent`,
// for this user alone. Returns its name, or sets `error` to the system's
// reason.
QByteArray makeFolder(int parent, int &error)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        QByteArray name(Prefix);
        for (int i = 0; i < 6; ++i)
            name += letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))];
        if (::mkdirat(parent, name.constData(), 0700) == 0) {
            error = 0;
            return name;
        }
        error = errno;
    }
    return {};
}

// Makes the lock file in the open run folder `folder`, naming this run, as
// `lock`, and locks it. Returns 0 or the system's reason.
int makeLock(int folder, int &lock)
{
    lock = ::openat(folder, NewLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0)
        return errno;
    const QByteArray owner = ownerText();
    const ssize_t written = ::write(lock, owner.constData(), size_t(owner.size()));
    if (written != owner.size())
        return written < 0 ? errno : ENOSPC;
    // Without locks, a later start tells by the process the file names.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0 && !isWithoutLocks(errno))
        return errno;
    return ::renameat(folder, NewLockName, folder, LockName) == 0 ? 0 : errno;
}

// The temporary folder TMPDIR names, or /tmp, as an absolute path.
// QDir::tempPath() would give an empty path for one that does not exist.
QString temporaryFolder()
{
    QString folder = qEnvironmentVariable("TMPDIR");
    if (folder.isEmpty())
        folder = QStringLiteral("/tmp");
    return QDir::cleanPath(QDir::current().absoluteFilePath(folder));
}

} // namespace

RunFolder::RunFolder()
{
    const QString temporary = temporaryFolder();
    m_parent = ::open(QFile::encodeName(temporary).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_parent < 0)
        throw cannotCreateIn(temporary, errno);
    removeEndedRunFolders(m_parent);

    int error = 0;
    m_name = makeFolder(m_parent, error);
    if (!error) {
        m_folder = ::openat(m_parent, m_name.constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        error = m_folder < 0 ? errno : isOwn(m_folder, S_IFDIR) ? 0 : EEXIST;
    }
    if (!error && m_name.size() < NameSize) {
        const int slot = atOnceTaken.fetch_add(1);
        if (slot < int(std::size(atOnceEntries))) {
            AtOnceEntry &entry = atOnceEntries[slot];
            entry.parent = m_parent;
            entry.folder = m_folder;
            std::memcpy(entry.name, m_name.constData(), size_t(m_name.size()) + 1);
            entry.set = true;
            m_slot = slot;
        }
    }
    if (!error)
        error = makeLock(m_folder, m_lock);
    if (error) {
        release();
        throw cannotCreateIn(temporary, error);
    }
    m_path = temporary + QLatin1Char('/') + QString::fromLatin1(m_name);
}

RunFolder::~RunFolder()
{
    release();
}

void RunFolder::release() noexcept
{
    // Marked as set until it is gone: a signal that ends the process
    // meanwhile finishes the removal.
    if (m_folder >= 0)
        removeRunFolder(m_parent, m_name.constData(), m_folder, m_lock);
    else if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
    if (m_slot >= 0) {
        atOnceEntries[m_slot].set = false;
        while (atOnceBusy != 0)
            ::sched_yield();
        m_slot = -1;
    }
    if (m_folder >= 0)
        ::close(m_folder);
    if (m_parent >= 0)
        ::close(m_parent);
    m_folder = m_parent = -1;
}

QString RunFolder::filePath(const QString &name) const
{
    return m_path + QLatin1Char('/') + name;
}

void RunFolder::removeAllAtOnce() noexcept
{
    ++atOnceBusy;
    for (const AtOnceEntry &entry : atOnceEntries)
        if (entry.set)
            removeRunFolder(entry.parent, entry.name, entry.folder, -1);
    --atOnceBusy;
}

} // namespace toolkit
