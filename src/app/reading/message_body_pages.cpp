/*
 * Holds message bodies in memory, in a hash keyed by the token that forms the first segment of a
 * page URL's path. An address is made first, content is then published under it, and lookups and
 * load checks find it by that token until the page is retired. Parts live inside their page's
 * entry, so they come and go with it.
 */
#include "app/reading/message_body_pages.h"

#include <QRandomGenerator>

namespace corvane {

namespace {

QString newToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    // Four 32-bit words are 16 bytes, so a token is 32 hex digits and holds no slash that could
    // split the path.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

bool isPageScheme(const QUrl& url)
{
    return url.scheme() == QLatin1String(MessageBodyPages::scheme);
}

} // namespace

QUrl MessageBodyPages::newPageUrl()
{
    return QUrl(QStringLiteral("%1:/%2/page.html").arg(QLatin1String(scheme), newToken()));
}

void MessageBodyPages::publish(const QUrl& page, QByteArray html, bool remoteContentAllowed, std::vector<BodyPagePart> parts)
{
    m_pages.insert(tokenOf(page), Page { std::move(html), remoteContentAllowed, std::move(parts) });
}

QUrl MessageBodyPages::partUrl(const QUrl& page, int index)
{
    return QUrl(QStringLiteral("%1:/%2/part/%3").arg(QLatin1String(scheme), tokenOf(page)).arg(index));
}

void MessageBodyPages::retire(const QUrl& page)
{
    m_pages.remove(tokenOf(page));
}

QString MessageBodyPages::tokenOf(const QUrl& url)
{
    if (!isPageScheme(url))
        return {};
    // "/ab12/part/3" splits at the slashes into "", "ab12", "part" and "3", so section 1 is the
    // token.
    return url.path().section(QLatin1Char('/'), 1, 1);
}

std::optional<BodyPagePart> MessageBodyPages::find(const QUrl& url) const
{
    const auto page = m_pages.constFind(tokenOf(url));
    if (page == m_pages.constEnd())
        return std::nullopt;
    const QString rest = url.path().section(QLatin1Char('/'), 2);
    if (rest == u"page.html")
        return BodyPagePart { QByteArrayLiteral("text/html;charset=utf-8"), page->html };
    if (rest.startsWith(u"part/")) {
        bool ok = false;
        const int index = rest.mid(5).toInt(&ok);
        // An index past the stored parts, or text that is no whole number such as "3/x", finds
        // nothing.
        if (ok && index >= 0 && index < static_cast<int>(page->parts.size()))
            return page->parts[static_cast<size_t>(index)];
    }
    return std::nullopt;
}

bool MessageBodyPages::allows(const QUrl& url, const QUrl& firstParty, bool navigation) const
{
    if (isPageScheme(url)) {
        if (navigation)
            return find(url).has_value();
        // Requiring the same token keeps one message's page from loading the parts of another.
        return find(url).has_value() && tokenOf(url) == tokenOf(firstParty);
    }
    if (navigation)
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"data")
        return true;
    if (scheme == u"http" || scheme == u"https") {
        const auto page = m_pages.constFind(tokenOf(firstParty));
        return page != m_pages.constEnd() && page->remoteContentAllowed && !url.host().isEmpty();
    }
    return false;
}

MessageBodyPages& messageBodyPages()
{
    static MessageBodyPages pages;
    return pages;
}

} // namespace corvane
