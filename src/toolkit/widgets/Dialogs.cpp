#include "Dialogs.h"

#include "Placement.h"
#include "toolkit/app/Error.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace toolkit {

void showMessage(const QString &text, const QWidget *over)
{
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text,
                    QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    Placement::centred(&box, over);
    box.exec();
}

std::optional<QString> inputQuery(const QString &caption, const QString &prompt,
                                  const QString &preset, int maxLength, const QWidget *over)
{
    QInputDialog dialog;
    Placement::centred(&dialog, over);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Cancel"));
    // The line edit exists only once the dialog is in text mode, and Qt
    // offers no other way to limit its length. Without it the prompt could
    // not keep its limit, so it is not shown at all.
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(preset);
    const QList<QLineEdit *> edits = dialog.findChildren<QLineEdit *>();
    if (edits.size() != 1)
        throw Error(QStringLiteral("Cannot show the prompt %1").arg(caption));
    edits.first()->setMaxLength(maxLength);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

} // namespace toolkit
