#pragma once

#include <QMessageBox>
#include <QObject>
#include <functional>

// Watches for modal dialogs while a test runs the program's commands, which
// open them with exec(): each one is noted as it shows and answered from the
// event loop it runs, so the command returns and the test can look at what
// was shown. A dialog may outlive the catcher: what has not been answered
// by then is left alone.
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
    // A dialog still open once an answer has failed the test is rejected.
    explicit ModalCatcher(std::function<void(QWidget *)> answer = {},
                          Watch watch = Watch::AllDialogs);
    ~ModalCatcher() override;

    const QList<Box> &boxes() const { return m_boxes; }
    // Each showing of a dialog counts once, however long it stays open.
    int dialogsSeen() const { return m_seen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void caught(QWidget *modal);

    std::function<void(QWidget *)> m_answer;
    Watch m_watch = Watch::AllDialogs;
    QList<Box> m_boxes;
    int m_seen = 0;
};

// What QCOMPARE prints of a box seen.
char *toString(const ModalCatcher::Box &box);
