#include "FileDialog.h"

#include "toolkit/app/PrivateHome.h"

#include <QFileDialog>
#include <QScreen>

namespace toolkit {

void showUserHome(QFileDialog &dialog)
{
    // As Qt's own list: the computer, then home.
    dialog.setSidebarUrls({QUrl(QStringLiteral("file:")), QUrl::fromLocalFile(userHome())});
}

FileDialog::FileDialog(Kind kind, const QString &objectName, QWidget *owner)
    : m_kind(kind), m_objectName(objectName), m_owner(owner)
{
}

bool FileDialog::execute()
{
    // A dialog for each use: an idle QFileDialog goes on watching its folder
    // and reading every file that changes there, on the window's thread.
    QFileDialog dialog(m_owner);
    dialog.setObjectName(m_objectName);
    // Qt's own dialog behaves the same on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(m_kind == Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Any name is accepted; a missing file is reported when it is opened.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(m_nameFilter);
    dialog.setDefaultSuffix(m_defaultSuffix);
    showUserHome(dialog);

    if (m_fileName.isEmpty())
        dialog.setDirectory(m_initialDir);
    else
        dialog.selectFile(m_fileName);

    const QScreen *screen = m_owner ? m_owner->screen() : dialog.screen();
    const QRect area = screen->availableGeometry();
    const QSize size = dialog.size().expandedTo(dialog.sizeHint());
    dialog.setGeometry(area.x() + (area.width() - size.width()) / 2,
                       area.y() + (area.height() - size.height()) / 3, size.width(), size.height());

    if (dialog.exec() != QDialog::Accepted)
        return false;
    m_fileName = dialog.selectedFiles().value(0);
    return !m_fileName.isEmpty();
}

} // namespace toolkit
