#include "BrowserPage.h"

#include "WebBrowser.h"
#include "toolkit/widgets/FileDialog.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMimeDatabase>
#include <QTimer>
#include <QWebEngineNewWindowRequest>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace toolkit {
namespace {

// A null authenticator is Qt's way to cancel: the request then goes on
// without credentials and the page shows the server's own answer. Left as
// Qt hands it over, with a realm set, it is sent as an empty user name and
// password, which the server refuses, and the engine asks again at every
// refusal until its own limit on retries: a login tried over and over.
void refuseCredentials(QAuthenticator *authenticator)
{
    *authenticator = QAuthenticator();
}

QString leavePageQuestion()
{
    return QCoreApplication::translate("QWebEnginePage",
                                       "Are you sure you want to leave this page? Changes "
                                       "that you made may not be saved.");
}

// The file types of a page's accept= list (".png", "image/png", "image/*")
// as the name filters of an open dialog: one filter of every accepted file
// name pattern, then every file, since a type the page names need not be
// all it takes. None when the page names no type the system knows a file
// name pattern for.
QStringList nameFiltersAccepting(const QStringList &acceptedTypes)
{
    const QMimeDatabase mimeTypes;
    QStringList patterns;
    for (const QString &type : acceptedTypes) {
        if (type.startsWith(QLatin1Char('.'))) {
            patterns << QLatin1Char('*') + type;
        } else if (type.endsWith(QLatin1String("/*"))) {
            const QString family = type.chopped(1);
            for (const QMimeType &known : mimeTypes.allMimeTypes())
                if (known.name().startsWith(family))
                    patterns << known.globPatterns();
        } else {
            patterns << mimeTypes.mimeTypeForName(type).globPatterns();
        }
    }
    patterns.removeDuplicates();
    if (patterns.isEmpty())
        return {};
    return {QStringLiteral("Accepted types (%1)").arg(patterns.join(QLatin1Char(' '))),
            QStringLiteral("All files (*)")};
}

// Said on the console by the script below; the page's own scripts cannot
// see that script, and one that says the same only shows itself early.
const QString DrawnMessage = QStringLiteral("cyclara: first frame drawn");

// A document's animation frames begin one at a time, each once the one
// before it has been drawn and passed on; when the third begins, the first
// has left the document for the engine's compositor. It may still be on its
// way to the pane, as far as the engine's release lets it run ahead, so the
// pane looks for it in its own rendering. The engine tells the embedder of
// no frame more directly. The empty document a page is readied with is not
// the visit's, and says nothing.
QWebEngineScript drawnScript()
{
    QWebEngineScript script;
    script.setName(QStringLiteral("drawn"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(QStringLiteral("if (location.href !== 'about:blank')"
                                        "  requestAnimationFrame(() => requestAnimationFrame(() =>"
                                        "    requestAnimationFrame(() => console.log('%1'))));")
                                 .arg(DrawnMessage));
    return script;
}

} // namespace

BrowserPage::BrowserPage(WebBrowser *browser) : QWebEnginePage(browser), m_browser(browser)
{
    // Every permission a page asks for (camera, microphone, location,
    // notifications, the screen) is refused at once: nobody is there to
    // answer, and a pending question would never end.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    connect(this, &QWebEnginePage::permissionRequested, this,
            [](const QWebEnginePermission &permission) { permission.deny(); });
#else
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, Feature feature) {
                setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
#endif
    // Nobody is there to log in, and a failed login at every visit is how
    // accounts get locked: a site or proxy asking for credentials gets none.
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [](const QUrl &, QAuthenticator *authenticator) { refuseCredentials(authenticator); });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl &, QAuthenticator *authenticator, const QString &) {
                refuseCredentials(authenticator);
            });
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) {
                // Not opened anywhere else: the pane is the one browser there is.
                if (std::exchange(m_openHere, false))
                    m_browser->openInPane(request.requestedUrl());
            });
    // A link to another program (mail, telephone, any scheme the pane cannot
    // show) is refused, clicked or not: the pane runs unattended, and a
    // question about it would sit over the rotation with nobody to answer.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    scripts().insert(drawnScript());
}

void BrowserPage::ready()
{
    // Running any script is the public way to have the page make its
    // contents, and with them its render process, now rather than at its
    // first navigation.
    runJavaScript(QString(), QWebEngineScript::ApplicationWorld);
}

void BrowserPage::retire()
{
    m_retired = true;
    m_openHere = false;
    closeDialogs();
    // A page whose file dialog is still running its event loop is on the
    // stack below this call; it goes when that loop has returned.
    if (!m_choosingFiles)
        deleteWhenStill();
}

void BrowserPage::deleteWhenStill()
{
    if constexpr (StillAfter.count() == 0) {
        deleteLater();
    } else {
        setVisible(false);
        QTimer::singleShot(StillAfter, this, &QObject::deleteLater);
    }
}

QWebEnginePage *BrowserPage::createWindow(WebWindowType)
{
    if (m_retired)
        return nullptr;
    bool cancel = false;
    emit m_browser->NewWindow2(&cancel);
    // No second window either way: without a page here the request comes
    // back as newWindowRequested, where an uncancelled one is opened in the
    // pane and a cancelled one is dropped, its address never loaded.
    m_openHere = !cancel;
    return nullptr;
}

QStringList BrowserPage::chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                                     const QStringList &acceptedMimeTypes)
{
    m_choosingFiles = true;
    QStringList chosen;
    if (mode == FileSelectOpen || mode == FileSelectOpenMultiple) {
        // Qt's own choice, but with the user's home shown as home and the
        // page's accepted types offered first.
        QFileDialog dialog(m_browser);
        dialog.setFileMode(mode == FileSelectOpen ? QFileDialog::ExistingFile
                                                  : QFileDialog::ExistingFiles);
        showUserHome(dialog);
        const QStringList filters = nameFiltersAccepting(acceptedMimeTypes);
        if (!filters.isEmpty())
            dialog.setNameFilters(filters);
        if (!oldFiles.isEmpty())
            dialog.selectFile(oldFiles.first());
        if (dialog.exec() == QDialog::Accepted)
            chosen = dialog.selectedFiles();
    } else {
        chosen = QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
    }
    m_choosingFiles = false;
    if (!m_retired)
        return chosen;
    deleteWhenStill();
    return {};
}

bool BrowserPage::javaScriptConfirm(const QUrl &, const QString &message)
{
    // The question a page asks before it is left comes here too; the answer
    // is always yes, so no page can stop the next visit. Any other question
    // is answered no.
    return message == leavePageQuestion();
}

void BrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                           const QString &message, int lineNumber,
                                           const QString &sourceId)
{
    if (message == DrawnMessage) {
        emit drawn();
        return;
    }
    QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceId);
}

void BrowserPage::closeDialogs()
{
    // The browser's file and colour dialogs are children of the pane; the
    // page that opened one is the page being replaced, since its successor
    // has only just started to load.
    for (QDialog *dialog : m_browser->findChildren<QDialog *>(Qt::FindDirectChildrenOnly))
        if (dialog->isVisible())
            dialog->reject();
}

} // namespace toolkit
