#pragma once

#include "toolkit/surflist/SurfList.h"

#include <QByteArray>
#include <QList>

// A surf list holding these entries in this order.
toolkit::SurfList listOf(const QList<QByteArray> &entries);
