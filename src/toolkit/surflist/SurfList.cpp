/*
 * Entries are slices of one shared byte buffer, so every edit here changes the bytes and the end
 * offsets together.
 */
#include "SurfList.h"

namespace toolkit {

QByteArrayView SurfList::at(qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < count());
    const qsizetype start = startOf(i);
    return QByteArrayView(m_bytes.constData() + start, m_ends.at(i) - start);
}

void SurfList::append(QByteArrayView entry)
{
    m_bytes.append(entry);
    m_ends.append(m_bytes.size());
}

void SurfList::appendToLast(QByteArrayView bytes)
{
    Q_ASSERT(count() > 0);
    m_bytes.append(bytes);
    m_ends.last() = m_bytes.size();
}

void SurfList::removeAt(qsizetype i)
{
    Q_ASSERT(i >= 0 && i < count());
    const qsizetype start = startOf(i);
    const qsizetype length = m_ends.at(i) - start;
    m_bytes.remove(start, length);
    m_ends.removeAt(i);
    // Element i is now the entry after the removed one. Its bytes and all later ones moved down by
    // length: ends 3, 5, 9 without entry 1 become 3, 7.
    for (auto it = m_ends.begin() + i; it != m_ends.end(); ++it)
        *it -= length;
}

void SurfList::reserve(qsizetype entries, qsizetype bytes)
{
    m_ends.reserve(entries);
    m_bytes.reserve(bytes);
}

} // namespace toolkit
