/*
 * Reads Link headers with a single position that moves forward through the text; the helpers take
 * it by reference and leave it on the first character they did not use. linkTarget() searches the
 * parsed links of a response for a relation and resolves the match, and aclLinkOf() adds the
 * origin test on top.
 */
#include "pod/client/link_header.h"

#include "base/log.h"
#include "pod/client/pod_paths.h"

namespace corvane::pod {
namespace {

// Reads a parameter value: a quoted string (with backslash escapes) or a token.
QString readParameterValue(QByteArrayView text, qsizetype& pos)
{
    // Bytes are gathered first and decoded once, because a UTF-8 character may span several of
    // them.
    QByteArray value;
    if (pos < text.size() && text[pos] == '"') {
        ++pos;
        // Commas and semicolons inside quotes belong to the value, so a header cannot simply be
        // split at commas. A missing closing quote lets the value run to the end of the text.
        while (pos < text.size() && text[pos] != '"') {
            // The backslash is dropped and the next character taken as it is, even a quote; a
            // backslash at the very end is kept.
            if (text[pos] == '\\' && pos + 1 < text.size())
                ++pos;
            value.append(text[pos++]);
        }
        if (pos < text.size())
            ++pos;  // closing quote
    } else {
        while (pos < text.size() && text[pos] != ';' && text[pos] != ',')
            value.append(text[pos++]);
    }
    return QString::fromUtf8(value).trimmed();
}

void skipSpace(QByteArrayView text, qsizetype& pos)
{
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
}

} // namespace

std::vector<LinkValue> parseLinkHeader(QByteArrayView text)
{
    std::vector<LinkValue> links;
    qsizetype pos = 0;
    while (pos < text.size()) {
        skipSpace(text, pos);
        if (pos >= text.size())
            break;
        if (text[pos] != '<') {
            // Not a link: skip to the next comma outside quotes.
            bool quoted = false;
            while (pos < text.size() && (quoted || text[pos] != ',')) {
                if (text[pos] == '"')
                    quoted = !quoted;
                ++pos;
            }
            // Steps over the comma. At the end of the text this goes one past it, which the loop
            // condition allows for.
            ++pos;
            continue;
        }
        const qsizetype close = text.indexOf('>', pos);
        // Without a ">" the rest cannot be divided into links, so the ones found so far are
        // returned.
        if (close < 0)
            break;
        LinkValue link;
        link.target = QString::fromUtf8(text.sliced(pos + 1, close - pos - 1)).trimmed();
        pos = close + 1;
        // Each round moves the position forward by at least one character, so malformed parameters
        // cannot keep the loop running.
        while (true) {
            skipSpace(text, pos);
            if (pos >= text.size() || text[pos] == ',') {
                ++pos;
                break;
            }
            if (text[pos] != ';') {  // stray characters: drop them up to the next separator
                ++pos;
                continue;
            }
            ++pos;
            skipSpace(text, pos);
            QByteArray name;
            // A parameter without "=" stops at the next separator and keeps an empty value.
            while (pos < text.size() && text[pos] != '=' && text[pos] != ';' && text[pos] != ',')
                name.append(text[pos++]);
            QString value;
            if (pos < text.size() && text[pos] == '=') {
                ++pos;
                skipSpace(text, pos);
                value = readParameterValue(text, pos);
            }
            // Only the first "rel" parameter counts (RFC 8288, section 3.3).
            if (name.trimmed().toLower() == "rel" && link.rels.isEmpty())
                link.rels = value.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
        links.push_back(std::move(link));
    }
    return links;
}

std::optional<QUrl> linkTarget(const HttpResponse& response, const QUrl& requestUrl, QStringView rel)
{
    const QString wanted = rel.toString().toLower();
    // After a redirect, a relative target belongs to the address that answered, not to the one
    // asked for.
    const QUrl base = response.url.isEmpty() ? requestUrl : response.url;
    for (const auto& [name, value] : response.headers) {
        if (QByteArrayView(name).compare("link", Qt::CaseInsensitive) != 0)
            continue;
        for (const LinkValue& link : parseLinkHeader(value)) {
            if (link.rels.contains(wanted))
                return base.resolved(QUrl(link.target));
        }
    }
    return std::nullopt;
}

std::optional<QUrl> aclLinkOf(const HttpResponse& response, const QUrl& requestUrl)
{
    std::optional<QUrl> acl = linkTarget(response, requestUrl, u"acl");
    // The comparison is with the address asked for, so a relative link in an answer that came from
    // another origin is refused too.
    if (acl && !sameOrigin(*acl, requestUrl)) {
        logLine(u"PodClient", QStringLiteral("ignored an access-control document on another origin for %1")
                                  .arg(requestUrl.toString()));
        return std::nullopt;
    }
    return acl;
}

} // namespace corvane::pod
