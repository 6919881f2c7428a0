#include "ModalCatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

ModalCatcher::ModalCatcher(std::function<void(QWidget *)> answer, Watch watch)
    : m_answer(std::move(answer)), m_watch(watch)
{
    connect(&m_poll, &QTimer::timeout, this, &ModalCatcher::poll);
    m_poll.start(10);
}

void ModalCatcher::poll()
{
    m_showing.removeIf(
            [](const QPointer<QWidget> &dialog) { return !dialog || !dialog->isVisible(); });
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || m_showing.contains(modal))
        return;
    if (m_watch == Watch::MessageBoxesOnly && !qobject_cast<QMessageBox *>(modal))
        return;
    m_showing.append(modal);
    ++m_seen;
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        Box seen{box->windowTitle(), box->text(), box->icon(), {}};
        for (QAbstractButton *button : box->buttons())
            seen.buttons << button->text();
        m_boxes.append(seen);
    }
    // Answer from the event loop, not from inside this timer slot.
    QTimer::singleShot(0, modal, [this, modal] {
        if (m_answer)
            m_answer(modal);
        else if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
    });
}

void enterFileName(QFileDialog *dialog, const QString &name,
                   const std::function<void()> &confirming)
{
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    edit->setText(name);
    if (confirming)
        confirming();
    QTest::keyClick(edit, Qt::Key_Return);
}

char *toString(const ModalCatcher::Box &box)
{
    return QTest::toString(QStringLiteral("\"%1\" \"%2\", icon %3, buttons %4")
                                   .arg(box.title, box.text)
                                   .arg(int(box.icon))
                                   .arg(box.buttons.join(QLatin1Char(','))));
}
