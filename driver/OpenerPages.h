#pragma once

#include <QByteArray>
#include <QList>

class LoopbackServer;

// A page that asks for a new window in one of the ways a page can, and then
// asks for /done, so that a test knows its script has run. The window it
// asks for is /popup, which must never be requested.
struct OpenerPage
{
    const char *name;
    QByteArray html;
};

// Every way: window.open on load, a target=_blank link clicked and a
// target=_blank form submitted.
QList<OpenerPage> openerPages();

// Serves `opener` as /opener on `server`, with the /done and /popup it asks for.
void serveOpener(LoopbackServer &server, const QByteArray &opener);
