/*
 * Serves test pages over HTTP or HTTPS on the local host and keeps a log of the requests, which
 * tests read back. Each request is logged first, then held, redirected, answered with a page or
 * left for the not-found reply, in that order. The waits run an event loop and look at the log, so
 * requests go on being answered meanwhile.
 */
#include "LoopbackServer.h"

#include "WaitInLoop.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QSslCertificate>
#include <QSslKey>

LoopbackServer::LoopbackServer(QObject *parent, Transport transport)
    : QAbstractHttpServer(parent),
      m_scheme(transport == Transport::Https ? QStringLiteral("https") : QStringLiteral("http"))
{
    if (transport == Transport::Https) {
        QFile certificate(QStringLiteral(TEST_DATA_DIR "/localhost-cert.pem"));
        QFile key(QStringLiteral(TEST_DATA_DIR "/localhost-key.pem"));
        if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            qFatal("test certificate missing");
        sslSetup(QSslCertificate(certificate.readAll()), QSslKey(key.readAll(), QSsl::Rsa));
    }
    // Started before listening, so the stamp of the first request already counts from it.
    m_clock.start();
    // Port 0 lets the system pick a free port; url() needs the number it gives.
    m_port = listen(QHostAddress::LocalHost, 0);
}

void LoopbackServer::setPage(const QString &path, const QByteArray &body,
                             const QByteArray &mimeType)
{
    m_pages.insert(path, Page{body, mimeType});
}

QUrl LoopbackServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(m_scheme).arg(m_port).arg(path));
}

QStringList LoopbackServer::pagePaths() const
{
    QStringList paths;
    // Browsers ask for the icon unbidden; counted, it would end waitForPages() early.
    for (const Request &request : m_requests)
        if (request.path != QLatin1String("/favicon.ico"))
            paths << request.path;
    return paths;
}

bool LoopbackServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString path = request.url().path();
    m_requests.append(Request{path, m_clock.nsecsElapsed()});
    emit requested(path);
    // Claimed without a reply: false here would bring the not-found answer and end the hold.
    if (m_held.contains(path))
        return true;
    // The target is a path on this server, as url() adds the scheme and port.
    if (const auto target = m_redirects.constFind(path); target != m_redirects.cend()) {
        makeResponder(request, socket)
                .write({{"Location", url(*target).toEncoded()}},
                       QHttpServerResponder::StatusCode::Found);
        return true;
    }
    const auto page = m_pages.constFind(path);
    if (page == m_pages.cend())
        return false;
    // Every visit must reach the server, even a repeated one.
    makeResponder(request, socket)
            .write(page->body, {{"Content-Type", page->mimeType}, {"Cache-Control", "no-store"}});
    return true;
}

void LoopbackServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

bool LoopbackServer::waitForPages(int n, int timeoutMs)
{
    return waitInLoop([&] { return pagePaths().size() >= n; }, timeoutMs);
}

bool LoopbackServer::waitForPath(const QString &path, int timeoutMs)
{
    return waitInLoop([&] { return pagePaths().contains(path); }, timeoutMs);
}
