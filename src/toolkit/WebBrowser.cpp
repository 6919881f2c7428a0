#include "WebBrowser.h"

#include "BrowserPage.h"
#include "BrowserSandbox.h"

#include <QTimer>

namespace toolkit {

WebBrowser::WebBrowser(QWidget *parent) : QWebEngineView(parent)
{
    checkBrowserCanStart();
    // Ours from the start, so the view never makes a default page of its own
    // that it would delete behind our back.
    setPage(new BrowserPage(this));
}

void WebBrowser::VisitUrl(const QString &address)
{
    navigate(QUrl::fromUserInput(address));
}

void WebBrowser::navigate(const QUrl &url)
{
    // The first visit, the start page, goes to the page the pane was made
    // with, in which nothing has been shown yet.
    if (!m_visited) {
        m_visited = true;
        page()->setUrl(url);
        return;
    }
    // Every visit gets a page of its own, and the one before it is deleted
    // with its render process. A page whose script never returns would
    // otherwise keep the next page of its site from showing, since that
    // would load into the same busy process, and a long rotation would
    // carry every page's leftovers. The page was readied beforehand, so
    // only the navigation starts here; showing it in the pane, retiring
    // the last one and readying the next come after its request is out.
    BrowserPage *visiting = m_nextPage ? m_nextPage.data() : newReadyPage();
    m_nextPage = nullptr;
    visiting->setUrl(url);
    QTimer::singleShot(0, visiting, [this, visiting] { replaceShownPage(visiting); });
}

void WebBrowser::replaceShownPage(BrowserPage *visiting)
{
    auto *last = static_cast<BrowserPage *>(page());
    if (last == visiting)
        return;
    setPage(visiting);
    last->retire();
    // The next page is made once the window has caught up with this one,
    // well before the next visit is due.
    QTimer::singleShot(0, this, [this] {
        if (!m_nextPage)
            m_nextPage = newReadyPage();
    });
}

BrowserPage *WebBrowser::newReadyPage()
{
    auto *readied = new BrowserPage(this);
    readied->ready();
    return readied;
}

} // namespace toolkit
