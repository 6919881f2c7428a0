/*
 * Builds small HTML pages that each try to open /popup from script as they load, and puts a chosen
 * one on a server with its companions.
 */
#include "OpenerPages.h"

#include "LoopbackServer.h"

namespace {

QByteArray openerPage(const char *body)
{
    return QByteArray("<!doctype html><title>opener</title><body>") + body + "</body>";
}

} // namespace

QList<OpenerPage> openerPages()
{
    // The order in each script matters: with fetch first, /done could arrive before the window was
    // asked for.
    return {
            {"window.open on load",
             openerPage("<script>window.open('/popup');fetch('/done')</script>")},
            {"target=_blank link clicked",
             openerPage("<a id=a target=_blank href=/popup>x</a><script>"
                        "document.getElementById('a').click();fetch('/done')</script>")},
            {"target=_blank form submitted",
             openerPage("<form id=f target=_blank action=/popup></form><script>"
                        "document.getElementById('f').submit();fetch('/done')</script>")},
    };
}

void serveOpener(LoopbackServer &server, const QByteArray &opener)
{
    server.setPage(QStringLiteral("/opener"), opener);
    server.setPage(QStringLiteral("/done"), "ok", "text/plain");
    server.setPage(QStringLiteral("/popup"), "<!doctype html><title>popup</title>popup");
}
