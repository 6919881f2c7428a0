#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <functional>
#include <optional>

class QScreen;
class QWidget;
class QWindow;

namespace toolkit {

class WindowFrame;

// Where one top-level window of the program goes, frame included, as the
// user sees it; every window's place is kept by one of these, a child of
// the window.
//
// - First showing: the frame's corner at a given point, or the frame
//   centred on the available area of a screen (the one beside a panel).
//   A window's frame is known only once the window manager has framed it,
//   so a centred window is first placed by the frame the program's windows
//   had last, and put right once its own is known.
// - The first place is inside the available area of its screen: where
//   the designed corner, or centring, would put any part of the frame
//   outside it (under a desktop's panel, off the screen), the frame goes to
//   the nearest place inside; along a side the area is too short for, to
//   the area's edge.
// - Shown again: the frame where it was when it was put away, wherever the
//   user had moved it. A window manager places a window it has mapped
//   before by rules of its own, so a window that is shown again must be a
//   new platform window (see ToolWindow).
// - Once framed: where the window manager put the frame is read back
//   (WindowFrame: from the server's own news, never by polling it), and
//   where a window manager's misreading of the request put it, it is asked
//   again, three times at most, each time once the window has been still
//   for a moment. Window managers read a request by another gravity than
//   the window's (one now and then while it is still setting a new window
//   up, others for a window they mapped before), which puts the frame a
//   title bar off, and one now and then puts it a pixel off.
// - It never fights the user: once the window has been still in its place,
//   or is anywhere but where a misreading puts it, or has a size other than
//   the one it was given, nothing moves it any more; where the user put it
//   is where it shows again.
// - A frame the screen's available area cannot hold is where the window
//   manager fits it, and is not asked again.
// - With an outer size, the window is given that size frame included (cut
//   to what the screen's available area holds), once, when its frame is
//   first known; the user's own resizing then stays.
// - A showing's settling ends three seconds after it began.
// - On Wayland the compositor alone places windows: only the outer size is
//   kept.
class Placement final : public QObject
{
    Q_OBJECT
public:
    // The frame's corner at `corner` at the first showing, where the frame
    // fits the available area there; called before the window is first
    // shown.
    static Placement *atCorner(QWidget *window, const QPoint &corner,
                               std::optional<QSize> outerSize = std::nullopt);
    // The frame centred on the available area of the screen of `over` at
    // the first showing, or of the primary screen without it.
    static Placement *centred(QWidget *window, const QWidget *over = nullptr);
    // The placement kept for `window`; null if it has none.
    static Placement *of(const QWidget *window);

    // The window is about to be put away: notes where its frame is, so that
    // shown again it goes there.
    void puttingAway();
    // The window has given up its platform window: placed, while it has
    // none, by the frame's corner where it goes when shown again.
    void released();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit Placement(QWidget *window);

    // Where the frame of a window of this outer size goes at this showing.
    QPoint cornerFor(const QSize &outer) const;
    void showing();
    void frameChanged();
    void answered(const QRect &frame);
    // Whether the frame is where a window manager's known misreading of a
    // request puts it: the client where the frame was asked, or the frame
    // where the client was (a title bar off), or a pixel or two off.
    bool isMisread(const QRect &frame) const;
    void settled();
    void finish();

    QWidget *m_window = nullptr;
    std::optional<QPoint> m_corner; // none: centred
    QPointer<const QWidget> m_over;
    std::optional<QSize> m_outerSize;
    std::optional<QPoint> m_putAwayAt;
    bool m_shownBefore = false;
    QPointer<QWindow> m_watched;
    quintptr m_watchedId = 0;
    QPointer<WindowFrame> m_frame;

    // One showing's settling.
    enum class Settling { Unframed, Answering, Done };
    Settling m_settling = Settling::Done;
    QPoint m_target;
    QSize m_targetSize;
    int m_asks = 0;
    QTimer m_still;
    QTimer m_deadline;
};

} // namespace toolkit
