#pragma once

#include <QString>
#include <optional>

namespace toolkit {

// Modal information message: application title, no icon, one OK button that
// also answers Esc, centred on the screen.
void showMessage(const QString &text);

// Modal one-line prompt centred on the screen, its edit preset to `preset`
// with the text selected so typing replaces it, at most `maxLength`
// characters long. Returns the edited text on OK, nothing on Cancel, Esc or
// closing. Raises "Cannot show the prompt %s" (its caption) when the
// toolkit's prompt has no single edit box to limit.
std::optional<QString> inputQuery(const QString &caption, const QString &prompt,
                                  const QString &preset, int maxLength);

} // namespace toolkit
