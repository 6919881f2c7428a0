#include "LoopbackServer.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>

LoopbackServer::LoopbackServer(QObject *parent) : QAbstractHttpServer(parent)
{
    m_clock.start();
    m_port = listen(QHostAddress::LocalHost, 0);
}

void LoopbackServer::setPage(const QString &path, const QByteArray &body,
                             const QByteArray &mimeType)
{
    m_pages.insert(path, Page{body, mimeType});
}

QUrl LoopbackServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

QStringList LoopbackServer::pagePaths() const
{
    QStringList paths;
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
    if (m_held.contains(path))
        return true;
    const auto page = m_pages.constFind(path);
    if (page == m_pages.cend())
        return false;
    makeResponder(request, socket).write(page->body, page->mimeType);
    return true;
}

void LoopbackServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}
