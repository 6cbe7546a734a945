#pragma once
// HTTP Link headers (RFC 8288): where a server says which document controls access to a
// resource (rel="acl") and of which type a resource is. Servers may place access-control
// documents wherever they like, so the client asks rather than guessing a suffix.

#include "pod/http/http_types.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

namespace corvane::pod {

struct LinkValue {
    QString target;      // as written between "<" and ">"
    QStringList rels;    // the relation types, lower-cased
};

/// Every link of one Link header value; malformed parts are skipped.
std::vector<LinkValue> parseLinkHeader(QByteArrayView value);

/// The target of the first link with relation `rel` among all Link headers of `response`,
/// resolved against the URL that answered (`requestUrl` when the response names none).
/// None when absent.
std::optional<QUrl> linkTarget(const HttpResponse& response, const QUrl& requestUrl, QStringView rel);

/// Where `response` says the access-control document of `requestUrl` is: its rel="acl"
/// link, accepted only on the resource's own origin (a document elsewhere would be given
/// the user's credentials and would not govern the resource anyway). None otherwise.
std::optional<QUrl> aclLinkOf(const HttpResponse& response, const QUrl& requestUrl);

} // namespace corvane::pod
