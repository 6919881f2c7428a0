#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class QFileDialog;

// Watches for modal dialogs while a test runs the program's commands, which
// open them with exec(): each one is noted and answered, so the command
// returns and the test can look at what was shown.
class ModalCatcher final : public QObject
{
    Q_OBJECT
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;

        // A message of the program's own: its caption, the text, one OK button.
        static Box programMessage(const QString &text, QMessageBox::Icon icon)
        {
            return {QStringLiteral("Cyclara"), text, icon, {QStringLiteral("OK")}};
        }
        bool operator==(const Box &other) const
        {
            return title == other.title && text == other.text && icon == other.icon
                    && buttons == other.buttons;
        }
    };

    enum class Watch { AllDialogs, MessageBoxesOnly };

    // `answer` acts on the dialog (clicks, types); by default it is rejected.
    explicit ModalCatcher(std::function<void(QWidget *)> answer = {},
                          Watch watch = Watch::AllDialogs);

    const QList<Box> &boxes() const { return m_boxes; }
    // Each showing of a dialog counts once, however long it stays open.
    int dialogsSeen() const { return m_seen; }

private:
    void poll();

    QTimer m_poll;
    std::function<void(QWidget *)> m_answer;
    Watch m_watch = Watch::AllDialogs;
    QList<Box> m_boxes;
    int m_seen = 0;
    // The dialogs seen that are still showing.
    QList<QPointer<QWidget>> m_showing;
};

// Answers a file dialog as a user would: types `name` into its file name
// box and confirms it with the Enter key. `confirming` runs just before the
// key, for a test or a timing that starts there.
void enterFileName(QFileDialog *dialog, const QString &name,
                   const std::function<void()> &confirming = {});

// What QCOMPARE prints of a box seen.
char *toString(const ModalCatcher::Box &box);
