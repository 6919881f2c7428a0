#pragma once

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>
#include <chrono>
#include <cstdio>

// Notes when a top-level window is first exposed on screen and when its web
// view has finished loading a page, prints both as nanoseconds on the
// monotonic clock that the starting process reads too, and ends the event
// loop. The program's start-up harness and the reference program share it,
// so that both are timed alike.
class StartupProbe final : public QObject
{
public:
    StartupProbe(QWidget *window, QWebEngineView *view, QObject *parent = nullptr)
        : QObject(parent), m_window(window)
    {
        // The window's native window exists only once it is shown, so every
        // event is looked at, not those of one object.
        QApplication::instance()->installEventFilter(this);
        connect(view, &QWebEngineView::loadFinished, this, [this](bool ok) {
            if (ok && m_loadedNs == 0)
                m_loadedNs = nowNs();
            finishWhenDone();
        });
        QTimer::singleShot(60000, this, [] { QCoreApplication::exit(1); });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_shownNs == 0 && event->type() == QEvent::Expose && watched == m_window->windowHandle()
            && m_window->windowHandle()->isExposed()) {
            m_shownNs = nowNs();
            finishWhenDone();
        }
        return false;
    }

private:
    static qint64 nowNs()
    {
        using namespace std::chrono;
        return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    }

    void finishWhenDone()
    {
        if (m_shownNs == 0 || m_loadedNs == 0)
            return;
        std::printf("STARTUP %lld %lld\n", static_cast<long long>(m_shownNs),
                    static_cast<long long>(m_loadedNs));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }

    QWidget *m_window = nullptr;
    qint64 m_shownNs = 0;
    qint64 m_loadedNs = 0;
};
