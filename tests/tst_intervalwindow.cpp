// Placeholder, replaced by the suite itself.
#include <QTest>
class Placeholder final : public QObject
{
    Q_OBJECT
};
QTEST_MAIN(Placeholder)
#include "tst_intervalwindow.moc"
