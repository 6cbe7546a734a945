#pragma once
// Helpers for the MIME tests: messages are written with "\n" in the sources and sent to
// the code under test with the CRLF line ends mail has on the wire.

#include "mail/mime/mime_convert.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace corvane::test {

inline QByteArray crlf(const std::string& text)
{
    QByteArray bytes = QByteArray::fromStdString(text);
    bytes.replace("\n", "\r\n");
    return bytes;
}

inline Message convertText(const std::string& text, std::optional<DateTime> receivedAt = std::nullopt)
{
    return convertRawMessage(crlf(text), QStringLiteral("ext-acc1-7-42"), receivedAt);
}

inline std::string utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace corvane::test
