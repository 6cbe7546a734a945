/*
 * Keeps secrets as entries of the platform keychain, one QtKeychain job per call, and picks
 * between this store and an in-memory one by the settings. Each operation builds its job with
 * makeJob, awaits it in run and then judges the outcome by the job's error code. A missing entry
 * is a normal outcome for reading and removing. Other failures are logged with the keychain's own
 * text, and the caller gets an empty optional from read, false from write and nothing from remove.
 */
#include "pod/auth/keychain_secret_store.h"

#include "base/app_settings.h"
#include "base/log.h"
#include "pod/auth/memory_secret_store.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace corvane::pod {
namespace {

// Jobs are released with deleteLater: the keychain may still touch them after `finished`.
template <typename JobType>
std::unique_ptr<JobType, void (*)(JobType*)> makeJob(const QString& service, const QString& key)
{
    auto* job = new JobType(service);
    // The callers still ask the job for error() and textData() after it has finished, so it must
    // not delete itself then.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return {job, [](JobType* j) { j->deleteLater(); }};
}

template <typename JobType>
QCoro::Task<void> run(JobType* job)
{
    // Listen before starting: a job may finish at once (no keychain service at all).
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
    co_await run(job.get());
    if (job->error() == QKeychain::NoError)
        co_return job->textData();
    // The caller gets nullopt for a missing entry and for a failed read alike; the log line is
    // what tells them apart.
    if (job->error() != QKeychain::EntryNotFound)
        logLine(u"secret_store", QStringLiteral("cannot read from the keychain: %1").arg(job->errorString()));
    co_return std::nullopt;
}

QCoro::Task<bool> KeychainSecretStore::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() == QKeychain::NoError)
        co_return true;
    logLine(u"secret_store", QStringLiteral("cannot write to the keychain: %1").arg(job->errorString()));
    co_return false;
}

QCoro::Task<void> KeychainSecretStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        logLine(u"secret_store", QStringLiteral("cannot remove from the keychain: %1").arg(job->errorString()));
}

} // namespace corvane::pod

namespace corvane::pod {

std::unique_ptr<SecretStore> deviceSecretStore()
{
    // Any value but exactly "memory" selects the keychain.
    if (appSettings().deviceKeychain == QLatin1String("memory")) {
        logLine(u"secret_store", QStringLiteral("sign-ins and security keys are kept for this run only"));
        return std::make_unique<MemorySecretStore>();
    }
    return std::make_unique<KeychainSecretStore>();
}

} // namespace corvane::pod
