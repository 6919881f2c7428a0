#pragma once

#include "toolkit/surflist/SurfList.h"

#include <QByteArray>
#include <QList>

namespace toolkit {
class ListBox;
}

// A surf list holding these entries in this order.
toolkit::SurfList listOf(const QList<QByteArray> &entries);

// The entries a list box holds, in its order.
QList<QByteArray> entriesOf(const toolkit::ListBox &box);
