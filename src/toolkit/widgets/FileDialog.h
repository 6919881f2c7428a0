#pragma once

#include <QString>

class QFileDialog;
class QWidget;

namespace toolkit {

// Gives one of Qt's own file dialogs the user's home folder as its home
// entry, which it would otherwise take from the private home of the run.
void showUserHome(QFileDialog &dialog);

// An open or save dialog for files of one type. It remembers the full path of
// its last confirmed use and offers it again; a cancelled use keeps it.
// It asks nothing of its own: no overwrite question, no must-exist check.
class FileDialog final
{
public:
    enum class Kind { Open, Save };

    FileDialog(Kind kind, const QString &objectName, QWidget *owner);

    // The one file type the dialog offers, as "Name (*.ext)", and the
    // extension it adds to a chosen name that has none.
    void setFilter(const QString &nameFilter, const QString &defaultSuffix)
    {
        m_nameFilter = nameFilter;
        m_defaultSuffix = defaultSuffix;
    }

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
    QString m_nameFilter;
    QString m_defaultSuffix;
    QString m_initialDir;
    QString m_fileName;
};

} // namespace toolkit
