#pragma once

#include <QWebEngineView>

namespace toolkit {

// The browser pane. The rest of the program navigates it with VisitUrl and
// hears from it only when a page asks for a new window: NewWindow2 is
// emitted with a cancel flag, and a cancelled request opens nothing and
// navigates nowhere. A page cannot stop the rotation or reach past the
// pane: its alert, confirm and prompt boxes are answered at once without
// showing, leaving it is never questioned, and its permission requests
// are denied. Pages run in the default off-the-record profile, so nothing
// of a session is written to disk.
class WebBrowser final : public QWebEngineView
{
    Q_OBJECT
public:
    explicit WebBrowser(QWidget *parent = nullptr);

    // Starts a top-level navigation and returns at once. The address is read
    // the way a browser's address bar reads it, so a bare host name loads.
    void VisitUrl(const QString &address);

signals:
    void NewWindow2(bool *cancel);
};

} // namespace toolkit
