#include "TextListFile.h"

#include "toolkit/app/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <new>
#include <utility>

namespace toolkit {

namespace {

// Big enough that a 50 MB list takes a few dozen system calls, small enough
// that neither loading nor saving holds a second copy of the list.
constexpr qsizetype ReadBlockSize = 1 << 20;
constexpr qsizetype WriteBlockSize = 4 << 20;

bool endsEntry(char c)
{
    return c == '\r' || c == '\n' || c == '\0';
}

QString fullName(const QString &fileName)
{
    return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}

Error cannotOpen(const QString &fileName)
{
    return Error(QStringLiteral("Cannot open file %1").arg(fullName(fileName)));
}

Error cannotCreate(const QString &fileName)
{
    return Error(QStringLiteral("Cannot create file %1").arg(fullName(fileName)));
}

} // namespace

bool TextListReader::feed(QByteArrayView block)
{
    const char *p = block.begin();
    const char *const end = block.end();
    while (p != end && m_state != State::Ended) {
        switch (m_state) {
        case State::AfterCr:
            m_state = State::LineStart;
            if (*p == '\n') {
                ++p;
                break;
            }
            [[fallthrough]];
        case State::LineStart:
            if (*p == '\0') {
                m_state = State::Ended;
                break;
            }
            m_list.append({});
            m_state = State::InLine;
            [[fallthrough]];
        case State::InLine: {
            const char *const stop = std::find_if(p, end, endsEntry);
            m_list.appendToLast(QByteArrayView(p, stop));
            p = stop;
            if (p == end)
                break;
            m_state = *p == '\0' ? State::Ended : *p == '\r' ? State::AfterCr : State::LineStart;
            ++p;
            break;
        }
        case State::Ended:
            break;
        }
    }
    return m_state != State::Ended;
}

void TextListReader::reserve(qsizetype bytes)
{
    m_list.reserve(0, bytes);
}

SurfList TextListReader::finish()
{
    m_state = State::LineStart;
    return std::exchange(m_list, SurfList());
}

SurfList parseTextList(QByteArrayView text)
{
    TextListReader reader;
    reader.feed(text);
    return reader.finish();
}

SurfList readTextListFile(const QString &fileName)
{
    // Only regular files: a FIFO would block the window until something
    // writes to it, and a device may never end.
    if (!QFileInfo(fileName).isFile())
        throw cannotOpen(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw cannotOpen(fileName);

    // What was read so far is freed as the error leaves; the list on screen
    // has not been touched yet.
    try {
        TextListReader reader;
        QByteArray block(ReadBlockSize, Qt::Uninitialized);
        for (bool first = true;; first = false) {
            const qint64 got = file.read(block.data(), block.size());
            if (got < 0)
                throw cannotOpen(fileName);
            if (got == 0 || !reader.feed(QByteArrayView(block.constData(), got)))
                break;
            // Sized only once the text has gone on past its first block, so
            // a large binary file with an early byte 0 costs no memory.
            if (first)
                reader.reserve(file.size());
        }
        return reader.finish();
    } catch (const std::bad_alloc &) {
        throw Error(QStringLiteral("Not enough memory to load file %1").arg(fullName(fileName)));
    }
}

void writeTextListFile(const QString &fileName, const SurfList &list)
{
    // QSaveFile would rename its new file over a device node or a FIFO,
    // turning it into a regular file.
    const QFileInfo target(fileName);
    if (target.exists() && !target.isFile())
        throw cannotCreate(fileName);

    // QSaveFile follows a symbolic link and replaces the file it points to.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw cannotCreate(fileName);

    // QSaveFile takes a short write for success, so each one is checked;
    // leaving without commit() discards the new file and keeps the old one.
    QByteArray block;
    block.reserve(WriteBlockSize);
    const auto writeBlock = [&] {
        if (file.write(block) != block.size())
            throw Error(QStringLiteral("Stream write error"));
        block.resize(0);
    };
    for (qsizetype i = 0; i < list.count(); ++i) {
        block.append(list.at(i));
        block.append("\r\n", 2);
        if (block.size() >= WriteBlockSize)
            writeBlock();
    }
    if (!block.isEmpty())
        writeBlock();
    if (!file.flush() || !file.commit())
        throw Error(QStringLiteral("Stream write error"));
}

} // namespace toolkit
