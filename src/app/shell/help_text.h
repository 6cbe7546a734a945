#pragma once
// The shape of every Markdown help text shown as a tooltip: an empty line, the bold title
// line, an empty line, the paragraph lines (soft breaks of one paragraph), two empty lines.

#include <QString>
#include <QStringList>

namespace corvane {

inline QString markdownHelpText(const QString& boldTitle, const QStringList& paragraphLines)
{
    return QStringLiteral("\n") + boldTitle + QStringLiteral("\n\n") + paragraphLines.join(u'\n')
        + QStringLiteral("\n\n\n");
}

} // namespace corvane
