#include "pod/turtle/iri.h"

#include <QStringList>

#include <optional>

namespace corvane::pod {

namespace {

struct IriParts {
    std::optional<QString> scheme;
    std::optional<QString> authority;
    QString path;
    std::optional<QString> query;
    std::optional<QString> fragment;
};

bool isSchemeChar(QChar c, bool first)
{
    const bool alpha = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (first)
        return alpha;
    return alpha || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

// Length of the scheme (without ':'), or -1 when `iri` has none.
qsizetype schemeLength(QStringView iri)
{
    for (qsizetype i = 0; i < iri.size(); ++i) {
        const QChar c = iri[i];
        if (c == u':')
            return i > 0 ? i : -1;
        if (!isSchemeChar(c, i == 0))
            return -1;
    }
    return -1;
}

// Splits as the regular expression of RFC 3986 appendix B does.
IriParts split(QStringView iri)
{
    IriParts parts;
    qsizetype pos = 0;
    if (const qsizetype n = schemeLength(iri); n > 0) {
        parts.scheme = iri.left(n).toString();
        pos = n + 1;
    }
    if (iri.sliced(pos).startsWith(u"//")) {
        qsizetype end = pos + 2;
        while (end < iri.size() && iri[end] != u'/' && iri[end] != u'?' && iri[end] != u'#')
            ++end;
        parts.authority = iri.sliced(pos + 2, end - pos - 2).toString();
        pos = end;
    }
    qsizetype end = pos;
    while (end < iri.size() && iri[end] != u'?' && iri[end] != u'#')
        ++end;
    parts.path = iri.sliced(pos, end - pos).toString();
    pos = end;
    if (pos < iri.size() && iri[pos] == u'?') {
        end = pos + 1;
        while (end < iri.size() && iri[end] != u'#')
            ++end;
        parts.query = iri.sliced(pos + 1, end - pos - 1).toString();
        pos = end;
    }
    if (pos < iri.size() && iri[pos] == u'#')
        parts.fragment = iri.sliced(pos + 1).toString();
    return parts;
}

// RFC 3986 5.2.4.
QString removeDotSegments(QString input)
{
    QString output;
    while (!input.isEmpty()) {
        if (input.startsWith(u"../")) {
            input.remove(0, 3);
        } else if (input.startsWith(u"./")) {
            input.remove(0, 2);
        } else if (input.startsWith(u"/./")) {
            input.remove(0, 2);
        } else if (input == u"/.") {
            input = QStringLiteral("/");
        } else if (input.startsWith(u"/../") || input == u"/..") {
            input = input == u"/.." ? QStringLiteral("/") : input.mid(3);
            const qsizetype cut = output.lastIndexOf(u'/');
            output.truncate(cut < 0 ? 0 : cut);
        } else if (input == u"." || input == u"..") {
            input.clear();
        } else {
            const qsizetype next = input.indexOf(u'/', input.startsWith(u'/') ? 1 : 0);
            const qsizetype take = next < 0 ? input.size() : next;
            output += input.left(take);
            input.remove(0, take);
        }
    }
    return output;
}

// RFC 3986 5.2.3.
QString merge(const IriParts& base, const QString& referencePath)
{
    if (base.authority && base.path.isEmpty())
        return QLatin1Char('/') + referencePath;
    const qsizetype slash = base.path.lastIndexOf(u'/');
    return slash < 0 ? referencePath : base.path.left(slash + 1) + referencePath;
}

// RFC 3986 5.3.
QString recompose(const IriParts& parts)
{
    QString out;
    if (parts.scheme)
        out += *parts.scheme + u':';
    if (parts.authority)
        out += QStringLiteral("//") + *parts.authority;
    out += parts.path;
    if (parts.query)
        out += u'?' + *parts.query;
    if (parts.fragment)
        out += u'#' + *parts.fragment;
    return out;
}

} // namespace

bool hasIriScheme(QStringView iri)
{
    return schemeLength(iri) > 0;
}

QString resolveIri(QStringView base, QStringView reference)
{
    // An absolute IRI is taken as written: documents compare IRIs character by character.
    if (hasIriScheme(reference))
        return reference.toString();
    const IriParts r = split(reference);
    const IriParts b = split(base);
    IriParts t;
    {
        if (r.authority) {
            t.authority = r.authority;
            t.path = removeDotSegments(r.path);
            t.query = r.query;
        } else {
            if (r.path.isEmpty()) {
                t.path = b.path;
                t.query = r.query ? r.query : b.query;
            } else {
                t.path = removeDotSegments(r.path.startsWith(u'/') ? r.path : merge(b, r.path));
                t.query = r.query;
            }
            t.authority = b.authority;
        }
        t.scheme = b.scheme;
    }
    t.fragment = r.fragment;
    return recompose(t);
}

} // namespace corvane::pod
