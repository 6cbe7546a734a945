#pragma once
// The one error type that the external-account side of the mail layer (account servers,
// Microsoft sign-in) lets reach its callers: what() is one complete sentence for the user,
// shown as it is. It never carries a password or token, not even one echoed by a server.

#include <QString>

#include <stdexcept>

namespace corvane {

class MailServerException : public std::runtime_error {
public:
    explicit MailServerException(const QString& message) : std::runtime_error(message.toStdString()) {}
    explicit MailServerException(const std::string& message) : std::runtime_error(message) {}

    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace corvane
