/*
 * Turns a container's Turtle listing into its direct members, split into files and containers.
 * Each ldp:contains triple about the container itself runs through tests of origin, repetition,
 * path prefix and name, and the first one that fails drops it silently. Paths are compared
 * decoded, while the member's URL is kept as listed.
 */
#include "pod/client/container_listing.h"

#include "pod/client/pod_paths.h"
#include "pod/turtle/turtle.h"

namespace corvane::pod {
namespace {

const QLatin1String kLdpContains("http://www.w3.org/ns/ldp#contains");

QUrl withoutFragment(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery);
}

} // namespace

QStringList ContainerListing::fileNames() const
{
    QStringList names;
    for (const ContainerMember& member : files)
        names.append(member.name);
    return names;
}

QStringList ContainerListing::containerNames() const
{
    QStringList names;
    for (const ContainerMember& member : containers)
        names.append(member.name);
    return names;
}

ContainerListing parseContainerListing(QByteArrayView turtle, const QUrl& container)
{
    const QUrl self = withoutFragment(container);
    QString prefix = self.path(QUrl::FullyDecoded);
    // Without the closing "/", the container "/mail" would also accept "/mailbox/x" as a member.
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');

    ContainerListing listing;
    QList<QUrl> seen;
    for (const Triple& triple : parseTurtle(turtle, self)) {
        if (triple.predicate != kLdpContains || triple.objectKind != RdfTermKind::Iri)
            continue;
        if (withoutFragment(QUrl(triple.subject)) != self)
            continue;
        const QUrl member(triple.object);
        if (!member.isValid() || !sameOrigin(member, self) || seen.contains(member))
            continue;
        // For the prefix "/mail/", "/mail/a%20b.txt" becomes the file "a b.txt" and "/mail/in/"
        // the container "in". Decoding comes before the name test, so an encoded slash, as in
        // "a%2Fb", is seen there and refused.
        const QString path = member.path(QUrl::FullyDecoded);
        if (!path.startsWith(prefix) || path.size() == prefix.size())
            continue;
        QString name = path.mid(prefix.size());
        const bool isContainer = name.endsWith(QLatin1Char('/'));
        // Just one slash is removed: "in//" leaves "in/", which the test below rejects.
        if (isContainer)
            name.chop(1);
        // A name with a "/" inside would be a grandchild, not a member; a listing that
        // claims one is wrong and must not steer deletes elsewhere.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..")
            || name == QLatin1String("."))
            continue;
        seen.append(member);
        (isContainer ? listing.containers : listing.files).append({name, member});
    }
    return listing;
}

} // namespace corvane::pod
