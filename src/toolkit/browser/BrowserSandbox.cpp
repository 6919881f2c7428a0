#include "BrowserSandbox.h"

#include "toolkit/app/Error.h"

#include <QCoreApplication>
#include <unistd.h>

namespace toolkit {

namespace {

// The flags as Qt WebEngine splits QTWEBENGINE_CHROMIUM_FLAGS: at blanks,
// except inside double quotes, which are dropped.
QStringList splitFlags(const QString &flags)
{
    QStringList split;
    QString flag;
    bool quoted = false;
    bool inFlag = false;
    for (const QChar c : flags) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inFlag = true;
        } else if (c == QLatin1Char(' ') && !quoted) {
            if (inFlag)
                split << flag;
            flag.clear();
            inFlag = false;
        } else {
            flag += c;
            inFlag = true;
        }
    }
    if (!flag.isEmpty())
        split << flag;
    return split;
}

// Chromium takes a switch with one dash or two, with or without a value,
// and reads no switches after a lone "--".
bool hasNoSandboxSwitch(const QStringList &flags)
{
    for (const QString &flag : flags) {
        if (flag == QLatin1String("--"))
            return false;
        QString name = flag.section(QLatin1Char('='), 0, 0);
        if (name.startsWith(QLatin1String("--")))
            name.remove(0, 2);
        else if (name.startsWith(QLatin1Char('-')))
            name.remove(0, 1);
        else
            continue;
        if (name == QLatin1String("no-sandbox"))
            return true;
    }
    return false;
}

} // namespace

bool browserSandboxIsOff(const QStringList &arguments, const QProcessEnvironment &environment)
{
    if (environment.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")))
        return true;
    const QString flagsVariable = QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS");
    if (environment.contains(flagsVariable))
        return hasNoSandboxSwitch(splitFlags(environment.value(flagsVariable)));
    const qsizetype start = arguments.indexOf(QStringLiteral("--webEngineArgs"));
    return start >= 0 && hasNoSandboxSwitch(arguments.mid(start + 1));
}

void checkBrowserCanStart()
{
    if (geteuid() != 0)
        return;
    if (browserSandboxIsOff(QCoreApplication::arguments(),
                            QProcessEnvironment::systemEnvironment()))
        return;
    throw Error(QStringLiteral(
            "The browser cannot run as the root user. Start Cyclara as a normal user."));
}

} // namespace toolkit
