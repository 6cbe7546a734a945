#pragma once
// The four documents of the encrypted format, as Turtle: the master key file, the file-key
// index, the public key file and the encrypted resource document. Values that are base64
// in the documents stay base64 text here; the key manager decodes them where it uses them,
// so entries it does not touch are written back exactly as they were read.

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvane::pod {

/// The IRI of a term of the Pod library's namespace.
QString podTerm(QStringView localName);

struct MasterKeyDocument {
    QString verification;         // encKey
    QString privateKeyIv;         // iv, base64
    QString encryptedPrivateKey;  // prvKey, base64
    std::optional<QString> salt;  // base64; absent in key-version-1 files
    int version = 1;              // keyVersion; absent means 1

    bool operator==(const MasterKeyDocument&) const = default;
};

/// Throws PodError: "Invalid content in file: ..." when the text is not Turtle, has no
/// subject `url` or a value is missing or repeated; "ERROR: Duplicated verification key"
/// for a repeated encKey.
MasterKeyDocument parseMasterKeyDocument(QByteArrayView text, const QUrl& url);
/// Version 2 files carry salt and keyVersion; the writer leaves out what `document` lacks.
QByteArray writeMasterKeyDocument(const MasterKeyDocument& document, const QUrl& url);

struct FileKeyEntry {
    QString path;        // relative to the Pod root
    QString iv;          // base64
    QString sessionKey;  // base64 of the file key's base64 text, encrypted under the master key
};
/// Entries keyed by the URL rebuilt from their path under the Pod root (urlText form).
using FileKeyEntries = QMap<QString, FileKeyEntry>;

/// Subjects without sessionKey (the title among them), path or iv are skipped. Throws
/// PodError for a repeated sessionKey, iv or path, and "Invalid content" for non-Turtle.
FileKeyEntries parseFileKeyIndex(QByteArrayView text, const QUrl& indexUrl, const QUrl& podRoot);
QByteArray writeFileKeyIndex(const FileKeyEntries& entries, const QUrl& indexUrl);

struct EncryptedResource {
    QString path;
    QString iv;       // base64
    QString encData;  // base64
    std::optional<QString> inheritKeyFrom;
};

/// The encrypted form of `url`, or none when the text is not Turtle or has no subject
/// `url` with both iv and encData (a plain resource). Throws PodError when one of the
/// document's values is repeated.
std::optional<EncryptedResource> parseEncryptedResource(QByteArrayView text, const QUrl& url);
QByteArray writeEncryptedResource(const EncryptedResource& resource, const QUrl& url);

/// The public key file: title and pubKey (one base64 run of the PKCS#1 public key).
QByteArray writePublicKeyDocument(const QString& publicKeyBase64, const QUrl& url);
/// The pubKey value under the document's own URL, or none when there is none (or the text
/// is not Turtle). Throws PodError "Invalid content in file" for a repeated pubKey.
std::optional<QString> parsePublicKeyDocument(QByteArrayView text, const QUrl& url);

/// A change of the master key under way: the master key file it replaces and the one that
/// replaces it, each as stored, and each master key encrypted under the other (AES-256-CBC),
/// so that whoever unlocks the Pod next can finish or undo the change from the Pod alone.
struct KeyChangeDocument {
    QByteArray previousKeys;          // the master key file before the change
    QByteArray nextKeys;              // the master key file after it
    QString previousMasterKeyIv;      // base64
    QString previousMasterKey;        // base64: the previous master key, under the next one
    QString nextMasterKeyIv;          // base64
    QString nextMasterKey;            // base64: the next master key, under the previous one

    bool operator==(const KeyChangeDocument&) const = default;
};
/// Throws PodError "Invalid content in file" when a value is missing, repeated or not base64.
KeyChangeDocument parseKeyChangeDocument(QByteArrayView text, const QUrl& url);
QByteArray writeKeyChangeDocument(const KeyChangeDocument& document, const QUrl& url);

} // namespace corvane::pod
