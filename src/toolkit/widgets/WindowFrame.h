#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace toolkit {

// The frame round one top-level platform window, as the window manager has
// put it and as any client sees it. Through X11 it is read from the X
// server, the client's place on the screen and the frame the window manager
// publishes (_NET_FRAME_EXTENTS): read again whenever the window manager
// says something changed (a ConfigureNotify, the extents' PropertyNotify, a
// MapNotify), each reading asking all it needs, whether the window is on
// screen included, the requests sent together and their replies
// taken once they have come, so no reading holds up the event loop while it
// waits for the server. Elsewhere it is Qt's own idea, as exposures, moves
// and resizes bring it. Qt's QWindow::frameGeometry learns only from what
// the window manager tells it, and a passing place or frame can outlast
// the window's settling.
//
// A child of the window it reads: it goes with the platform window.
class WindowFrame final : public QObject
{
public:
    // `changed` runs after every reading that differs from the one before,
    // and after the first once the window is mapped again.
    WindowFrame(QWindow *window, std::function<void()> changed);
    ~WindowFrame() override;

    // The frame as last read, in the program's units: nothing while the
    // window is not mapped or the window manager has published no frame.
    std::optional<QRect> frame() const;
    // The frame as it is now, read afresh: one round trip to the server, for
    // a user's act such as putting the window away, whose news of a move
    // may not have been handled yet.
    std::optional<QRect> frameNow();
    // The frame's margins round the client, from the last reading; none
    // before a frame was read.
    std::optional<QMargins> margins() const;

    // The window manager changed something of this window, and where
    // `mapChanged`, whether it is mapped.
    void announced(bool mapped, bool mapChanged);

private:
    struct Reading;
    void read();
    void takeReplies(bool wait);

    QWindow *m_window = nullptr;
    // The window's id on the X server, kept for the end of its life.
    quintptr m_id = 0;
    std::function<void()> m_changed;
    QTimer m_poll;
    std::unique_ptr<Reading> m_reading;
    bool m_readAgain = false;
    bool m_mapped = false;
    bool m_mappedAgain = false;
    std::optional<QRect> m_frame;
    std::optional<QRect> m_client;
};

} // namespace toolkit
