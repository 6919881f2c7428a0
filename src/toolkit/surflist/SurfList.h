#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace toolkit {

// The surf list: 8-bit entries kept as raw bytes in insertion order,
// duplicates allowed. All entries lie back to back in one buffer with one
// end offset each, so a million addresses cost their bytes plus 8 bytes
// apiece instead of one heap object per entry.
class SurfList final
{
public:
    qsizetype count() const { return m_ends.size(); }
    // Precondition: 0 <= i < count(). The view stays valid until the list
    // is next changed.
    QByteArrayView at(qsizetype i) const;

    void append(QByteArrayView entry);
    // Adds bytes to the end of the last entry, so a reader can build an
    // entry that arrives in pieces. Precondition: count() > 0.
    void appendToLast(QByteArrayView bytes);
    // Precondition: 0 <= i < count().
    void removeAt(qsizetype i);
    void reserve(qsizetype entries, qsizetype bytes);

private:
    qsizetype startOf(qsizetype i) const { return i == 0 ? 0 : m_ends.at(i - 1); }

    QByteArray m_bytes;
    QList<qsizetype> m_ends; // m_ends[i] is one past the last byte of entry i
};

} // namespace toolkit
