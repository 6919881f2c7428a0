#pragma once

#include "toolkit/app/Error.h"

#include <QByteArray>
#include <QString>
#include <csignal>
#include <sys/resource.h>

// The whole content of a file, or "(unreadable)".
QByteArray contentOf(const QString &fileName);

// Writes a file in one piece; fails the test when it cannot.
void writeFile(const QString &fileName, const QByteArray &content);

// The message of the program error that `command` raises, or "(no error)".
template <typename Command>
QString errorOf(Command command)
{
    try {
        command();
    } catch (const toolkit::Error &error) {
        return error.message();
    }
    return QStringLiteral("(no error)");
}

// A simulated full disk: writes past the limit fail with EFBIG instead of
// raising SIGXFSZ, and the limit is lifted again whatever the test does.
// (A device such as /dev/full is no stand-in: a save replaces its target.)
class FileSizeLimit final
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old = {};
    void (*m_oldHandler)(int) = nullptr;
};
