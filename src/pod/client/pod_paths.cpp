/*
 * Builds and takes apart URLs inside a Pod, working on percent-decoded paths throughout. Paths
 * become URLs in urlBelow, which joins, resolves dot segments and encodes again; the file,
 * container and resource variants all feed into it. pathInPod goes the other way, and
 * isProtectedUrl judges its result, so both directions must keep to the same decoded form without
 * dot segments. Only constant tables outlive a call.
 */
#include "pod/client/pod_paths.h"

#include "base/format_constants.h"

#include <QStringList>

#include <array>

namespace corvane::pod {
namespace {

// Every scheme but https counts as port 80. sameOrigin needs this so that https without a port
// equals https with port 443.
int defaultPort(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

QString appFolderPath()
{
    return QString::fromLatin1(format::kAppDirectory.data(), qsizetype(format::kAppDirectory.size()));
}

// Resolves "." and ".." the way RFC 3986 does for a path that starts with "/": ".." never
// climbs above the root. A trailing "/" (or a final "." or "..") keeps the result a container.
QString removeDotSegments(const QString& path)
{
    // For example, "/a/./b/../c/.." keeps "a", drops "b" and then "c", and comes out as "/a/". An
    // empty path gives "/".
    const QStringList segments = path.split(QLatin1Char('/'));
    QStringList kept;
    bool endsAsContainer = false;
    for (qsizetype i = 1; i < segments.size(); ++i) {  // segments[0] is the empty text before the first "/"
        const QString& segment = segments[i];
        const bool last = i == segments.size() - 1;
        if (segment == QLatin1String(".")) {
            endsAsContainer = last;
        } else if (segment == QLatin1String("..")) {
            if (!kept.isEmpty())
                kept.removeLast();
            endsAsContainer = last;
        } else {
            // The empty text after a trailing "/" is kept as well, so "/a/" joins back to "/a/"
            // and a doubled "/" inside a path survives.
            kept.append(segment);
            endsAsContainer = false;
        }
    }
    QString result = QLatin1Char('/') + kept.join(QLatin1Char('/'));
    // With nothing kept the result is already "/", and a second slash would make it "//".
    if (endsAsContainer && !result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    return result;
}

} // namespace

bool isInboxContainer(const QUrl& url)
{
    // Dot segments are resolved before the comparison, so ".../inbox/x/.." matches too, while
    // ".../inbox" without its final "/" does not. The "/" in front makes the data directory start
    // at a segment boundary.
    return url.query().isEmpty() && url.fragment().isEmpty()
        && removeDotSegments(url.path(QUrl::FullyDecoded)).endsWith(u'/' + dataDirectoryPath() + QStringLiteral("/inbox/"));
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

QString dataDirectoryPath()
{
    return QString::fromLatin1(format::kDataDirectory.data(), qsizetype(format::kDataDirectory.size()));
}

bool isAbsoluteUrl(QStringView text)
{
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

QUrl podRootFromWebIdAddress(const QString& webId)
{
    // QUrl lowercases the scheme while parsing, so the exact comparisons below also accept
    // "HTTPS".
    const QUrl url(webId, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || url.host().isEmpty())
        return {};
    const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QUrl root = url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery | QUrl::RemoveUserInfo);
    // "/u1/profile/card" becomes "/u1/". DecodedMode matches the FullyDecoded read above: a
    // literal "%" in the segment is encoded again instead of being taken for an escape.
    root.setPath(segments.isEmpty() ? QStringLiteral("/") : QLatin1Char('/') + segments.first() + QLatin1Char('/'),
                 QUrl::DecodedMode);
    return root;
}

QUrl urlBelow(const QUrl& base, const QString& relativePath)
{
    QString basePath = base.path(QUrl::FullyDecoded);
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    QString relative = relativePath;
    // A leading "/" would otherwise leave an empty segment in the joined path; "/x" and "x" give
    // the same URL.
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    QUrl url = base.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery);
    // Dots are resolved after joining, so a ".." in the relative part can also remove segments of
    // the base.
    url.setPath(removeDotSegments(basePath + relative), QUrl::DecodedMode);
    return url;
}

QUrl fileUrlIn(const QUrl& podRoot, const QString& pathFromRoot)
{
    return urlBelow(podRoot, pathFromRoot);
}

QUrl containerUrlIn(const QUrl& podRoot, const QString& pathFromRoot)
{
    // An empty path stays empty and yields the Pod root's own container.
    QString path = pathFromRoot;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return urlBelow(podRoot, path);
}

QUrl resourceUrlIn(const QUrl& podRoot, const QString& pathOrUrl, PathBase base)
{
    // An absolute URL ignores both podRoot and base, so the result may lie in another Pod;
    // pathInPod tells whether it does.
    if (isAbsoluteUrl(pathOrUrl))
        return QUrl(pathOrUrl).adjusted(QUrl::NormalizePathSegments);
    switch (base) {
    case PathBase::DataDirectory:
        return urlBelow(containerUrlIn(podRoot, dataDirectoryPath()), pathOrUrl);
    case PathBase::AppFolder:
        return urlBelow(containerUrlIn(podRoot, appFolderPath()), pathOrUrl);
    case PathBase::PodRoot:
        break;
    }
    return urlBelow(podRoot, pathOrUrl);
}

std::optional<QString> pathInPod(const QUrl& podRoot, const QUrl& url)
{
    if (podRoot.isEmpty() || !sameOrigin(podRoot, url))
        return std::nullopt;
    // The closing "/" keeps a root "/u1" from claiming "/u1x/a", which merely starts with the same
    // letters.
    QString rootPath = podRoot.path(QUrl::FullyDecoded);
    if (!rootPath.endsWith(QLatin1Char('/')))
        rootPath += QLatin1Char('/');
    // Resolving first means "/u1/../u2/x" is compared as "/u2/x" and falls outside the root
    // "/u1/". The root's own URL yields an empty path, not none.
    const QString path = removeDotSegments(url.path(QUrl::FullyDecoded));
    if (!path.startsWith(rootPath))
        return std::nullopt;
    return path.mid(rootPath.size());
}

bool isProtectedPath(const QString& pathFromRoot)
{
    // Matching is exact, so the argument must have the form pathInPod returns: decoded, dot-free
    // and without the root's leading "/". Of the top folders only the ".acl" directly inside is
    // covered, not the other files in them.
    const QString app = appFolderPath();
    static const std::array<QLatin1String, 4> keyFiles = {
        QLatin1String("/encryption/enc-keys.ttl"),
        QLatin1String("/encryption/ind-keys.ttl"),
        QLatin1String("/encryption/key-change.ttl"),
        QLatin1String("/sharing/public-key.ttl"),
    };
    static const std::array<QLatin1String, 3> topFolders = {
        QLatin1String("/data/"),
        QLatin1String("/encryption/"),
        QLatin1String("/sharing/"),
    };
    for (const QLatin1String& file : keyFiles) {
        const QString path = app + file;
        if (pathFromRoot == path || pathFromRoot == path + QLatin1String(".acl"))
            return true;
    }
    for (const QLatin1String& folder : topFolders) {
        if (pathFromRoot == app + folder + QLatin1String(".acl"))
            return true;
    }
    return false;
}

bool isProtectedUrl(const QUrl& podRoot, const QUrl& url)
{
    const std::optional<QString> path = pathInPod(podRoot, url);
    return path && isProtectedPath(*path);
}

bool isValidContainerName(QStringView name)
{
    // Refusing a leading "." also rules out "." and "..", which removeDotSegments would swallow as
    // path steps.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    static const QString forbidden = QStringLiteral("/\\#?%&+@=<>\"|*:!");
    for (const QChar c : name) {
        if (c.isSpace() || c.category() == QChar::Other_Control || forbidden.contains(c))
            return false;
    }
    return true;
}

QUrl parentContainerOf(const QUrl& url)
{
    QString path = url.path(QUrl::FullyDecoded);
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Both "/a/b/" and "/a/b.ttl" give "/a/". The root "/" is chopped to empty text, finds no
    // slash and is its own parent, so a loop that climbs must stop there.
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    QUrl parent = url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery);
    parent.setPath(cut < 0 ? QStringLiteral("/") : path.left(cut + 1), QUrl::DecodedMode);
    return parent;
}

QString lastSegmentOf(const QUrl& url)
{
    QString path = url.path(QUrl::FullyDecoded);
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Without a slash lastIndexOf returns -1 and the whole text is taken; for the root that is
    // empty.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace corvane::pod
