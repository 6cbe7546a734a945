/*
 * Builds the Turtle text of an access-control document from one AccessGrant. The owner's WebID and
 * the resource are first turned into IRI references, and an address that cannot be written as one
 * throws before any text is assembled. The same target reference then goes into one authorization
 * block per mode, and the blocks are joined after the prefix line.
 */
#include "pod/client/access_control.h"

#include "pod/client/pod_paths.h"
#include "pod/pod_storage.h"

#include <QStringList>

namespace corvane::pod {
namespace {

// An IRI goes between "<" and ">" unescaped; refuse anything that could end it early or
// that Turtle forbids there, rather than writing a document that grants something else.
QString iriRef(const QString& iri)
{
    static const QString forbidden = QStringLiteral("<>\"{}|^`\\");
    for (const QChar c : iri) {
        if (c.unicode() <= 0x20 || forbidden.contains(c))
            throw PodError("Cannot write an access-control document for \"" + iri.toStdString() + "\"");
    }
    return QLatin1Char('<') + iri + QLatin1Char('>');
}

QString encodedLastSegment(const QUrl& url)
{
    // The encoded form turns a name such as "a b.txt" into "a%20b.txt", which iriRef() accepts; a
    // decoded space would make it throw.
    const QString encoded = url.toString(QUrl::FullyEncoded | QUrl::RemoveFragment | QUrl::RemoveQuery);
    return encoded.mid(encoded.lastIndexOf(QLatin1Char('/')) + 1);
}

// Relative references keep the document valid when the Pod is reached under another
// address; an absolute IRI is the safe choice when the document lives elsewhere.
QString resourceReference(const AccessGrant& grant)
{
    const QUrl documentFolder = parentContainerOf(grant.document);
    if (grant.scope == AclScope::Container) {
        // "./" resolves against the document's own folder, so it names the container only when the
        // document lies directly inside it, as "/inbox/.acl" does for "/inbox/".
        if (documentFolder == grant.resource.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery))
            return QStringLiteral("<./>");
    } else if (documentFolder == parentContainerOf(grant.resource)) {
        // The leading "./" keeps a name with a colon, such as "a:b.txt", from being read as an
        // absolute IRI with the scheme "a".
        return iriRef(QStringLiteral("./") + encodedLastSegment(grant.resource));
    }
    return iriRef(grant.resource.toString(QUrl::FullyEncoded));
}

// The agent line comes ready-made from the caller and has to end with ";", because the mode line
// after it closes the block with ".".
QString authorization(const QString& mode, const QString& agentLine, const QString& target, bool inherited)
{
    QString text = QStringLiteral("<#%1>\n    a acl:Authorization;\n").arg(mode);
    // Filled in apart from the text so far: arg() on a string that already holds an escape such as
    // "%20" could take it for a placeholder.
    text += QStringLiteral("    acl:accessTo %1;\n").arg(target);
    if (inherited)
        text += QStringLiteral("    acl:default %1;\n").arg(target);
    text += agentLine;
    text += QStringLiteral("    acl:mode acl:%1.\n").arg(mode);
    return text;
}

} // namespace

QString accessControlDocument(const AccessGrant& grant)
{
    // Strict parsing refuses a malformed WebID, where the default mode would try to repair it and
    // might grant access to another address.
    const QUrl webId(grant.ownerWebId, QUrl::StrictMode);
    if (!webId.isValid() || (webId.scheme() != QLatin1String("http") && webId.scheme() != QLatin1String("https")))
        throw PodError("Cannot write an access-control document for the WebID \"" + grant.ownerWebId.toStdString() + "\"");
    const QString owner = QStringLiteral("    acl:agent %1;\n").arg(iriRef(webId.toString(QUrl::FullyEncoded)));
    const QString target = resourceReference(grant);
    const bool inherited = grant.scope == AclScope::Container;

    QStringList parts;
    parts << QStringLiteral("@prefix acl: <http://www.w3.org/ns/auth/acl#>.\n");
    for (const char* mode : {"Read", "Write", "Control"})
        parts << authorization(QString::fromLatin1(mode), owner, target, inherited);
    if (grant.authenticatedAppend) {
        parts << authorization(QStringLiteral("Append"), QStringLiteral("    acl:agentClass acl:AuthenticatedAgent;\n"),
                               target, inherited);
    }
    return parts.join(QLatin1Char('\n'));
}

} // namespace corvane::pod
