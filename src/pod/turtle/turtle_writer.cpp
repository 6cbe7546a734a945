/*
 * Builds a Turtle document in memory from subjects with literal values. The body is written first,
 * and while it grows the Abbreviator shortens IRIs and remembers which prefixes it used. Only then
 * can the @prefix lines be made, which go in front of the body. Escaping differs by place:
 * literals get backslash escapes, IRIs get percent-encoding.
 */
#include "pod/turtle/turtle_writer.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace corvane::pod {

namespace {

const QString kXsd = QStringLiteral("http://www.w3.org/2001/XMLSchema#");

QString unicodeEscape(char32_t c)
{
    return QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
}

bool isPlainLiteralChar(QChar c)
{
    return c.unicode() >= 0x20 && c.unicode() != 0x7f && c != u'"' && c != u'\\';
}

void appendEscapedLiteral(QString& out, const QString& value)
{
    if (std::all_of(value.cbegin(), value.cend(), isPlainLiteralChar)) {
        out += value;  // the usual case: base64, paths
        return;
    }
    // Walks UTF-16 units. Surrogates match no case and are copied as they are, so characters
    // outside the basic plane stay whole.
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '"': out += QLatin1StringView("\\\""); break;
        case '\\': out += QLatin1StringView("\\\\"); break;
        case '\n': out += QLatin1StringView("\\n"); break;
        case '\r': out += QLatin1StringView("\\r"); break;
        case '\t': out += QLatin1StringView("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += unicodeEscape(c.unicode());
            else
                out += c;
        }
    }
}

// IRIREF forbids controls, space and <>"{}|^`\ even as \u escapes, so the writer
// percent-encodes them (URLs from QUrl's encoded form never contain them).
void appendEscapedIri(QString& out, const QString& iri)
{
    static const QString forbidden = QStringLiteral("<>\"{}|^`\\");
    const auto allowed = [](QChar c) { return c.unicode() > 0x20 && !forbidden.contains(c); };
    if (std::all_of(iri.cbegin(), iri.cend(), allowed)) {
        out += iri;
        return;
    }
    for (const QChar c : iri) {
        // Two digits always suffice, since whatever fails the test is ASCII: a newline (0xA) is
        // padded to %0A, and "{" becomes %7B.
        if (!allowed(c))
            out += u'%' + QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
        else
            out += c;
    }
}

QString escapeIri(const QString& iri)
{
    QString out;
    appendEscapedIri(out, iri);
    return out;
}

// Accepts a narrower set than Turtle does: ASCII letters and "_" anywhere, digits and "-" after
// the first character. A rest such as "a/b" or "1st" fails and the IRI is written in full, so no
// local name ever needs escaping.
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

// Chooses between xsd:int and xsd:string. The digit test comes first because toInt alone is more
// lenient, for example about surrounding spaces. "-12" passes; "", "-" and "+5" do not, and
// 2147483648 consists of digits but overflows, so it stays a string.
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
        // Added last, so a caller's prefix that also matches an xsd IRI is preferred.
        m_prefixes.append({QStringLiteral("xsd"), kXsd});
    }

    // The first prefix in list order that leaves a simple local name wins, not the longest. Using
    // it marks it for declarations(); an IRI without a match comes back in angle brackets.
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

    // Must run after the last call of name(), or prefixes used later would lack their @prefix
    // line. Walking the list rather than the set keeps the order fixed.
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
    // Written piece by piece into one text: the file-key index has three statements for
    // every encrypted file of the Pod and is written whole for every new one. The same
    // predicates and datatypes come back on every subject, so each is abbreviated once.
    Abbreviator abbreviator(prefixes);
    QHash<QString, QString> names;
    const auto name = [&](const QString& iri) -> const QString& {
        auto known = names.constFind(iri);
        if (known == names.constEnd())
            known = names.insert(iri, abbreviator.name(iri));
        return *known;
    };
    const QString intType = kXsd + QStringLiteral("int");
    const QString stringType = kXsd + QStringLiteral("string");
    QString body;
    bool first = true;
    for (const LiteralSubject& subject : subjects) {
        if (subject.statements.isEmpty())
            continue;
        if (!first)
            body += u'\n';  // a blank line between subjects
        first = false;
        body += u'<';
        appendEscapedIri(body, subject.subject);
        body += QLatin1StringView(">\n");
        for (qsizetype i = 0; i < subject.statements.size(); ++i) {
            const LiteralStatement& statement = subject.statements[i];
            // Copied, not held by reference: the name() call for the predicate may insert into the
            // hash, and that can move the entry the reference points to.
            const QString type = name(isWholeNumber(statement.value) ? intType : stringType);
            body += QLatin1StringView("    ");
            body += name(statement.predicate);
            body += QLatin1StringView(" \"");
            appendEscapedLiteral(body, statement.value);
            body += QLatin1StringView("\"^^");
            body += type;
            body += i + 1 == subject.statements.size() ? QLatin1StringView(" .\n") : QLatin1StringView(" ;\n");
        }
    }
    // Without any statement there are no declarations and no body, and the result is a single
    // newline.
    QByteArray out = abbreviator.declarations().toUtf8();
    out += '\n';
    out += body.toUtf8();
    return out;
}

} // namespace corvane::pod
