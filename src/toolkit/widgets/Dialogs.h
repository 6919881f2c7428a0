#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace toolkit {

// Both are centred, frame included, on the available area of the screen of
// `over`, the window the user was at; not under the mouse pointer, where Qt
// puts a dialog without a parent.

// Modal information message: application title, no icon, one OK button that
// also answers Esc.
void showMessage(const QString &text, const QWidget *over);

// Modal one-line prompt, its edit preset to `preset`
// with the text selected so typing replaces it, at most `maxLength`
// characters long. Returns the edited text on OK, nothing on Cancel, Esc or
// closing. Raises "Cannot show the prompt %s" (its caption) when the
// toolkit's prompt has no single edit box to limit.
std::optional<QString> inputQuery(const QString &caption, const QString &prompt,
                                  const QString &preset, int maxLength, const QWidget *over);

} // namespace toolkit
