/*
 * Answers HTTP or HTTPS requests from tables the test fills in. Both Qt variants of handleRequest
 * lead to respond(), which logs the request, emits requested() and then looks the path up among
 * the held paths, the redirects and the pages, in that order. A path found in none of them goes to
 * missingHandler for a 404. The waiting methods test the same log while the event loop runs.
 */
#include "LoopbackServer.h"

#include "WaitInLoop.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <initializer_list>
#include <utility>

namespace {

using HeaderFields = std::initializer_list<std::pair<QByteArray, QByteArray>>;

// Writes a whole response. The responder takes its header fields as
// QHttpHeaders from Qt 6.8, and as the list of name and value pairs itself
// before.
void reply(QHttpServerResponder &responder, QHttpServerResponder::StatusCode status,
           HeaderFields fields, const QByteArray &body = {})
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QHttpHeaders headers;
    for (const auto &[name, value] : fields)
        headers.append(name, value);
    responder.write(body, headers, status);
#else
    responder.write(body, fields, status);
#endif
}

} // namespace

LoopbackServer::LoopbackServer(QObject *parent, Transport transport)
    : QAbstractHttpServer(parent),
      m_scheme(transport == Transport::Https ? QStringLiteral("https") : QStringLiteral("http"))
{
    QTcpServer *server = nullptr;
    if (transport == Transport::Https) {
        QFile certificate(QStringLiteral(DRIVER_DATA_DIR "/localhost-cert.pem"));
        QFile key(QStringLiteral(DRIVER_DATA_DIR "/localhost-key.pem"));
        if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            qFatal("test certificate missing");
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(certificate.readAll()));
        configuration.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
        auto *sslServer = new QSslServer(this);
        sslServer->setSslConfiguration(configuration);
        server = sslServer;
    } else {
        server = new QTcpServer(this);
    }
    // Port 0 lets the system pick a free port, so several servers can run at once. The port is
    // known only after listen() succeeds, and bind() needs a server that already listens.
    if (!server->listen(QHostAddress::LocalHost, 0))
        qFatal("loopback server cannot listen: %s", qPrintable(server->errorString()));
    m_port = server->serverPort();
    bind(server);
}

void LoopbackServer::setPage(const QString &path, const QByteArray &body,
                             const QByteArray &mimeType)
{
    // Plain pages, login demands and attachments share this table, so the last one set for a path
    // replaces the one before.
    m_pages.insert(path, Page{body, mimeType, Answer::Page});
}

QUrl LoopbackServer::url(const QString &path) const
{
    // The path follows the port directly, so it must begin with a slash. It is filled in last, so
    // a percent sign in it is not taken for a place marker.
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(m_scheme).arg(m_port).arg(path));
}

QStringList LoopbackServer::pagePaths() const
{
    QStringList paths;
    for (const Request &request : m_requests)
        if (request.path != QLatin1String("/favicon.ico"))
            paths << request.path;
    return paths;
}

bool LoopbackServer::respond(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
    // The query is left out: /popup?x=1 is logged and looked up as /popup.
    const QString path = request.url().path();
    // Logged before an answer is chosen, so held and unknown paths count too. A slot that
    // requested() calls directly can still change what this request gets.
    m_requests.append(Request{path, monotonicNs()});
    emit requested(path);
    // True without a response: the request counts as handled, so no 404 follows. Holding a path
    // also overrides a redirect or page set for it.
    if (m_held.contains(path))
        return true;
    if (const auto target = m_redirects.constFind(path); target != m_redirects.cend()) {
        // The target is a path on this server, made absolute by url(). A client that follows it
        // from /a to /b leaves both in the log.
        reply(responder, QHttpServerResponder::StatusCode::Found,
              {{"Location", url(*target).toEncoded()}});
        return true;
    }
    const auto page = m_pages.constFind(path);
    if (page == m_pages.cend())
        return false;
    // Every visit must reach the server, even a repeated one.
    switch (page->answer) {
    case Answer::Page:
        reply(responder, QHttpServerResponder::StatusCode::Ok,
              {{"Content-Type", page->mimeType}, {"Cache-Control", "no-store"}}, page->body);
        break;
    case Answer::Login:
        // No credentials are read, so a repeat with a name and password gets 401 again.
        reply(responder, QHttpServerResponder::StatusCode::Unauthorized,
              {{"Content-Type", page->mimeType},
               {"Cache-Control", "no-store"},
               {"WWW-Authenticate", "Basic realm=\"Cyclara test\""}},
              page->body);
        break;
    case Answer::Attachment:
        reply(responder, QHttpServerResponder::StatusCode::Ok,
              {{"Content-Type", page->mimeType},
               {"Cache-Control", "no-store"},
               {"Content-Disposition", "attachment; filename=\"attachment.bin\""}},
              page->body);
        break;
    }
    return true;
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
bool LoopbackServer::handleRequest(const QHttpServerRequest &request,
                                   QHttpServerResponder &responder)
{
    return respond(request, responder);
}

void LoopbackServer::missingHandler(const QHttpServerRequest &, QHttpServerResponder &responder)
{
    responder.write(QHttpServerResponder::StatusCode::NotFound);
}
#else
bool LoopbackServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    return respond(request, responder);
}

void LoopbackServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}
#endif

bool LoopbackServer::waitForPages(int n, int timeoutMs)
{
    // n is a total since the server was made, not since this call: with two pages already asked
    // for, 3 waits for one more.
    return waitInLoop([&] { return pagePaths().size() >= n; }, timeoutMs);
}

bool LoopbackServer::waitForPath(const QString &path, int timeoutMs)
{
    return waitInLoop([&] { return pagePaths().contains(path); }, timeoutMs);
}
