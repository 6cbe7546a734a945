#pragma once
// The store's core tests meet a real Pod client, key manager, envelope code and cache over
// the in-memory Solid server of memory_pod.h: one user ("alice") whose keys are unlocked
// once per suite, a fresh data directory and cache for every test.

#include "base/preference_store.h"
#include "pod/auth/memory_secret_store.h"
#include "pod/client/pod_client.h"
#include "store/cache/mail_cache.h"
#include "store/envelope/mail_crypto.h"
#include "store/envelope/pod_client_key_access.h"
#include "store/mail_folders.h"
#include "store/mail_store_values.h"
#include "store/pod_mail_files.h"
#include "store/pod_mail_store.h"
#include "support/async.h"
#include "memory_pod.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace corvane::test {

inline const QString kMadeUpSecurityKey = QStringLiteral("made-up core test security key");

inline Message testMessage(const QString& id, const QString& subject = QStringLiteral("Hello"), qint64 secondsAgo = 0)
{
    Message m;
    m.id = id;
    m.from = QStringLiteral("bob@example.test");
    m.to = {QStringLiteral("alice@example.test")};
    m.subject = subject;
    m.body = QStringLiteral("Body of ") + id;
    m.date = DateTime::fromMicrosSinceEpoch(1'700'000'000'000'000LL - secondsAgo * 1'000'000LL, true);
    return m;
}

/// Awaits every task; they were all started when created, so they overlap.
inline QCoro::Task<void> allOf(std::vector<QCoro::Task<void>> tasks)
{
    for (auto& task : tasks)
        co_await std::move(task);
}

class MailStoreFixture : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        server = new MemoryPodServer;
        aliceWebId = server->addUser(QStringLiteral("alice"));
        http = new MemoryPodHttp(*server, aliceWebId);
        secrets = new pod::MemorySecretStore;
        client = new pod::PodClient(*http, *secrets);
        runTask(client->podRootOf());
        runTask(client->keys().initialisePodKeys(kMadeUpSecurityKey));
        preferences = makeMemoryPreferenceStore().release();
    }
    static void TearDownTestSuite()
    {
        delete preferences;
        delete client;
        delete secrets;
        delete http;
        delete server;
    }

    void SetUp() override
    {
        // A fresh data directory for each test; the key files stay.
        const QString data = dataUrl(QString());
        for (const QString& url : server->files.keys()) {
            if (url.startsWith(data))
                server->files.remove(url);
        }
        for (const QString& url : server->containers.values()) {
            if (url.startsWith(data))
                server->containers.remove(url);
        }
        server->failures.clear();
        server->beforeAnswer = nullptr;
        server->hold = nullptr;
        resetMailStoreValues();
        // Tests reuse file names: nothing cached or remembered may outlive its test.
        cache.clearAll();
        files.reset();
        runTask(files.ensureMailFolders());
    }

    static QString dataUrl(const QString& path) { return server->origin + QStringLiteral("/alice/corvane/data/") + path; }
    bool exists(const QString& path) const { return server->files.contains(dataUrl(path)); }
    QStringList namesIn(const QString& folder) { return runTask(files._messageFileNames(folder)); }

    /// Writes `message` as a Pod-encrypted JSON file named after it.
    void putJson(const QString& folder, const Message& message) { runTask(files._writeMessage(folder, message)); }
    /// Writes `message` sealed to alice's own key as `file` in `folder`.
    void putEnvelope(const QString& folder, const Message& message, const QString& file)
    {
        runTask(store._writeInboxEnvelope(folder, message, file));
    }

    static MemoryPodServer* server;
    static QString aliceWebId;
    static MemoryPodHttp* http;
    static pod::MemorySecretStore* secrets;
    static pod::PodClient* client;
    static PreferenceStore* preferences;

    std::shared_ptr<store::MailKeyAccess> access = store::makePodClientKeyAccess(*client);
    PodMailFiles files{*client};
    store::MailCrypto crypto{access};
    store::MailCache cache{preferences, access};
    PodMailStore store{files, crypto, cache};
};

inline MemoryPodServer* MailStoreFixture::server = nullptr;
inline QString MailStoreFixture::aliceWebId;
inline MemoryPodHttp* MailStoreFixture::http = nullptr;
inline pod::MemorySecretStore* MailStoreFixture::secrets = nullptr;
inline pod::PodClient* MailStoreFixture::client = nullptr;
inline PreferenceStore* MailStoreFixture::preferences = nullptr;

} // namespace corvane::test
