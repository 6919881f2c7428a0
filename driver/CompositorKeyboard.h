#pragma once

#include <Qt>

class QWidget;

// Keys pressed on the compositor's own virtual keyboard, through GNOME's
// remote desktop service on the session bus, where a Wayland client's test
// cannot reach the seat itself: the compositor delivers them to the surface
// it gave the keyboard focus, as it delivers a user's keys. Only a Wayland
// client under mutter has it.

// Whether the program is a Wayland client of a compositor that takes keys
// this way.
bool compositorKeysAvailable();

// Runs events until the compositor has answered every request the program
// made before, and the program has taken in the answers: an activation a
// click on another of its windows asked for, say, which moves the keyboard
// there some time after the click. True where it has; false elsewhere, or
// where the compositor did not answer within a few seconds.
bool compositorSettled();

// Presses and releases `key` with `modifiers` held on the compositor's
// keyboard, and runs events until `target` has seen the press. Fails
// (false) where the compositor takes no keys or `target` saw no press: then
// the key went to another surface, or nowhere.
bool compositorKeyClick(QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers = {});
