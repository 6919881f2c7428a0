/*
 * Builds a surf list by appending the entries one by one.
 */
#include "SurfLists.h"

toolkit::SurfList listOf(const QList<QByteArray> &entries)
{
    toolkit::SurfList list;
    for (const QByteArray &entry : entries)
        list.append(entry);
    return list;
}
