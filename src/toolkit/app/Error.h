#pragma once

#include <QString>
#include <stdexcept>

namespace toolkit {

// A failure that carries the text the user sees in the error report.
// Every facility of the program raises this; nothing catches it but the
// slot boundary (see ErrorReport.h) and the program's entry.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()) { }

    QString message() const { return QString::fromStdString(what()); }
};

} // namespace toolkit
