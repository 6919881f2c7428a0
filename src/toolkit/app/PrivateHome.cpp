#include "PrivateHome.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>

namespace toolkit {
namespace {

QString &savedUserHome()
{
    static QString home;
    return home;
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

} // namespace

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
