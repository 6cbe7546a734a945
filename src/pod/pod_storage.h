#pragma once
// The HTTP-level view of a Pod that the key manager needs: fetch, conditional write,
// delete, status, and who is signed in. The Pod client implements it over Solid REST
// with DPoP-bound tokens; tests use an in-memory implementation.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace corvane::pod {

enum class ResourceStatus { Exists, NotFound, Forbidden, Unknown };

/// A resource's bytes as stored, with the validator the server gave for them.
struct StoredResource {
    QByteArray body;
    QString contentType;
    QString etag;  // empty when the server sent none
};

/// Preconditions for a write. `ifMatch` makes it conditional on the resource being
/// unchanged since it was read; `ifNoneMatchAny` makes "create only" atomic.
struct WriteCondition {
    std::optional<QString> ifMatch;
    bool ifNoneMatchAny = false;
};

/// Any failure talking to the Pod; `what()` is the text shown to the user.
class PodError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The write's precondition failed (HTTP 412): someone else changed or created the resource.
class PreconditionFailed : public PodError {
public:
    using PodError::PodError;
};

/// The resource was fetched but its content cannot be opened: damaged, not in the expected
/// form, or encrypted under a key that is gone. Trying again will not help.
class UnreadableContent : public PodError {
public:
    using PodError::PodError;
};

class PodStorage {
public:
    virtual ~PodStorage() = default;

    /// The signed-in user's WebID, or none when nobody is signed in.
    virtual std::optional<QString> webId() const = 0;
    /// The signed-in user's Pod root (storage), ending with "/". Empty when signed out.
    virtual QUrl podRoot() const = 0;

    virtual QCoro::Task<ResourceStatus> status(QUrl url) = 0;
    /// The resource as stored; none on 404; throws PodError on any other failure.
    virtual QCoro::Task<std::optional<StoredResource>> fetch(QUrl url) = 0;
    /// PUT; returns the new ETag (empty if none). Throws PreconditionFailed on 412.
    virtual QCoro::Task<QString> put(QUrl url, QByteArray body, QString contentType, WriteCondition condition) = 0;
    /// DELETE; a resource that is already gone is not an error.
    virtual QCoro::Task<void> remove(QUrl url) = 0;
    /// Where the server keeps `url`'s access-control document (its Link rel="acl"); none
    /// when it names none.
    virtual QCoro::Task<std::optional<QUrl>> aclUrlOf(QUrl url) = 0;
    /// Creates the container at `url` (ending with "/") and its parents when missing.
    virtual QCoro::Task<void> ensureContainer(QUrl url) = 0;
};

} // namespace corvane::pod
