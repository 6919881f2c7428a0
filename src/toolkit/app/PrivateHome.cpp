#include "PrivateHome.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace toolkit {
namespace {

QString &savedUserHome()
{
    static QString home;
    return home;
}

// The lock file's name inside a run folder. It is made under another name
// and locked before it is renamed to this one, so a folder whose lock file
// can be locked by another process is one whose run has ended.
constexpr char LockName[] = "lock";
constexpr char NewLockName[] = "lock.new";

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes `name` below the open folder `parent` (or the current folder, or
// an absolute path with AT_FDCWD), and all it holds, without following
// symbolic links. Only calls a signal handler may make.
void removeBelow(int parent, const char *name) noexcept
{
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT)
        return;
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    // Entries removed while a folder is listed may make the listing skip
    // others, so it is listed again until the folder can go.
    for (int pass = 0; pass < 8; ++pass) {
        alignas(dirent64) char entries[4096];
        ::lseek(folder, 0, SEEK_SET);
        ssize_t got = 0;
        while ((got = ::getdents64(folder, entries, sizeof entries)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto *entry = reinterpret_cast<const dirent64 *>(entries + at);
                at += entry->d_reclen;
                if (!isDotOrDotDot(entry->d_name))
                    removeBelow(folder, entry->d_name);
            }
        }
        if (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno != ENOTEMPTY)
            break;
    }
    ::close(folder);
}

// The current run's folder as the signal handler needs it: a path of its
// own bytes, written before it is marked as set.
char currentRunFolder[PATH_MAX] = {};
std::atomic<bool> currentRunFolderSet{false};
static_assert(std::atomic<bool>::is_always_lock_free);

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

// A run folder whose lock file exists and can be locked belonged to a run
// that has ended; one without a lock file may be a copy's that is just
// starting, and is left alone.
bool isDeadRunFolder(const QByteArray &path)
{
    const int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    bool dead = false;
    if (isOwn(folder, S_IFDIR)) {
        const int lock = ::openat(folder, LockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (lock >= 0) {
            dead = isOwn(lock, S_IFREG) && ::flock(lock, LOCK_EX | LOCK_NB) == 0;
            ::close(lock);
        }
    }
    ::close(folder);
    return dead;
}

void removeDeadRunFolders(const QString &temporary)
{
    const QStringList names = QDir(temporary).entryList(
            {QStringLiteral("Cyclara-*")}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QByteArray path = QFile::encodeName(temporary + QLatin1Char('/') + name);
        if (isDeadRunFolder(path))
            removeBelow(AT_FDCWD, path.constData());
    }
}

// Copies the file `from` to the new file `to`, raising the program's file
// errors.
void copyFile(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file %1").arg(QDir::toNativeSeparators(from)));
    const QByteArray content = source.readAll();
    if (source.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot open file %1").arg(QDir::toNativeSeparators(from)));
    QFile target(to);
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || target.write(content) != content.size() || !target.flush())
        throw Error(QStringLiteral("Cannot create file %1").arg(QDir::toNativeSeparators(to)));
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
    removeDeadRunFolders(temporary);

    QByteArray path = QFile::encodeName(temporary + QStringLiteral("/Cyclara-XXXXXX"));
    if (path.size() >= PATH_MAX)
        throw cannotCreateIn(temporary, ENAMETOOLONG);
    if (!::mkdtemp(path.data()))
        throw cannotCreateIn(temporary, errno);
    m_path = QFile::decodeName(path);
    std::memcpy(currentRunFolder, path.constData(), size_t(path.size()) + 1);
    currentRunFolderSet = true;

    const int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int error = folder < 0 ? errno : 0;
    if (!error) {
        m_lock = ::openat(folder, NewLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
        if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0
            || ::renameat(folder, NewLockName, folder, LockName) != 0)
            error = errno;
        ::close(folder);
    }
    if (error) {
        remove();
        throw cannotCreateIn(temporary, error);
    }
}

RunFolder::~RunFolder()
{
    remove();
}

void RunFolder::remove() noexcept
{
    // Marked as set until it is gone: a signal that ends the process
    // meanwhile finishes the removal.
    removeBelow(AT_FDCWD, currentRunFolder);
    currentRunFolderSet = false;
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
}

QString RunFolder::filePath(const QString &name) const
{
    return m_path + QLatin1Char('/') + name;
}

void RunFolder::removeAtOnce() noexcept
{
    if (currentRunFolderSet)
        removeBelow(AT_FDCWD, currentRunFolder);
}

void usePrivateHome(const QString &folder)
{
    const QString home = QDir::homePath();
    savedUserHome() = home;
    // Settings, themes, input methods, caches and the rest that follows
    // the desktop's base folders are found through these as before; where
    // one is unset, it points where it pointed through HOME. The data
    // folder is the exception: the engine begins a download's file there,
    // so it goes with the private home, and Qt reads the user's fonts from
    // it now, before the switch.
    const struct
    {
        const char *variable;
        const char *below;
    } baseFolders[] = {{"XDG_CONFIG_HOME", "/.config"},
                       {"XDG_CACHE_HOME", "/.cache"},
                       {"XDG_STATE_HOME", "/.local/state"}};
    QFontDatabase::families();
    for (const auto &base : baseFolders)
        if (qEnvironmentVariableIsEmpty(base.variable))
            qputenv(base.variable, QFile::encodeName(home + QLatin1String(base.below)));
    const QString store = QStringLiteral("/.pki/nssdb");
    const QString trust = QStringLiteral("/cert9.db");
    const bool madeStore = QDir().mkpath(folder + store);
    qputenv("HOME", QFile::encodeName(folder));
    // The certificates the user trusts in the engine's store are trusted
    // as before, from a copy; the keys stay where they are, as the browser
    // pane never offers a client certificate.
    if (!QFile::exists(home + store + trust))
        return;
    if (!madeStore)
        throw Error(QStringLiteral("Cannot create file %1")
                            .arg(QDir::toNativeSeparators(folder + store + trust)));
    copyFile(home + store + trust, folder + store + trust);
}

QString userHome()
{
    return savedUserHome().isEmpty() ? QDir::homePath() : savedUserHome();
}

} // namespace toolkit
