#pragma once

#include <QList>
#include <algorithm>

// The middle one of the values, or the mean of the two middle ones; 0 when
// there are none.
template <typename T>
double median(QList<T> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? double(values.at(n / 2))
                 : (double(values.at(n / 2 - 1)) + double(values.at(n / 2))) / 2;
}
