#include "LoopbackServer.h"

#include <QEventLoop>
#include <QTimer>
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
    // Every visit must reach the server, even a repeated one.
    makeResponder(request, socket).write(page->body, {{"Content-Type", page->mimeType},
                                                       {"Cache-Control", "no-store"}});
    return true;
}

void LoopbackServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

bool LoopbackServer::waitForPages(int n, int timeoutMs)
{
    QEventLoop loop;
    const auto check = [&] {
        if (pagePaths().size() >= n)
            loop.quit();
    };
    connect(this, &LoopbackServer::requested, &loop, check, Qt::QueuedConnection);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QTimer::singleShot(0, &loop, check);
    loop.exec();
    return pagePaths().size() >= n;
}
