// The condition text the filter window builds: one line per filled row of
// column, operator, value and connective, and the lines joined into the one
// condition that the table's filter receives.
#pragma once

#include <QString>
#include <QStringList>

// What the user typed or chose in one condition row, untouched.
struct TConditionRowInputs {
    QString Column;
    QString Operator;
    QString Value;
    QString Connective;
};

// The text without leading and trailing blanks and control characters.
QString TrimBlanks(const QString& text);

// The row's line, or an empty string when the row adds no line. "Német" and
// "Magyar" name the columns DEU and HUN; the value becomes a string literal
// (quotes in it doubled, so the text is compared as typed); "And" and "Or"
// stay as they are; other column and connective texts are quoted as typed.
QString ConditionLine(const TConditionRowInputs& row);

// The memo's lines, each trimmed and followed by a blank, the whole trimmed.
QString JoinConditionLines(const QStringList& lines);
