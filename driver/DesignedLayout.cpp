#include "DesignedLayout.h"

#include "Controls.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

void compareToolWindow(const QWidget *window, const QString &caption, const QSize &size)
{
    QCOMPARE(window->windowTitle(), caption);
    QCOMPARE(window->size(), size);
    QCOMPARE(window->minimumSize(), size);
    QCOMPARE(window->maximumSize(), size);
    const Qt::WindowFlags flags = window->windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(window->palette().color(QPalette::Window), QColor(Qt::white));
    QVERIFY(window->autoFillBackground());
    QCOMPARE(window->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(window->font().pixelSize(), 11);
}

void compareControl(QWidget *window, const QString &name, const QString &kind,
                    const QString &parent, const QRect &geometry, const QString &caption)
{
    auto *widget = control<QWidget>(window, name.toLatin1().constData());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    auto *label = qobject_cast<QLabel *>(widget);
    if (label && label->pixmap().isNull()) {
        QCOMPARE(widget->pos(), geometry.topLeft());
        QCOMPARE(widget->height(), geometry.height());
        QVERIFY(widget->width() >= geometry.width());
        QCOMPARE(label->text(), caption);
    } else {
        QCOMPARE(widget->geometry(), geometry);
    }
    if (auto *button = qobject_cast<QPushButton *>(widget))
        QCOMPARE(button->text(), caption);
    if (auto *group = qobject_cast<QGroupBox *>(widget))
        QCOMPARE(group->title(), caption);
}
