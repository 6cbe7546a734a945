#pragma once
// What the mail service keeps: the claimed addresses (one per WebID) and the envelopes
// waiting to be pulled, until their owner acknowledges them. Qt SQL on SQLite (one file)
// by default or on PostgreSQL (shared by several service processes); one schema in plain
// SQL that both accept, brought up to date by numbered migrations when the store opens.
// Calls block briefly on the database; the service is small.

#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace corvane::service {

/// The database failed or cannot be reached; `what()` says what, for the operator's log.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Claim {
    QString localPart;  // lower case
    QString webId;
    QString podRoot;
};

struct StoredEnvelope {
    qint64 id = 0;
    QString turtle;
};

class ServiceStore {
public:
    /// Opens `database` (see ServiceSettings::database) and migrates it. Throws StoreError.
    explicit ServiceStore(const QString& database);
    ~ServiceStore();
    ServiceStore(const ServiceStore&) = delete;
    ServiceStore& operator=(const ServiceStore&) = delete;

    /// The schema version after opening.
    int schemaVersion();

    std::optional<Claim> claimOfWebId(const QString& webId);
    std::optional<Claim> claimOfLocalPart(const QString& localPart);
    enum class ClaimOutcome { Claimed, TakenByOther, WebIdHasAnother };
    /// Claims `claim.localPart` (lower case) for `claim.webId`; claiming the address one
    /// already holds again succeeds.
    ClaimOutcome claim(const Claim& claim);

    /// Keeps `turtle` for `webId`; returns its number.
    qint64 storeEnvelope(const QString& webId, const QString& turtle);
    /// The oldest `limit` envelopes of `webId`.
    QList<StoredEnvelope> envelopesOf(const QString& webId, int limit = 100);
    /// Removes the envelopes of `webId` among `ids`; returns how many were removed.
    int acknowledge(const QString& webId, const QList<qint64>& ids);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane::service
