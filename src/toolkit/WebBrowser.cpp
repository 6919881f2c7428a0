#include "WebBrowser.h"

#include "BrowserPage.h"

#include <algorithm>

namespace toolkit {
namespace {

// Longest a navigation waits to be shown when no request of its own is seen
// (a local file, an address the browser rejects before asking).
constexpr int ShowAfterMs = 150;
// Visits this close together get their next page at once; further apart,
// the next page is readied this long before the next visit is due, so its
// render process does not sit idle through a long interval.
constexpr qint64 ReadyAtOnceWithinMs = 5000;
constexpr qint64 ReadyAheadMs = 1000;

} // namespace

WebBrowser::WebBrowser(QWidget *parent) : QWebEngineView(parent)
{
    // Ours from the start, so the view never makes a default page of its own
    // that it would delete behind our back.
    setPage(new BrowserPage(this));
    m_showTimer.setSingleShot(true);
    m_showTimer.setInterval(ShowAfterMs);
    connect(&m_showTimer, &QTimer::timeout, this, &WebBrowser::showNavigatedPage);
    // The next page waits here, behind the page shown and out of reach of
    // input and focus. Attached to a shown view, the page gets the widget it
    // paints into while it is readied; moved to the pane it keeps that
    // widget, where building one on attach would hold up the window for
    // tens of milliseconds after every visit.
    m_stage = new QWebEngineView(this);
    m_stage->setEnabled(false);
    m_stage->setGeometry(rect());
    m_stage->lower();
    m_readyTimer.setSingleShot(true);
    connect(&m_readyTimer, &QTimer::timeout, this, &WebBrowser::readyNextPage);
}

void WebBrowser::VisitUrl(const QString &address)
{
    navigate(QUrl::fromUserInput(address));
}

void WebBrowser::navigate(const QUrl &url)
{
    // Every visit gets a page of its own, and the one before it is deleted
    // with its render process. A page whose script never returns would
    // otherwise keep the next page of its site from showing, since that
    // would load into the same busy process, and a long rotation would
    // carry every page's leftovers. The page was made ready beforehand, so
    // here only the navigation starts; showing it, deleting the last one
    // and readying the next wait until its request is out.
    if (!m_sinceVisit.isValid()) {
        // The first visit, the start page, goes to the page the pane was
        // made with, which nothing has been shown in yet. No next page is
        // readied behind it: the start page may be all there is for a while.
        m_sinceVisit.start();
        page()->setUrl(url);
        return;
    }
    m_lastGapMs = m_sinceVisit.restart();
    m_readyTimer.stop();
    // A page still waiting to be shown is simply sent on to the new address.
    BrowserPage *visiting = m_navigatingPage;
    if (!visiting) {
        visiting = m_nextPage ? m_nextPage.data() : new BrowserPage(this);
        m_nextPage = nullptr;
    }
    m_navigatingPage = visiting;
    connect(visiting, &BrowserPage::requestSent, this, &WebBrowser::showNavigatedPage,
            Qt::UniqueConnection);
    visiting->setUrl(url);
    m_showTimer.start();
}

void WebBrowser::showNavigatedPage()
{
    m_showTimer.stop();
    BrowserPage *shown = m_navigatingPage;
    m_navigatingPage = nullptr;
    if (!shown)
        return;
    disconnect(shown, &BrowserPage::requestSent, this, &WebBrowser::showNavigatedPage);
    auto *last = static_cast<BrowserPage *>(page());
    setPage(shown);
    if (last && last != shown)
        last->retire();
    if (m_lastGapMs < 0 || m_lastGapMs <= ReadyAtOnceWithinMs)
        readyNextPage();
    else
        m_readyTimer.start(int(std::max<qint64>(0, m_lastGapMs - ReadyAheadMs)));
}

void WebBrowser::readyNextPage()
{
    if (m_nextPage)
        return;
    m_nextPage = new BrowserPage(this);
    m_stage->setPage(m_nextPage);
    m_nextPage->ready();
}

} // namespace toolkit
