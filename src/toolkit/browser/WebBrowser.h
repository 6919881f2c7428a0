#pragma once

#include <chrono>

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWebEngineView>

namespace toolkit {

class BrowserPage;
class PageCover;
class PaintHold;

// The browser pane. The rest of the program navigates it with VisitUrl and
// hears from it only when a page asks for a new window: NewWindow2 is
// emitted with a cancel flag; a cancelled request opens nothing and
// navigates nowhere, and one left uncancelled opens in the pane itself.
// A page cannot stop the rotation or reach past the pane: its alert,
// confirm and prompt boxes are answered at once without showing, leaving it
// is never questioned, its permission requests and requests for
// credentials are denied, downloads and links to other programs are
// refused, and a file or colour dialog it opened closes when the next
// visit replaces it. Pages run in the default off-the-record
// profile, so nothing of a session is written to disk.
class WebBrowser final : public QWebEngineView
{
    Q_OBJECT
public:
    explicit WebBrowser(QWidget *parent = nullptr);
    // Returns once no page of the pane can be drawing any more, where the
    // engine needs that (BrowserPage::StillAfter).
    ~WebBrowser() override;

    // How long a new page that draws nothing is left under the last page
    // drawn, from the moment it takes the pane; then its own state shows,
    // its blank or its error page. By default as long as the engine itself
    // keeps the last picture of a view whose new document shows nothing
    // after its navigation has committed (Chromium's new content rendering
    // timeout).
    static constexpr std::chrono::milliseconds NewContentWait{4000};
    void setNewContentWait(std::chrono::milliseconds wait) { m_coverTimer.setInterval(wait); }

    // Starts a top-level navigation and returns at once. The address is read
    // the way a browser's address bar reads it, so a bare host name loads.
    void VisitUrl(const QString &address);

signals:
    void NewWindow2(bool *cancel);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    friend class BrowserPage;

    void navigate(const QUrl &url);
    void openInPane(const QUrl &url) { navigate(url); }
    void replaceShownPage(BrowserPage *visiting);
    void readyNextPage();
    void uncoverWhenRendered(const BrowserPage *drawn);
    void renderedWhileCovered();
    void uncoverIfShown();
    void uncover();

    bool m_visited = false;
    // The page the next visit navigates, made ready ahead of it on the
    // stage, a view of its own of the pane's size that is never shown.
    QPointer<BrowserPage> m_nextPage;
    QWebEngineView *m_stage = nullptr;
    QTimer m_readyTimer;
    // Made at the first visit held, when the pane is sure to be in its window.
    PaintHold *m_paintHold = nullptr;
    // The last page drawn, held over the pane until the page that took its
    // place has drawn, or for as long as the engine itself would wait.
    PageCover *m_cover = nullptr;
    QTimer m_coverTimer;
    // Between the page's word that it has drawn and the pane's own picture
    // of that frame: the pane's renderings watched, and how long a picture
    // of nothing but the page's background is taken for a page still on
    // its way.
    QMetaObject::Connection m_renderingWatch;
    bool m_readingRendering = false;
    QTimer m_blankTimer;
    // Since the last of the pane's pages that was drawing was hidden.
    QElapsedTimer m_stillSince;
};

} // namespace toolkit
