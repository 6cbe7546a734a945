/*
 * Picks the Pod root out of a parsed WebID profile by walking its triples in document order and
 * returning the first usable storage, tidied into a container URL.
 */
#include "pod/client/webid_profile.h"

#include "pod/turtle/turtle.h"

namespace corvane::pod {

std::optional<QUrl> storageFromProfile(QByteArrayView turtle, const QUrl& documentUrl, const QString& webId)
{
    static const QLatin1String storagePredicate("http://www.w3.org/ns/pim/space#storage");
    const QUrl subject(webId);
    for (const Triple& triple : parseTurtle(turtle, documentUrl)) {
        if (triple.predicate != storagePredicate || triple.objectKind != RdfTermKind::Iri)
            continue;
        // Compared as URLs, not text, so differences in the case of scheme or host do not matter.
        if (QUrl(triple.subject) != subject)
            continue;
        // An unusable storage is skipped and does not end the search; a later triple can still
        // supply one.
        QUrl storage(triple.object, QUrl::StrictMode);
        if (!storage.isValid() || storage.host().isEmpty()
            || (storage.scheme() != QLatin1String("http") && storage.scheme() != QLatin1String("https")))
            continue;
        storage = storage.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery);
        if (!storage.path().endsWith(QLatin1Char('/')))
            storage.setPath(storage.path() + QLatin1Char('/'));
        return storage;
    }
    return std::nullopt;
}

} // namespace corvane::pod
