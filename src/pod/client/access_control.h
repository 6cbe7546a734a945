#pragma once
// Web Access Control documents: who may do what with a file or a container. The owner
// always gets read, write and control; a container's grants also cover everything in it;
// an inbox adds append for every authenticated agent, so other Pod users can deliver
// mail into it but not read it.

#include <QString>
#include <QUrl>

namespace corvane::pod {

enum class AclScope { File, Container };

struct AccessGrant {
    QUrl resource;               // the file or container the document controls
    QUrl document;               // where the access-control document itself lives
    QString ownerWebId;
    AclScope scope = AclScope::File;
    bool authenticatedAppend = false;  // acl:AuthenticatedAgent may append
};

/// The Turtle text of the document. Authorizations are named after their mode ("#Read",
/// "#Write", "#Control", "#Append"); the resource is written relative to the document when
/// both share a container (as "./" for a container), else as an absolute IRI.
/// Throws PodError when the WebID or a URL cannot be written safely as an IRI.
QString accessControlDocument(const AccessGrant& grant);

} // namespace corvane::pod
