// A small registry of named visual styles. A style is a Qt style sheet that the
// program carries (usually as a resource) and registers under a display name;
// applying a name puts that sheet on the whole application.
#pragma once

#include <QString>

// Reads the style sheet file and registers it under the name, replacing an
// earlier style of that name. Returns false (and registers nothing) when the
// file cannot be read.
bool RegisterNamedStyle(const QString& name, const QString& styleSheetPath);

bool IsNamedStyleRegistered(const QString& name);

// Applies the named style to the application. An unregistered name shows an
// error box (error icon, OK, the application title as caption) with the text
// "Style '<name>' not found", leaves the look as it is and returns false.
bool ApplyNamedStyle(const QString& name);
