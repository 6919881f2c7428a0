#pragma once

#include <QRect>
#include <QString>

class QWidget;

// Checks that `window` is one of the program's small windows as designed:
// its caption, a fixed client size, a caption bar with a close button only,
// and the shared look (white background, the dialog font).
void compareToolWindow(const QWidget *window, const QString &caption, const QSize &size);

// Compares a control of a window with its row of the designed layout: its
// class, the parent it sits in, its geometry and its caption (a button's or
// label's text, a group box's title). A label with text may be wider than
// designed, as labels grow to their text.
void compareControl(QWidget *window, const QString &name, const QString &kind,
                    const QString &parent, const QRect &geometry, const QString &caption);
