#pragma once
// An envelope: a message sealed to one person's public key, stored as a small Turtle
// document in an inbox folder. This is the document's form only; sealing and opening are
// in envelope_crypto.h.

#include <QString>
#include <QStringView>

#include <optional>

namespace corvane::store {

struct MailEnvelope {
    /// base64 of the RSA-OAEP (SHA-1) ciphertext of the base64 text of the AES-256 key.
    QString encKey;
    /// base64 of the 12-byte AES-GCM nonce.
    QString iv;
    /// base64 of the AES-GCM ciphertext followed by its 16-byte tag.
    QString encData;

    /// The whole content of an envelope file, byte for byte the form every reader expects.
    QString toTurtle() const;

    /// The envelope in `text`, or none. A text is an envelope when each of
    /// `corvane:encKey`, `corvane:iv` and `corvane:encData`, followed by white space and a
    /// double-quoted value, occurs somewhere in it; the first occurrence of each gives the
    /// value. Nothing else of the document is read, so the order of the lines, the prefix
    /// line and extra lines do not matter. Linear in the length of `text`.
    static std::optional<MailEnvelope> fromTurtle(QStringView text);

    friend bool operator==(const MailEnvelope&, const MailEnvelope&) = default;
};

} // namespace corvane::store
