#pragma once
// A Pod in memory with one or more "devices" (a KeyManager with its own secret store each),
// and a Pod set up by hand from the known-answer vectors, so the key manager is tested on
// files that it did not write itself.

#include "known_vectors.h"
#include "memory_pod_storage.h"
#include "support/async.h"

#include "pod/keys/key_file_urls.h"
#include "pod/keys/key_manager.h"
#include "pod/auth/memory_secret_store.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvane::test {

struct Device {
    explicit Device(pod::PodStorage& storage)
        : keys(std::make_unique<pod::KeyManager>(storage, secrets)), entry(pod::KeyManager::securityKeyEntry(storage.podRoot()))
    {
    }
    pod::MemorySecretStore secrets;
    std::unique_ptr<pod::KeyManager> keys;
    QString entry;  // where the security key is cached on this device

    bool cachesKey() const { return secrets.contains(entry); }
};

template <typename T>
T run(QCoro::Task<T> task)
{
    return runTask(std::move(task));
}

/// The text of the exception `task` ends with, or "" when it succeeds.
template <typename T>
std::string errorOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

inline QByteArray knownVectorDocument()
{
    return QByteArray("<https://pod.example/alice/corvane/data/sent/known.ttl> "
                      "<https://w3id.org/corvane/pod#path> \"corvane/data/sent/known.ttl\" ;\n"
                      "  <https://w3id.org/corvane/pod#iv> \"") +
           vectors::kDocumentIvBase64 + "\" ;\n  <https://w3id.org/corvane/pod#encData> \"" +
           vectors::kDocumentEncData + "\" .\n";
}

/// The Pod of the known-answer vectors: key version 2, or version 1 (no salt or version),
/// with one encrypted file, sent/known.ttl.
inline void seedKnownVectorPod(MemoryPodStorage& pod, int version)
{
    namespace v = vectors;
    const pod::KeyFileUrls files = pod::keyFileUrls(pod.podRoot());
    const QByteArray prefixes = "@prefix c: <https://w3id.org/corvane/pod#> .\n"
                                "@prefix dct: <http://purl.org/dc/terms/> .\n";
    QByteArray master = prefixes + "<enc-keys.ttl> dct:title \"Encryption keys\" ;\n" +
                        "  c:encKey \"" + (version >= 2 ? v::kDerivations[0].verification : v::kDerivations[0].v1Verification) +
                        "\" ;\n  c:iv \"" + v::kPrivateKeyIvBase64 + "\" ;\n  c:prvKey \"" +
                        (version >= 2 ? v::kV2PrivateKeyCipher : v::kV1PrivateKeyCipher) + "\"";
    if (version >= 2)
        master += QByteArray(" ;\n  c:salt \"") + v::kSaltBase64 + "\" ;\n  c:keyVersion \"2\"^^<http://www.w3.org/2001/XMLSchema#int>";
    pod.setBody(files.masterKeyFile, master + " .\n");
    pod.setBody(files.index, prefixes + "<> dct:title \"Individual Encryption Keys\" .\n" +
                                 "<../data/sent/known.ttl> c:path \"corvane/data/sent/known.ttl\" ; c:iv \"" +
                                 v::kEntryIvBase64 + "\" ; c:sessionKey \"" +
                                 (version >= 2 ? v::kV2SessionKey : v::kV1SessionKey) + "\" .\n");
    pod.setBody(QUrl(QStringLiteral("https://pod.example/alice/corvane/data/sent/known.ttl")), knownVectorDocument());
}

class KeyManagerTest : public testing::Test {
public:
    static QUrl knownFile() { return fileUrl(QStringLiteral("known.ttl")); }
    static QByteArray knownDocument() { return knownVectorDocument(); }
    static QString knownKey() { return QString::fromUtf8(vectors::kDerivations[0].securityKey); }
    static QString knownPlain() { return QString::fromUtf8(vectors::kCtrPlain); }

    static QUrl fileUrl(const QString& name)
    {
        return QUrl(QStringLiteral("https://pod.example/alice/corvane/data/sent/") + name);
    }

protected:
    MemoryPodStorage pod;
    pod::KeyFileUrls files = pod::keyFileUrls(pod.podRoot());
    Device device{pod};

    /// Encrypts `text` for `url` on `on` and stores the document, as the Pod client does.
    void write(Device& on, const QUrl& url, const QString& text)
    {
        pod.setBody(url, run(on.keys->encryptDocument(url, text)));
    }
    QString read(Device& on, const QUrl& url) { return run(on.keys->openDocument(url, *pod.body(url))); }

    void seedKnownPod(int version) { seedKnownVectorPod(pod, version); }
};

} // namespace corvane::test
