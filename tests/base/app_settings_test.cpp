#include "base/app_settings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using corvane::AppSettings;

TEST(AppSettings, FileThenEnvironmentOverrideDefaults)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("corvane.conf"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("default_solid_server = http://localhost:3999/\n"
                   "mail_domain = file.example\n"
                   "provider_host_gmail_smtp = smtp.local.test\n");
    }
    qputenv("CORVANE_CONFIG", path.toUtf8());
    qputenv("CORVANE_MAIL_DOMAIN", "env.example");
    const AppSettings settings = AppSettings::load();
    qunsetenv("CORVANE_CONFIG");
    qunsetenv("CORVANE_MAIL_DOMAIN");

    EXPECT_EQ(settings.defaultSolidServer, QStringLiteral("http://localhost:3999/"));
    EXPECT_EQ(settings.mailDomain, QStringLiteral("env.example"));
    EXPECT_EQ(settings.effectiveEhloDomain(), QStringLiteral("env.example"));
    EXPECT_EQ(settings.providerHost(QStringLiteral("gmail_smtp")), QStringLiteral("smtp.local.test"));
    EXPECT_EQ(settings.providerHost(QStringLiteral("gmail_imap")), QStringLiteral("imap.gmail.com"));
}

TEST(AppSettings, DerivedValues)
{
    const AppSettings settings = AppSettings::defaults();
    EXPECT_EQ(settings.redirectUris().size(), 2);
    EXPECT_TRUE(settings.redirectUris().at(0).endsWith(QStringLiteral("://redirect")));
    EXPECT_EQ(settings.redirectUris().at(1), QStringLiteral("http://localhost:4400/redirect.html"));
    EXPECT_EQ(settings.clientProfileDocument(), settings.productWebSite + QStringLiteral("/client-profile.jsonld"));
}
