#include "Placement.h"

#include "WindowFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace toolkit {

namespace {

// A window still this long after the window manager's last change to it
// has been placed.
constexpr int StillMs = 150;
constexpr int Asks = 3;
// A frame this close to its place is a window manager's rounding.
constexpr int RoundingPixels = 2;
// A showing's settling ends this long after it began, placed or not.
constexpr int SettlingMs = 3000;

// The frame the program's windows had last, as the window manager framed
// them: the best guess for a window not yet framed.
QMargins lastMargins;

bool windowManagerPlaces()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The corner nearest `frame`'s own at which the whole frame lies inside
// `area`; along a side the area is too short for, the area's own edge.
QPoint nearestInside(const QRect &frame, const QRect &area)
{
    const auto along = [](int at, int length, int start, int room) {
        return qMax(start, qMin(at, start + room - length));
    };
    return {along(frame.x(), frame.width(), area.x(), area.width()),
            along(frame.y(), frame.height(), area.y(), area.height())};
}

} // namespace

Placement::Placement(QWidget *window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
    m_still.setSingleShot(true);
    m_still.setInterval(StillMs);
    connect(&m_still, &QTimer::timeout, this, &Placement::settled);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(SettlingMs);
    connect(&m_deadline, &QTimer::timeout, this, &Placement::finish);
}

Placement *Placement::atCorner(QWidget *window, const QPoint &corner,
                               std::optional<QSize> outerSize)
{
    auto *placement = new Placement(window);
    placement->m_corner = corner;
    placement->m_outerSize = outerSize;
    // Moved before it has a platform window, a window is placed by its
    // frame's corner.
    window->move(corner);
    return placement;
}

Placement *Placement::centred(QWidget *window, const QWidget *over)
{
    auto *placement = new Placement(window);
    placement->m_over = over;
    return placement;
}

Placement *Placement::of(const QWidget *window)
{
    return window->findChild<Placement *>(QString(), Qt::FindDirectChildrenOnly);
}

void Placement::puttingAway()
{
    const std::optional<QRect> frame = m_frame ? m_frame->frameNow() : std::nullopt;
    // A window the window manager has not framed (yet) goes back where it
    // was last seen framed.
    if (frame)
        m_putAwayAt = frame->topLeft();
    else if (const QWindow *handle = m_window->windowHandle(); handle && !m_putAwayAt)
        m_putAwayAt = handle->frameGeometry().topLeft();
    finish();
}

void Placement::released()
{
    if (m_putAwayAt)
        m_window->move(*m_putAwayAt);
}

bool Placement::eventFilter(QObject *watched, QEvent *event)
{
    // The widget's show comes once its platform window exists; the
    // platform window's own show comes just before it is mapped, once the
    // widget has taken its size (a message box takes it in its showEvent).
    if (event->type() == QEvent::Show) {
        QWindow *handle = m_window->windowHandle();
        // Qt's own close path gives up the platform window and keeps the
        // QWindow: a new id is a new window too.
        if (watched == m_window && handle
            && (handle != m_watched || handle->winId() != m_watchedId)) {
            if (m_watched)
                m_watched->removeEventFilter(this);
            m_watched = handle;
            m_watchedId = handle->winId();
            handle->installEventFilter(this);
            delete m_frame;
            m_frame = new WindowFrame(handle, [this] { frameChanged(); });
        } else if (watched == m_watched) {
            showing();
        }
    }
    return false;
}

QPoint Placement::cornerFor(const QSize &outer) const
{
    if (m_shownBefore && m_putAwayAt)
        return *m_putAwayAt;
    // The screen of the designed corner, or of the window the user was at.
    const QScreen *screen = nullptr;
    if (m_corner)
        screen = QGuiApplication::screenAt(*m_corner);
    else if (m_over)
        screen = m_over->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    const QPoint designed = m_corner ? *m_corner
                                     : QPoint(area.left() + (area.width() - outer.width()) / 2,
                                              area.top() + (area.height() - outer.height()) / 2);
    return nearestInside(QRect(designed, outer), area);
}

void Placement::showing()
{
    const QSize outer = m_window->size().grownBy(lastMargins);
    m_target = cornerFor(outer);
    m_targetSize = outer;
    m_shownBefore = true;
    m_watched->setFramePosition(m_target);
    m_settling = Settling::Unframed;
    m_asks = 0;
    m_deadline.start();
}

void Placement::frameChanged()
{
    const std::optional<QRect> frame = m_frame->frame();
    const std::optional<QMargins> margins = m_frame->margins();
    if (!frame || !margins)
        return;
    lastMargins = *margins;
    switch (m_settling) {
    case Settling::Unframed: {
        // Framed, placed and mapped by the window manager: the first time
        // its frame is known for sure.
        m_settling = Settling::Answering;
        // An outer size the screen cannot hold is cut to it, as a window
        // manager cuts it: some do so only once the window is set up.
        const QSize outer = m_outerSize
                ? m_outerSize->boundedTo(m_window->screen()->availableGeometry().size())
                : m_window->size().grownBy(*margins);
        const QPoint guessed = m_target;
        m_target = cornerFor(outer);
        m_targetSize = outer;
        if (m_outerSize) {
            m_outerSize.reset();
            m_window->setGeometry(QRect(m_target, outer).marginsRemoved(*margins));
        } else if (m_target != guessed) {
            // Centred or kept inside the screen's available area by a
            // guess of the frame, now known.
            m_watched->setFramePosition(m_target);
        }
        answered(*frame);
        break;
    }
    case Settling::Answering:
        answered(*frame);
        break;
    case Settling::Done:
        break;
    }
}

void Placement::answered(const QRect &)
{
    // Judged once still: a window mapped before can be read where it was
    // before the window manager places it again.
    m_still.start();
}

bool Placement::isMisread(const QRect &frame) const
{
    const std::optional<QMargins> margins = m_frame->margins();
    const QPoint off = frame.topLeft() - m_target;
    const QPoint bar = margins ? QPoint(margins->left(), margins->top()) : QPoint();
    return off == bar || off == -bar
            || (qAbs(off.x()) <= RoundingPixels && qAbs(off.y()) <= RoundingPixels);
}

void Placement::settled()
{
    const std::optional<QRect> frame = m_frame ? m_frame->frame() : std::nullopt;
    if (m_settling != Settling::Answering || !frame || !windowManagerPlaces()) {
        finish();
        return;
    }
    const QRect asked(m_target, m_targetSize);
    // Where the window manager cut the size to what the screen holds, or
    // the user resized the window, the place is theirs; so is any place but
    // a misreading's, as the user has moved the window there.
    if (frame->topLeft() == m_target || frame->size() != m_targetSize || !isMisread(*frame)
        || m_asks >= Asks || !m_window->screen()->availableGeometry().contains(asked)) {
        finish();
        return;
    }
    ++m_asks;
    // Qt passes over a request for the place it believes the window has;
    // the frame's position it always sends.
    m_watched->setFramePosition(m_target);
    m_still.start();
}

void Placement::finish()
{
    m_settling = Settling::Done;
    m_still.stop();
    m_deadline.stop();
}

} // namespace toolkit
