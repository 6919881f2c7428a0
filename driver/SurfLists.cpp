/*
 * Copies entries one by one, in order, from a byte-array list into a surf list and out of a list
 * box.
 */
#include "SurfLists.h"

#include "toolkit/surflist/ListBox.h"

toolkit::SurfList listOf(const QList<QByteArray> &entries)
{
    toolkit::SurfList list;
    for (const QByteArray &entry : entries)
        list.append(entry);
    return list;
}

QList<QByteArray> entriesOf(const toolkit::ListBox &box)
{
    QList<QByteArray> entries;
    for (int i = 0; i < box.count(); ++i)
        entries.append(box.item(i));
    return entries;
}
