#pragma once
// Key material in memory: overwritten before it is released.

#include <QByteArray>
#include <QString>

#include <utility>

namespace corvane::crypto {

/// Overwrites the bytes of `secret` and empties it. When another copy still shares the
/// bytes they are left to that copy (it is only emptied).
void wipe(QByteArray& secret);
void wipe(QString& secret);

/// Owns secret bytes (a message key, the DER of a private key) and wipes them when it
/// goes out of scope. Not copyable, so no second owner can outlive the wipe.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    ~SecretBytes() { wipe(m_bytes); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    // Moving hands the bytes over whole; the source is left empty.
    SecretBytes(SecretBytes&& other) noexcept : m_bytes(std::exchange(other.m_bytes, QByteArray())) {}
    SecretBytes& operator=(SecretBytes&& other) noexcept
    {
        if (this != &other) {
            wipe(m_bytes);
            m_bytes = std::exchange(other.m_bytes, QByteArray());
        }
        return *this;
    }

    const QByteArray& bytes() const { return m_bytes; }
    qsizetype size() const { return m_bytes.size(); }

private:
    QByteArray m_bytes;
};

} // namespace corvane::crypto
