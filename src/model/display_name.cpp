/*
 * Derives a readable name from an address text. The trimmed text is first tried as "Name <addr>",
 * then as an http or https URL whose first path segment supplies the name, and is otherwise shown
 * as it is. Lists apply the same steps to each entry, keeping order and duplicates.
 */
#include "model/display.h"

#include <QUrl>

namespace corvane {
namespace {

bool isLineTerminator(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

struct NameAndAddress {
    QString name;
    QString address;
};

// Matches "^(.*)<([^>]+)>$" (where "." stops at line terminators) without a regex engine:
// the name is everything before the last "<" that opens a non-empty, ">"-free address
// running to the final ">".
std::optional<NameAndAddress> splitAngleAddress(const QString& text)
{
    const qsizetype n = text.size();
    // The shortest match is "<a>", three characters.
    if (n < 3 || text.back() != u'>')
        return std::nullopt;
    qsizetype nameLimit = 0;  // the name may not extend past the first line terminator
    while (nameLimit < n && !isLineTerminator(text[nameLimit]))
        ++nameLimit;
    // Scans backwards from just before the final ">". Another ">" on the way rules out a match,
    // and "<" counts only if at least one character follows it before the end: "a<>" gives none.
    for (qsizetype open = n - 2; open >= 0; --open) {
        const QChar c = text[open];
        if (c == u'>')
            return std::nullopt;
        if (c == u'<' && open <= n - 3 && open <= nameLimit)
            return NameAndAddress{text.left(open), text.mid(open + 1, n - open - 2)};
    }
    return std::nullopt;
}

QString withoutEnclosingQuotes(QString name)
{
    // Each end is handled by itself, so a lone quote is removed too, and at most one per end.
    if (name.startsWith(u'"'))
        name.remove(0, 1);
    if (name.endsWith(u'"'))
        name.chop(1);
    return name;
}

// "jane-doe_smith" -> "Jane Doe Smith".
QString nameFromSegment(const QString& segment)
{
    QStringList words;
    QString word;
    const auto flush = [&] {
        // Empty words are skipped, so "jane--doe" gives "Jane Doe". Only the first letter changes;
        // capitals further on stay.
        if (!word.isEmpty())
            words.append(QString(word[0]).toUpper() + word.mid(1));
        word.clear();
    };
    for (const QChar c : segment) {
        if (c == u'-' || c == u'_')
            flush();
        else
            word += c;
    }
    flush();
    return words.join(u' ');
}

std::optional<QString> firstPathSegment(const QString& url)
{
    const QUrl parsed(url);
    if (!parsed.isValid())
        return std::nullopt;
    const QStringList segments = parsed.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return std::nullopt;
    return segments.front();
}

} // namespace

QString displayName(const QString& address)
{
    const QString text = address.trimmed();
    if (const auto parts = splitAngleAddress(text)) {
        const QString name = withoutEnclosingQuotes(parts->name.trimmed());
        // "<a@b>" and "\"\" <a@b>" have no name left, so the address is shown.
        return name.isEmpty() ? parts->address.trimmed() : name;
    }
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"))) {
        const auto segment = firstPathSegment(text);
        // A URL without a path segment is shown whole.
        return segment ? nameFromSegment(*segment) : text;
    }
    return text;
}

QString displayNameList(const QStringList& addresses)
{
    QStringList names;
    names.reserve(addresses.size());
    for (const QString& address : addresses)
        names.append(displayName(address));
    return names.join(QStringLiteral(", "));
}

} // namespace corvane
