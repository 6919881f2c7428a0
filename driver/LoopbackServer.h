#pragma once

#include "MonotonicClock.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QHttpServerResponder>
#include <QList>
#include <QSet>
#include <QUrl>

// An HTTP server on 127.0.0.1 that serves pages put into it and logs every
// request with the time it arrived, so a test can see a visit happen.
class LoopbackServer final : public QAbstractHttpServer
{
    Q_OBJECT
public:
    struct Request
    {
        QString path;
        qint64 arrivedNs = 0; // monotonicNs() when it arrived
    };

    enum class Transport { Http, Https };

    // Https uses the self-signed certificate in driver/data, which a browser
    // must refuse.
    explicit LoopbackServer(QObject *parent = nullptr, Transport transport = Transport::Http);

    void setPage(const QString &path, const QByteArray &body,
                 const QByteArray &mimeType = "text/html");
    // Requests for `path` are answered 401 with a Basic challenge, `body`
    // being the page the server shows to those who cannot log in.
    void requireLogin(const QString &path, const QByteArray &body)
    {
        m_pages.insert(path, Page{body, "text/html", Answer::Login});
    }
    // `body` is sent as an attachment, a file to save rather than a page.
    void setAttachment(const QString &path, const QByteArray &body)
    {
        m_pages.insert(path, Page{body, "application/octet-stream", Answer::Attachment});
    }
    // Requests for this path are taken but never answered.
    void holdPath(const QString &path) { m_held.insert(path); }
    // Requests for `path` are sent on to `target` with a redirect.
    void redirect(const QString &path, const QString &target) { m_redirects.insert(path, target); }

    QUrl url(const QString &path) const;
    const QList<Request> &requests() const { return m_requests; }
    // The logged paths, the browser's own favicon requests left out.
    QStringList pagePaths() const;
    qint64 nowNs() const { return monotonicNs(); }
    // Runs the event loop until n pages have been asked for. A real event
    // loop, not QTest::qWait, whose naps between rounds slow the browser's
    // own work down to a crawl.
    bool waitForPages(int n, int timeoutMs = 15000);
    // The same, until `path` has been asked for.
    bool waitForPath(const QString &path, int timeoutMs = 15000);

signals:
    void requested(const QString &path);

protected:
    // QtHttpServer 6.8 hands the handlers a responder; 6.4 hands them the
    // socket to make one for.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    bool handleRequest(const QHttpServerRequest &request, QHttpServerResponder &responder) override;
    void missingHandler(const QHttpServerRequest &request,
                        QHttpServerResponder &responder) override;
#else
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;
#endif

private:
    // Answers a request for a page put in (a login demand and an attachment
    // included), a redirect or a held path; false
    // for any other path.
    bool respond(const QHttpServerRequest &request, QHttpServerResponder &responder);

    enum class Answer { Page, Login, Attachment };
    struct Page
    {
        QByteArray body;
        QByteArray mimeType;
        Answer answer = Answer::Page;
    };

    QString m_scheme;
    quint16 m_port = 0;
    QHash<QString, Page> m_pages;
    QSet<QString> m_held;
    QHash<QString, QString> m_redirects;
    QList<Request> m_requests;
};
