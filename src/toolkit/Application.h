#pragma once

#include <QApplication>

namespace toolkit {

// The application object. Handlers are wired through connectReported, which
// catches at the slot boundary; this catch is the last resort for anything
// thrown straight out of an event handler.
class Application final : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace toolkit
