// The application's default error box: what the user sees of an error that no
// window handles.
#pragma once

#include <QString>

#include <exception>
#include <functional>

// The text shown for an error message: a full stop is appended when the last
// character's code is above that of "." (so "Hiba" gains one, while "Hiba.",
// "Hiba!" and "Hiba " stay as they are).
QString ErrorBoxText(const QString& message);

// Shows the error in a modal box with an error icon and an OK button, captioned
// with the application title and owned by the main window.
void ShowErrorBox(const QString& message);

// The error box for a caught exception: the engine's text for the program's own
// exceptions, what() for any other.
void ShowExceptionBox(const std::exception& error);

// Runs what a control does for the user. An error goes to the default error
// box; an abort (EAbort) ends the action silently.
void ReportExceptions(const std::function<void()>& action);
