// Fuzzes the surf list reader. Block-wise feeding, whole-text parsing and
// file loading must all cut a text exactly as a plain reference cut does,
// and whatever they read must come back unchanged from a save and a load.
//
// Input layout: byte 0 is a control byte. Its low three bits say how many
// block-length bytes follow (none: the text goes in as one block); bit 3
// asks for reserve() after the first block, as the file loader does. The
// rest is the text, fed in blocks that take the lengths in turn, a length
// of 0 feeding an empty block.

#include "ReadingRule.h"
#include "toolkit/app/Error.h"
#include "toolkit/surflist/TextListFile.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Entries = std::vector<std::string>;

struct Plan
{
    std::vector<std::size_t> lengths;
    bool reserveAfterFirst = false;
};

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "surflist_fuzzer: %s\n", what);
    std::abort();
}

void check(bool ok, const char *what)
{
    if (!ok)
        fail(what);
}

std::string serialised(const Entries &entries)
{
    std::string bytes;
    for (const std::string &entry : entries)
        bytes += entry + "\r\n";
    return bytes;
}

bool same(const toolkit::SurfList &list, const Entries &expected)
{
    if (list.count() != qsizetype(expected.size()))
        return false;
    for (qsizetype i = 0; i < list.count(); ++i) {
        const QByteArrayView entry = list.at(i);
        if (std::string_view(entry.data(), std::size_t(entry.size())) != expected[std::size_t(i)])
            return false;
    }
    return true;
}

toolkit::SurfList feedInBlocks(toolkit::TextListReader &reader, const Plan &plan,
                               const std::string &text)
{
    // All lengths 0 would never get anywhere: after one round of empty
    // blocks the rest goes in whole.
    const bool allEmpty = std::all_of(plan.lengths.begin(), plan.lengths.end(),
                                      [](std::size_t length) { return length == 0; });
    const std::size_t zeroAt = text.find('\0');
    std::size_t pos = 0;
    std::size_t turn = 0;
    do {
        const std::size_t rest = text.size() - pos;
        const std::size_t length = allEmpty && turn >= plan.lengths.size()
                ? rest
                : std::min(plan.lengths[turn % plan.lengths.size()], rest);
        const bool goesOn = reader.feed(QByteArrayView(text.data() + pos, qsizetype(length)));
        pos += length;
        // The first byte 0 always ends the text, whatever precedes it.
        check(goesOn == (zeroAt >= pos), "feed() misreports whether the text has ended");
        if (turn == 0 && plan.reserveAfterFirst)
            reader.reserve(qsizetype(text.size()));
        ++turn;
    } while (pos < text.size());
    return reader.finish();
}

const QString &scratchDir()
{
    static const QTemporaryDir dir;
    check(dir.isValid(), "no temporary folder");
    static const QString path = dir.path();
    return path;
}

void writeRaw(const QString &fileName, const std::string &bytes)
{
    QFile file(fileName);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write a scratch file");
    check(file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size()),
          "short write to a scratch file");
}

std::string readRaw(const QString &fileName)
{
    QFile file(fileName);
    check(file.open(QIODevice::ReadOnly), "cannot read a scratch file");
    return file.readAll().toStdString();
}

void run(const std::uint8_t *data, std::size_t size)
{
    Plan plan;
    std::size_t textStart = 0;
    if (size > 0) {
        const std::size_t lengthCount = std::min<std::size_t>(data[0] & 7, size - 1);
        plan.reserveAfterFirst = (data[0] & 8) != 0;
        plan.lengths.assign(data + 1, data + 1 + lengthCount);
        textStart = 1 + lengthCount;
    }
    const std::string text(reinterpret_cast<const char *>(data) + textStart, size - textStart);
    const Entries expected = entriesByTheRule<Entries>(text);

    const QByteArrayView whole(text.data(), qsizetype(text.size()));
    toolkit::TextListReader reader;
    check(same(feedInBlocks(reader, plan, text), expected), "block-wise reading differs");
    // finish() must leave nothing behind, not even a pending CR or an ended text.
    reader.feed(whole);
    check(same(reader.finish(), expected), "a reused reader differs");
    const toolkit::SurfList parsed = toolkit::parseTextList(whole);
    check(same(parsed, expected), "parseTextList differs");

    const QString rawFile = scratchDir() + QStringLiteral("/raw.cyc");
    writeRaw(rawFile, text);
    check(same(toolkit::readTextListFile(rawFile), expected), "loading the text differs");

    // Entries that came from the reader hold no CR, LF or byte 0, so saving
    // and loading them must give them back exactly.
    const QString savedFile = scratchDir() + QStringLiteral("/saved.cyc");
    toolkit::writeTextListFile(savedFile, parsed);
    check(readRaw(savedFile) == serialised(expected), "saved bytes differ");
    check(same(toolkit::readTextListFile(savedFile), expected), "save and load differ");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        run(data, size);
    } catch (const toolkit::Error &error) {
        fail(error.what());
    }
    return 0;
}
