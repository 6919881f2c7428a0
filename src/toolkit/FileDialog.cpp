#include "FileDialog.h"

#include <QFileDialog>
#include <QScreen>

namespace toolkit {

FileDialog::FileDialog(Kind kind, const QString &objectName, QWidget *owner)
    : m_dialog(new QFileDialog(owner))
{
    m_dialog->setObjectName(objectName);
    // Qt's own dialog behaves the same on every desktop.
    m_dialog->setOption(QFileDialog::DontUseNativeDialog);
    m_dialog->setOption(QFileDialog::DontConfirmOverwrite);
    m_dialog->setAcceptMode(kind == Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Any name is accepted; a missing file is reported when it is opened.
    m_dialog->setFileMode(QFileDialog::AnyFile);
    m_dialog->setNameFilter(QStringLiteral(".cyc (*.cyc)"));
    m_dialog->setDefaultSuffix(QStringLiteral("cyc"));
}

bool FileDialog::execute()
{
    if (m_fileName.isEmpty()) {
        m_dialog->setDirectory(m_initialDir);
        m_dialog->selectFile(QString());
    } else {
        m_dialog->selectFile(m_fileName);
    }

    const QWidget *owner = m_dialog->parentWidget();
    const QScreen *screen = owner ? owner->screen() : m_dialog->screen();
    const QRect area = screen->availableGeometry();
    const QSize size = m_dialog->size().expandedTo(m_dialog->sizeHint());
    m_dialog->setGeometry(area.x() + (area.width() - size.width()) / 2,
                          area.y() + (area.height() - size.height()) / 3, size.width(),
                          size.height());

    if (m_dialog->exec() != QDialog::Accepted)
        return false;
    m_fileName = m_dialog->selectedFiles().value(0);
    return !m_fileName.isEmpty();
}

} // namespace toolkit
