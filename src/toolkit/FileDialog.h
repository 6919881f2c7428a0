#pragma once

#include <QString>

class QWidget;

namespace toolkit {

// An open or save dialog for surf list files. It remembers the full path of
// its last confirmed use and offers it again; a cancelled use keeps it.
// It asks nothing of its own: no overwrite question, no must-exist check.
class FileDialog final
{
public:
    enum class Kind { Open, Save };

    FileDialog(Kind kind, const QString &objectName, QWidget *owner);

    // Used while no file has been chosen yet.
    void setInitialDir(const QString &folder) { m_initialDir = folder; }
    QString initialDir() const { return m_initialDir; }

    QString fileName() const { return m_fileName; }

    // Runs the dialog modally, centred across the owner's monitor at a third
    // of its height. True when the user confirmed a file name.
    bool execute();

private:
    Kind m_kind = Kind::Open;
    QString m_objectName;
    QWidget *m_owner = nullptr;
    QString m_initialDir;
    QString m_fileName;
};

} // namespace toolkit
