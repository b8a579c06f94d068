// The main window opens the dictionary table in the working directory when it
// is first shown. Window tests run where a small dictionary lies: it is made
// once per run with lexorda-admin and copied into each test's directory.
#pragma once

#include <QString>

// Copies the files of the small dictionary (table Deu_Hun) into dir.
void CopyDictionaryInto(const QString& dir);
