#include "ModalCatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

ModalCatcher::ModalCatcher(std::function<void(QWidget *)> answer, Watch watch)
    : m_answer(std::move(answer)), m_watch(watch)
{
    QCoreApplication::instance()->installEventFilter(this);
}

ModalCatcher::~ModalCatcher()
{
    // One made a child of the application goes after it has.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool ModalCatcher::eventFilter(QObject *watched, QEvent *event)
{
    // A window the window system shows again (restored, say) is no new
    // showing; exec() shows its dialog from the program itself.
    if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow() && widget->isModal())
            caught(widget);
    }
    return false;
}

void ModalCatcher::caught(QWidget *modal)
{
    auto *box = qobject_cast<QMessageBox *>(modal);
    if (m_watch == Watch::MessageBoxesOnly && !box)
        return;
    ++m_seen;
    if (box) {
        Box seen{box->windowTitle(), box->text(), box->icon(), {}};
        for (QAbstractButton *button : box->buttons())
            seen.buttons << button->text();
        m_boxes.append(seen);
    }
    // Answered from the dialog's own event loop, which starts once it has
    // shown. The catcher is the context, so an answer still pending when it
    // goes is dropped; the dialog is held weakly, as it may go first.
    QTimer::singleShot(0, this, [this, dialog = QPointer<QWidget>(modal)] {
        if (!dialog)
            return;
        auto *asDialog = qobject_cast<QDialog *>(dialog);
        if (!m_answer) {
            if (asDialog)
                asDialog->reject();
            return;
        }
        m_answer(dialog);
        // An answer that failed the test, a key that never came say, leaves
        // the dialog open: it is turned down, so that the command that opened
        // it returns and the suite goes on rather than waiting on it for good.
        if (QTest::currentTestFailed() && dialog && dialog->isVisible()) {
            if (asDialog)
                asDialog->reject();
            else
                dialog->close();
        }
    });
}

char *toString(const ModalCatcher::Box &box)
{
    return QTest::toString(QStringLiteral("\"%1\" \"%2\", icon %3, buttons %4")
                                   .arg(box.title, box.text)
                                   .arg(int(box.icon))
                                   .arg(box.buttons.join(QLatin1Char(','))));
}
