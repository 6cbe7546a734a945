#pragma once
// The mail servers that the ctest fixture `mail_servers` started for this run
// (tests/fixtures/mail/start.py), read from the JSON file named by CORVANE_TEST_MAIL.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QString>

#include <gtest/gtest.h>

#include <optional>

namespace corvane::test {

struct MailServers {
    QJsonObject json;

    quint16 port(const char* name) const { return static_cast<quint16>(json[QStringLiteral("ports")].toObject()[QLatin1String(name)].toInt()); }
    QString starttlsHost() const { return json[QStringLiteral("starttlsHost")].toString(); }  // 127.0.0.2, CA-signed
    QString tlsHost() const { return json[QStringLiteral("tlsHost")].toString(); }            // 127.0.0.1, self-signed
    QString selfSignedSha256() const { return json[QStringLiteral("selfSignedSha256")].toString(); }
    QString password(const QString& user) const { return user + QStringLiteral("-password"); }

    /// The messages the SMTP server accepted, oldest first, each as its JSON record.
    QList<QJsonObject> smtpRecords() const
    {
        QList<QJsonObject> out;
        const QDir dir(json[QStringLiteral("smtpRecordDir")].toString());
        for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                out.append(QJsonDocument::fromJson(file.readAll()).object());
        }
        return out;
    }
};

/// The running servers, with their test CA added to what this process trusts; none (and
/// the test skipped by the caller) when the fixture did not run.
inline std::optional<MailServers> mailServers()
{
    const QByteArray path = qgetenv("CORVANE_TEST_MAIL");
    QFile file(QString::fromLocal8Bit(path));
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    MailServers servers{QJsonDocument::fromJson(file.readAll()).object()};
    static bool trusted = false;
    if (!trusted) {
        trusted = true;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(servers.json[QStringLiteral("caCertificate")].toString());
        QSslConfiguration::setDefaultConfiguration(config);
    }
    return servers;
}

/// A test that needs the running servers; skipped outside ctest.
class WithMailServers : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto found = mailServers();
        if (!found)
            GTEST_SKIP() << "CORVANE_TEST_MAIL is not set (run through ctest)";
        servers = *found;
    }

    MailServers servers;
};

} // namespace corvane::test
