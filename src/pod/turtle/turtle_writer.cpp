#include "pod/turtle/turtle_writer.h"

#include <QSet>

namespace corvane::pod {

namespace {

const QString kXsd = QStringLiteral("http://www.w3.org/2001/XMLSchema#");

QString unicodeEscape(char32_t c)
{
    return QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
}

QString escapeLiteral(const QString& value)
{
    QString out;
    out.reserve(value.size() + 2);
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += unicodeEscape(c.unicode());
            else
                out += c;
        }
    }
    return out;
}

// IRIREF forbids controls, space and <>"{}|^`\ even as \u escapes, so the writer
// percent-encodes them (URLs from QUrl's encoded form never contain them).
QString escapeIri(const QString& iri)
{
    static const QString forbidden = QStringLiteral("<>\"{}|^`\\");
    QString out;
    for (const QChar c : iri) {
        if (c.unicode() <= 0x20 || forbidden.contains(c))
            out += u'%' + QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
        else
            out += c;
    }
    return out;
}

bool isSimpleLocalName(QStringView name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        const bool digit = (c >= u'0' && c <= u'9') || c == u'-';
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

bool isWholeNumber(const QString& value)
{
    const qsizetype start = value.startsWith(u'-') ? 1 : 0;
    if (value.size() == start)
        return false;
    for (qsizetype i = start; i < value.size(); ++i) {
        if (value[i] < u'0' || value[i] > u'9')
            return false;
    }
    bool fits = false;
    value.toInt(&fits);
    return fits;
}

class Abbreviator {
public:
    explicit Abbreviator(const QList<TurtlePrefix>& prefixes) : m_prefixes(prefixes)
    {
        m_prefixes.append({QStringLiteral("xsd"), kXsd});
    }

    QString name(const QString& iri)
    {
        for (qsizetype i = 0; i < m_prefixes.size(); ++i) {
            const TurtlePrefix& prefix = m_prefixes[i];
            if (iri.startsWith(prefix.iri) && isSimpleLocalName(QStringView(iri).sliced(prefix.iri.size()))) {
                m_used.insert(i);
                return prefix.label + u':' + iri.sliced(prefix.iri.size());
            }
        }
        return u'<' + escapeIri(iri) + u'>';
    }

    QString declarations() const
    {
        QString out;
        for (qsizetype i = 0; i < m_prefixes.size(); ++i) {
            if (m_used.contains(i))
                out += QStringLiteral("@prefix %1: <%2> .\n").arg(m_prefixes[i].label, escapeIri(m_prefixes[i].iri));
        }
        return out;
    }

private:
    QList<TurtlePrefix> m_prefixes;
    QSet<qsizetype> m_used;
};

} // namespace

QByteArray writeLiteralTurtle(const QList<LiteralSubject>& subjects, const QList<TurtlePrefix>& prefixes)
{
    Abbreviator abbreviator(prefixes);
    QStringList blocks;
    for (const LiteralSubject& subject : subjects) {
        if (subject.statements.isEmpty())
            continue;
        QString block = u'<' + escapeIri(subject.subject) + QStringLiteral(">\n");
        for (qsizetype i = 0; i < subject.statements.size(); ++i) {
            const LiteralStatement& statement = subject.statements[i];
            const QString type = abbreviator.name(kXsd + (isWholeNumber(statement.value) ? "int" : "string"));
            block += QStringLiteral("    %1 \"%2\"^^%3 %4\n")
                         .arg(abbreviator.name(statement.predicate), escapeLiteral(statement.value), type,
                              i + 1 == subject.statements.size() ? QStringLiteral(".") : QStringLiteral(";"));
        }
        blocks.append(block);
    }
    return (abbreviator.declarations() + u'\n' + blocks.join(u'\n')).toUtf8();
}

} // namespace corvane::pod
