#pragma once
// The stored form of one folder's local cache: bytes, the AES-256-GCM encryption (tag
// appended) of the plain compact JSON {"version": 1, "messages": {file name: message JSON}},
// followed by the 12 bytes of its IV (new and random each time; last, so that it is added
// without copying the folder's ciphertext). Earlier versions stored a text, compact JSON
// {"iv", "data"} with both in base64: such values are still read. Pure functions, run in
// background workers; they take and return plain values.

#include "store/cache/messages_by_file.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

namespace corvane::store {

inline constexpr int kMailCacheVersion = 1;

/// The plain JSON text of `messages` (messages written as given: strip them first).
QByteArray mailCachePlainText(const MessagesByFile& messages, int version = kMailCacheVersion);

/// The messages of a plain text, each with its file name as `sourceFile`; empty when the
/// version is not 1. Throws (ModelFormatError, nlohmann parse errors) on anything damaged.
MessagesByFile parseMailCachePlainText(QByteArrayView plain);

/// Encrypts a plain text into the stored value. Throws MailCryptoError.
QByteArray sealMailCacheValue(QByteArrayView plain, const QByteArray& key);

/// The stored value of `messages` under `key`.
QByteArray encodeMailCacheValue(const MessagesByFile& messages, const QByteArray& key);

/// The messages of a stored value: bytes, or the text of earlier versions. Throws on
/// storage damage, a wrong key or bad JSON.
MessagesByFile decodeMailCacheValue(const QVariant& stored, const QByteArray& key);

} // namespace corvane::store
