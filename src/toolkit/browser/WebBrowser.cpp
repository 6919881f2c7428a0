#include "WebBrowser.h"

#include "BrowserPage.h"
#include "PageCover.h"
#include "toolkit/widgets/PaintHold.h"

#include <QQuickWidget>
#include <QQuickWindow>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <algorithm>
#include <thread>

namespace toolkit {
namespace {

// How long after its navigation began a visit's page takes the pane's
// place: by then its request is out, and the move can no longer hold it up.
constexpr int ShowAfterMs = 25;
// The next page is readied once this visit's page has taken the pane, so
// that the work is over long before the next visit, even the first one
// after Go, which may come at once.
constexpr int ReadyAfterMs = ShowAfterMs + 10;
// How long a page whose frame shows nothing but its background colour
// stays covered after it has drawn, for it may be the empty frame a page
// shows before its first frame has reached the pane: that frame comes with
// one of the pane's next renderings, a frame or two later. A page that is
// all background is shown as soon as this has passed.
constexpr int BlankFrameWaitMs = 100;

// True when a picture of the pane shows nothing but the given colour.
bool showsOnly(const QImage &picture, QColor colour)
{
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb only = colour.rgb();
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        if (!std::all_of(line, line + pixels.width(), [only](QRgb pixel) { return pixel == only; }))
            return false;
    }
    return true;
}

} // namespace

WebBrowser::WebBrowser(QWidget *parent) : QWebEngineView(parent)
{
    // Ours from the start, so the view never makes a default page of its own
    // that it would delete behind our back.
    setPage(new BrowserPage(this));
    // The next page waits here. A page gets the widget it paints into when
    // it is first attached to a view, work that would otherwise fall between
    // a tick and its request; readied here, it keeps that widget when it
    // moves to the pane at its visit. The stage is never shown, so the page
    // is hidden until then and draws nothing: drawn out of sight as well,
    // every page would be drawn twice, by the program and by its render
    // process, for a picture nobody sees (bench/README.md).
    m_stage = new QWebEngineView(this);
    m_stage->hide();
    // Every download is refused where the engine first asks, the earliest
    // point it can be: by then the engine has begun to write the body to a
    // temporary file of its own, which it deletes on the refusal.
    connect(QWebEngineProfile::defaultProfile(), &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest *download) { download->cancel(); });
    m_readyTimer.setSingleShot(true);
    connect(&m_readyTimer, &QTimer::timeout, this, &WebBrowser::readyNextPage);
    m_cover = new PageCover(this);
    m_coverTimer.setSingleShot(true);
    m_coverTimer.setInterval(NewContentWait);
    connect(&m_coverTimer, &QTimer::timeout, this, &WebBrowser::uncover);
    m_blankTimer.setSingleShot(true);
    m_blankTimer.setInterval(BlankFrameWaitMs);
    connect(&m_blankTimer, &QTimer::timeout, this, &WebBrowser::uncover);
}

WebBrowser::~WebBrowser()
{
    // The pages go with the pane, the one shown and those retired a moment
    // ago among them. Where a page must have stopped drawing before it goes
    // (BrowserPage::StillAfter), the shown one is hidden first, and the pane
    // waits until the last page hidden has stopped drawing. The engine draws
    // on threads of its own, which need nothing of this one to finish a
    // frame.
    if constexpr (BrowserPage::StillAfter.count() == 0)
        return;
    if (page()->isVisible()) {
        page()->setVisible(false);
        m_stillSince.start();
    }
    if (!m_stillSince.isValid())
        return;
    const auto left = BrowserPage::StillAfter - std::chrono::milliseconds(m_stillSince.elapsed());
    if (left.count() > 0)
        std::this_thread::sleep_for(left);
}

void WebBrowser::hideEvent(QHideEvent *event)
{
    QWebEngineView::hideEvent(event);
    // The view hides its page with it.
    m_stillSince.start();
}

void WebBrowser::VisitUrl(const QString &address)
{
    navigate(QUrl::fromUserInput(address));
}

void WebBrowser::navigate(const QUrl &url)
{
    // The first visit, the start page, goes to the page the pane was made
    // with, in which nothing has been shown yet. Nothing is readied behind
    // it, so that it loads alone and an idle program runs one page.
    if (!m_visited) {
        m_visited = true;
        page()->setUrl(url);
        return;
    }
    m_readyTimer.start(ReadyAfterMs);
    // Every visit gets a page of its own, and the one before it is deleted
    // with its render process. A page whose script never returns would
    // otherwise keep the next page of its site from showing, since that
    // would load into the same busy process, and a long rotation would
    // carry every page's leftovers: one long-lived render process keeps
    // growing, where the engine keeps only a little of each page deleted
    // (bench/README.md has the figures). With the page readied beforehand
    // only the navigation starts here; the page takes the pane's place once
    // its request is out.
    if (!m_nextPage)
        readyNextPage();
    BrowserPage *visiting = m_nextPage;
    m_nextPage = nullptr;
    // A paint of the window coming before the rest of the navigation's start
    // would hold the request up. What the tick changed on the window is
    // painted once the request is out, with the page taking the pane.
    if (!m_paintHold)
        m_paintHold = new PaintHold(window());
    m_paintHold->begin();
    visiting->setUrl(url);
    QTimer::singleShot(ShowAfterMs, this, [this, visiting = QPointer<BrowserPage>(visiting)] {
        if (visiting)
            replaceShownPage(visiting);
        m_paintHold->end();
    });
}

void WebBrowser::replaceShownPage(BrowserPage *visiting)
{
    auto *last = static_cast<BrowserPage *>(page());
    if (last == visiting)
        return;
    // A page new to the pane shows nothing until its first frame, so the
    // pane keeps the picture of the last page drawn over it until then. A
    // page replaced before it drew leaves that picture as it is, and the
    // wait is not begun again: a row of pages that never draw shows their
    // own state in the end.
    if (m_cover->isHidden()) {
        m_cover->hold(grab());
        m_coverTimer.start();
    }
    // What the page before it drew no longer counts.
    disconnect(m_renderingWatch);
    m_blankTimer.stop();
    connect(visiting, &BrowserPage::drawn, this,
            [this, visiting] { uncoverWhenRendered(visiting); });
    setPage(visiting);
    m_cover->raise();
    last->retire();
    m_stillSince.start();
}

void WebBrowser::uncoverWhenRendered(const BrowserPage *drawn)
{
    if (drawn != page() || m_cover->isHidden())
        return;
    auto *renderer = qobject_cast<QQuickWidget *>(focusProxy());
    if (!renderer) {
        uncover();
        return;
    }
    // The page's word comes when its document has drawn, but on some
    // releases of the engine before that frame has reached the pane, whose
    // rendering would still show the page empty. So the picture goes at the
    // first of the pane's renderings that shows the page has drawn: the one
    // asked for here takes in a frame that has arrived, and one still on its
    // way brings a rendering of its own.
    disconnect(m_renderingWatch);
    m_renderingWatch = connect(renderer->quickWindow(), &QQuickWindow::afterRendering, this,
                               &WebBrowser::renderedWhileCovered, Qt::DirectConnection);
    m_blankTimer.start();
    renderer->quickWindow()->update();
}

void WebBrowser::renderedWhileCovered()
{
    // Where the pane is drawn on the graphics card, reading what it shows
    // renders again, which brings no frame and must not be taken for one.
    // The picture is read once the rendering is over.
    if (!m_readingRendering)
        QMetaObject::invokeMethod(this, &WebBrowser::uncoverIfShown, Qt::QueuedConnection);
}

void WebBrowser::uncoverIfShown()
{
    auto *renderer = qobject_cast<QQuickWidget *>(focusProxy());
    if (!renderer || m_cover->isHidden())
        return;
    m_readingRendering = true;
    const QImage shown = renderer->grab().toImage();
    m_readingRendering = false;
    if (!showsOnly(shown, page()->backgroundColor()))
        uncover();
}

void WebBrowser::uncover()
{
    disconnect(m_renderingWatch);
    m_blankTimer.stop();
    m_coverTimer.stop();
    m_cover->lift();
}

void WebBrowser::readyNextPage()
{
    if (m_nextPage)
        return;
    m_nextPage = new BrowserPage(this);
    // Readied at the pane's own size, the page keeps that size as it takes
    // the pane. A page resized as it takes the pane shows one frame of its
    // bare background a couple of frames after its first frame with Qt
    // WebEngine 6.8 (Debian 13), after the cover has gone: 16 ms of blank at
    // every visit.
    m_stage->setGeometry(rect());
    m_stage->setPage(m_nextPage);
    m_nextPage->ready();
}

} // namespace toolkit
