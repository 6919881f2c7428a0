#pragma once

#include <QWebEnginePage>
#include <chrono>

namespace toolkit {

class WebBrowser;

// One page of the browser pane, used for one visit and then retired. Besides
// answering new windows through the pane, it keeps a page from holding up
// the rotation or reaching past the pane: a page's dialogs would otherwise
// open a modal box per call, in a nested event loop that outlives the page;
// its permission requests would wait for an answer nobody gives; a request
// for credentials would be answered with empty ones, again and again; and a
// link to another program would start that program.
class BrowserPage final : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit BrowserPage(WebBrowser *browser);

    // How long a retired page is kept, hidden, before it is deleted, on the
    // releases of Qt WebEngine where deleting a page that is still drawing
    // can abort the program; elsewhere it is deleted at once. In Qt
    // WebEngine 6.4 the page's view item leaves the engine's compositor only
    // in the inline destructor of its base Compositor::Observer
    // (compositor.h: "~Observer() { if (m_binding) unbind(); }"), after the
    // item's own part is gone: a frame that the compositor's thread presents
    // at that moment calls the base's pure virtual readyToSwap(). From 6.8
    // the item unbinds in its own destructor, and the base only checks that
    // it has (compositor.cpp: "check that unbind() was called by derived
    // final class"), as Debian's 6.8.2 and 6.11.2 builds do; the releases
    // between 6.4 and 6.8 were not looked at. Hidden, a page draws nothing
    // new once the word has reached its render process, a frame or two
    // later; this is many times that, even on a busy machine.
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    static constexpr std::chrono::milliseconds StillAfter{500};
#else
    static constexpr std::chrono::milliseconds StillAfter{0};
#endif

    // Starts the page's render process on an empty document, so that a
    // later navigation finds it running.
    void ready();
    // Closes what the page opened in the pane and deletes the page once it
    // has stopped drawing (StillAfter); while its file dialog's own event
    // loop runs, the wait begins when that loop has returned.
    void retire();

signals:
    // The document of the page's last navigation has drawn its first frame
    // and passed it on to the engine's compositor.
    void drawn();

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;
    void javaScriptAlert(const QUrl &, const QString &) override { }
    bool javaScriptConfirm(const QUrl &, const QString &message) override;
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override
    {
        return false;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceId) override;

private:
    void closeDialogs();
    void deleteWhenStill();

    WebBrowser *m_browser = nullptr;
    bool m_openHere = false;
    bool m_choosingFiles = false;
    bool m_retired = false;
};

} // namespace toolkit
