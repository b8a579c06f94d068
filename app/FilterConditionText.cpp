/*
 * Turns the filter window's rows into condition text: every part is trimmed first, the column and
 * connective are mapped or quoted, the value becomes a string literal, and the lines are joined
 * with single blanks.
 */
#include "app/FilterConditionText.h"

namespace {

QString Quoted(const QString& text) {
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// A string literal of the condition language: a quote inside is written twice.
QString StringLiteral(const QString& text) {
    QString inner = text;
    inner.replace(QLatin1Char('\''), QStringLiteral("''"));
    return Quoted(inner);
}

}  // namespace

QString TrimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    // Any code unit up to 32 counts as blank, so tabs and line breaks go too, while Unicode spaces
    // above 32 stay.
    while (first < last && text.at(first).unicode() <= 32)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}

QString ConditionLine(const TConditionRowInputs& row) {
    const QString column = TrimBlanks(row.Column);
    QString columnText;
    if (column == QStringLiteral("Német"))
        columnText = QStringLiteral("DEU");
    else if (column == QStringLiteral("Magyar"))
        columnText = QStringLiteral("HUN");
    else if (!column.isEmpty())
        columnText = Quoted(column);

    const QString operatorText = TrimBlanks(row.Operator);

    const QString value = TrimBlanks(row.Value);
    QString valueText;
    if (!value.isEmpty())
        valueText = StringLiteral(value);
    else if (!column.isEmpty() && !operatorText.isEmpty())
        valueText = QStringLiteral("''");
    else
        valueText = row.Value;  // empty or blanks, as typed

    const QString connective = TrimBlanks(row.Connective);
    QString connectiveText;
    if (connective == QStringLiteral("And") || connective == QStringLiteral("Or"))
        connectiveText = connective;
    else if (!connective.isEmpty())
        connectiveText = Quoted(connective);

    if ((columnText + operatorText + valueText + connectiveText).isEmpty())
        return QString();
    // The three blanks are always written: column "Német", operator "=", value "it's" and no
    // connective give "DEU = 'it''s' " with a trailing blank, which the join trims.
    return columnText + QLatin1Char(' ') + operatorText + QLatin1Char(' ') + valueText + QLatin1Char(' ') +
           connectiveText;
}

QString JoinConditionLines(const QStringList& lines) {
    QString joined;
    for (const QString& line : lines)
        joined += TrimBlanks(line) + QLatin1Char(' ');
    return TrimBlanks(joined);
}
