#include "service/service_store.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <memory>

namespace corvane::service {
namespace {

// Numbered migrations: entry N brings the schema from version N to N + 1. Never edit a
// released entry; add one.
const QList<QStringList> kMigrations{
    {
        QStringLiteral("CREATE TABLE claims (local_part VARCHAR(64) PRIMARY KEY, webid TEXT NOT NULL UNIQUE, "
                       "pod_root TEXT NOT NULL, claimed_at VARCHAR(32) NOT NULL)"),
        QStringLiteral("CREATE TABLE envelopes (id BIGINT PRIMARY KEY, webid TEXT NOT NULL, turtle TEXT NOT NULL, "
                       "stored_at VARCHAR(32) NOT NULL)"),
        QStringLiteral("CREATE INDEX envelopes_of_owner ON envelopes (webid, id)"),
        QStringLiteral("CREATE TABLE counters (name VARCHAR(32) PRIMARY KEY, value BIGINT NOT NULL)"),
        QStringLiteral("INSERT INTO counters (name, value) VALUES ('envelope', 0)"),
    },
};

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

} // namespace

struct ServiceStore::Impl {
    QString connection = QStringLiteral("corvane-service-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase db;

    [[noreturn]] void fail(const QString& what, const QSqlError& error) const
    {
        throw StoreError(QStringLiteral("%1: %2").arg(what, error.text()).toStdString());
    }

    QSqlQuery run(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery query(db);
        if (values.isEmpty()) {
            // PostgreSQL prepares no schema statements: run those as they are.
            if (!query.exec(sql))
                fail(QStringLiteral("cannot run %1").arg(sql), query.lastError());
            return query;
        }
        if (!query.prepare(sql))
            fail(QStringLiteral("cannot prepare %1").arg(sql), query.lastError());
        for (const QVariant& value : values)
            query.addBindValue(value);
        if (!query.exec())
            fail(QStringLiteral("cannot run %1").arg(sql), query.lastError());
        return query;
    }

    void begin()
    {
        if (!db.transaction())
            fail(QStringLiteral("cannot begin a transaction"), db.lastError());
    }
    void commit()
    {
        if (!db.commit())
            fail(QStringLiteral("cannot commit"), db.lastError());
    }

    // Runs `work` in one transaction, rolled back when it throws.
    template <typename F>
    auto inTransaction(F work)
    {
        begin();
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                commit();
            } else {
                auto result = work();
                commit();
                return result;
            }
        } catch (...) {
            db.rollback();
            throw;
        }
    }
};

ServiceStore::ServiceStore(const QString& database) : d(std::make_unique<Impl>())
{
    const QUrl url(database);
    const QString scheme = url.scheme();
    if (scheme == u"postgresql" || scheme == u"postgres") {
        d->db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), d->connection);
        d->db.setHostName(url.host());
        if (url.port() > 0)
            d->db.setPort(url.port());
        d->db.setDatabaseName(url.path().mid(1));
        d->db.setUserName(url.userName());
        d->db.setPassword(url.password());
    } else {
        d->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d->connection);
        d->db.setDatabaseName(database.startsWith(u"sqlite:") ? database.mid(7) : database);
        // Other processes (deliver) write too: wait for their lock rather than fail.
        d->db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    }
    if (!d->db.open())
        d->fail(QStringLiteral("cannot open the database"), d->db.lastError());

    d->run(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
    d->inTransaction([&] {
        QSqlQuery current = d->run(QStringLiteral("SELECT version FROM schema_version"));
        int version = 0;
        const bool hasRow = current.next();
        if (hasRow)
            version = current.value(0).toInt();
        if (!hasRow)
            d->run(QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"));
        for (; version < kMigrations.size(); ++version) {
            for (const QString& statement : kMigrations[version])
                d->run(statement);
            d->run(QStringLiteral("UPDATE schema_version SET version = ?"), {version + 1});
        }
    });
}

ServiceStore::~ServiceStore()
{
    d->db.close();
    d->db = QSqlDatabase();
    QSqlDatabase::removeDatabase(d->connection);
}

int ServiceStore::schemaVersion()
{
    QSqlQuery query = d->run(QStringLiteral("SELECT version FROM schema_version"));
    return query.next() ? query.value(0).toInt() : 0;
}

namespace {

std::optional<Claim> claimFrom(QSqlQuery& query)
{
    if (!query.next())
        return std::nullopt;
    return Claim{query.value(0).toString(), query.value(1).toString(), query.value(2).toString()};
}

} // namespace

std::optional<Claim> ServiceStore::claimOfWebId(const QString& webId)
{
    QSqlQuery query = d->run(QStringLiteral("SELECT local_part, webid, pod_root FROM claims WHERE webid = ?"), {webId});
    return claimFrom(query);
}

std::optional<Claim> ServiceStore::claimOfLocalPart(const QString& localPart)
{
    QSqlQuery query
        = d->run(QStringLiteral("SELECT local_part, webid, pod_root FROM claims WHERE local_part = ?"), {localPart.toLower()});
    return claimFrom(query);
}

ServiceStore::ClaimOutcome ServiceStore::claim(const Claim& wanted)
{
    const QString localPart = wanted.localPart.toLower();
    try {
        return d->inTransaction([&] {
            if (const auto mine = claimOfWebId(wanted.webId))
                return mine->localPart == localPart ? ClaimOutcome::Claimed : ClaimOutcome::WebIdHasAnother;
            if (claimOfLocalPart(localPart))
                return ClaimOutcome::TakenByOther;
            d->run(QStringLiteral("INSERT INTO claims (local_part, webid, pod_root, claimed_at) VALUES (?, ?, ?, ?)"),
                   {localPart, wanted.webId, wanted.podRoot, now()});
            return ClaimOutcome::Claimed;
        });
    } catch (const StoreError&) {
        // Two claims raced and the database's uniqueness stopped the second: say which.
        if (const auto mine = claimOfWebId(wanted.webId))
            return mine->localPart == localPart ? ClaimOutcome::Claimed : ClaimOutcome::WebIdHasAnother;
        if (claimOfLocalPart(localPart))
            return ClaimOutcome::TakenByOther;
        throw;
    }
}

qint64 ServiceStore::storeEnvelope(const QString& webId, const QString& turtle)
{
    return d->inTransaction([&] {
        QSqlQuery next
            = d->run(QStringLiteral("UPDATE counters SET value = value + 1 WHERE name = 'envelope' RETURNING value"));
        if (!next.next())
            throw StoreError("the envelope counter is missing");
        const qint64 id = next.value(0).toLongLong();
        next.finish();
        d->run(QStringLiteral("INSERT INTO envelopes (id, webid, turtle, stored_at) VALUES (?, ?, ?, ?)"),
               {id, webId, turtle, now()});
        return id;
    });
}

QList<StoredEnvelope> ServiceStore::envelopesOf(const QString& webId, int limit)
{
    QSqlQuery query = d->run(QStringLiteral("SELECT id, turtle FROM envelopes WHERE webid = ? ORDER BY id LIMIT ?"),
                             {webId, limit});
    QList<StoredEnvelope> out;
    while (query.next())
        out.append({query.value(0).toLongLong(), query.value(1).toString()});
    return out;
}

int ServiceStore::acknowledge(const QString& webId, const QList<qint64>& ids)
{
    return d->inTransaction([&] {
        int removed = 0;
        for (const qint64 id : ids) {
            QSqlQuery query = d->run(QStringLiteral("DELETE FROM envelopes WHERE id = ? AND webid = ?"), {id, webId});
            removed += query.numRowsAffected() > 0 ? query.numRowsAffected() : 0;
        }
        return removed;
    });
}

} // namespace corvane::service
