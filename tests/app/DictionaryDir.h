// The main window opens the dictionary table in the working directory when it
// is first shown. Window tests run where a small dictionary lies: it is made
// once per run with lexorda-admin and copied into each test's directory.
#pragma once

#include <QByteArray>
#include <QString>

// Copies the files of the small dictionary (table Deu_Hun) into dir.
void CopyDictionaryInto(const QString& dir);

// Makes the dictionary table Deu_Hun in the folder tables (which must not be
// there yet) with lexorda-admin, from a word list: tab-separated DEU, HUN and
// LEIR, a header line first. Its DEU and HUN keys are collated German and
// Hungarian as the sample dictionary's are or, with collated false, in the
// engine's own ordering. The list is written next to the folder, as
// tables + ".tsv". Throws when lexorda-admin fails.
void MakeDictionary(const QString& tables, const QByteArray& words, bool collated = true);

// Copies the files (not the subfolders) of the folder from into the folder to;
// false when one of them cannot be copied.
bool CopyFiles(const QString& from, const QString& to);
