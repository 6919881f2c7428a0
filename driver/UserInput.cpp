#include "UserInput.h"

#include "Controls.h"
#include "ModalCatcher.h"
#include "toolkit/surflist/ListBox.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

void click(const char *name)
{
    QTest::mouseClick(button(name), Qt::LeftButton);
}

void clickRow(int row)
{
    toolkit::ListBox *box = listBox();
    const QModelIndex index = box->model()->index(row, 0);
    box->scrollTo(index);
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->visualRect(index).center());
}

FileDialogSeen useFileDialog(const std::function<void()> &command, const QString &name,
                             const std::function<void()> &confirming)
{
    FileDialogSeen seen;
    ModalCatcher catcher([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            QTest::keyClick(modal, Qt::Key_Return);
            return;
        }
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        seen = {true,
                dialog->objectName(),
                dialog->directory().absolutePath(),
                edit->text(),
                dialog->geometry(),
                dialog->nameFilters(),
                dialog->defaultSuffix(),
                dialog->options(),
                dialog->fileMode(),
                dialog->acceptMode(),
                {}};
        if (name.isEmpty())
            dialog->reject();
        else
            enterFileName(dialog, name, confirming);
    });
    command();
    for (const ModalCatcher::Box &box : catcher.boxes())
        seen.reports << box.text;
    return seen;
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
