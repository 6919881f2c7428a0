#include "WebBrowser.h"

#include "BrowserSandbox.h"

#include <QCoreApplication>
#include <QWebEnginePage>

namespace toolkit {
namespace {

// The page the pane shows. Besides refusing new windows it keeps a page
// from holding up the rotation or reaching past the pane: a page's
// dialogs would otherwise open a modal box per call, in a nested event
// loop that outlives the page, and its permission requests would wait for
// an answer nobody gives.
class BrowserPage final : public QWebEnginePage
{
public:
    explicit BrowserPage(WebBrowser *browser) : QWebEnginePage(browser), m_browser(browser)
    {
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl &origin, Feature feature) {
                    setFeaturePermission(origin, feature, PermissionDeniedByUser);
                });
    }

protected:
    QWebEnginePage *createWindow(WebWindowType) override
    {
        bool cancel = false;
        emit m_browser->NewWindow2(&cancel);
        // There is no host for a second window either way: returning no page
        // refuses it, and the request's address is never loaded.
        return nullptr;
    }

    void javaScriptAlert(const QUrl &, const QString &) override { }

    bool javaScriptConfirm(const QUrl &, const QString &message) override
    {
        // The question a page asks before it is left comes here too; the
        // answer is always yes, so no page can stop the next visit. Any
        // other question is answered no.
        return message == leavePageQuestion();
    }

    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override
    {
        return false;
    }

private:
    static QString leavePageQuestion()
    {
        return QCoreApplication::translate("QWebEnginePage",
                                           "Are you sure you want to leave this page? Changes "
                                           "that you made may not be saved.");
    }

    WebBrowser *m_browser = nullptr;
};

} // namespace

WebBrowser::WebBrowser(QWidget *parent) : QWebEngineView(parent)
{
    checkBrowserCanStart();
    // Ours from the start, so the view never makes a default page of its own
    // that it would delete behind our back.
    setPage(new BrowserPage(this));
}

void WebBrowser::VisitUrl(const QString &address)
{
    // Every visit gets a page of its own; the last one is deleted and its
    // render process ends with it. A page whose script never returns would
    // otherwise keep the next page of its site from showing, since that
    // would load into the same busy process, and a long rotation would
    // carry every page's leftovers.
    QWebEnginePage *lastPage = page();
    setPage(new BrowserPage(this));
    lastPage->deleteLater();
    setUrl(QUrl::fromUserInput(address));
}

} // namespace toolkit
