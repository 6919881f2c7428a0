#include "WebBrowser.h"

#include <QWebEnginePage>

namespace toolkit {
namespace {

class BrowserPage final : public QWebEnginePage
{
public:
    explicit BrowserPage(WebBrowser *browser) : QWebEnginePage(browser), m_browser(browser) {}

protected:
    QWebEnginePage *createWindow(WebWindowType) override
    {
        bool cancel = false;
        emit m_browser->NewWindow2(&cancel);
        // There is no host for a second window either way: returning no page
        // refuses it, and the request's address is never loaded.
        return nullptr;
    }

private:
    WebBrowser *m_browser = nullptr;
};

} // namespace

WebBrowser::WebBrowser(QWidget *parent) : QWebEngineView(parent)
{
    setPage(new BrowserPage(this));
}

void WebBrowser::VisitUrl(const QString &address)
{
    setUrl(QUrl::fromUserInput(address));
}

} // namespace toolkit
