/*
 * Checks the provider list that mailProviders() builds and how providerFor() maps an account back
 * to an entry of it. The list joins fixed data such as keys, ports and sign-in kinds with hosts
 * and hint addresses taken from the application settings, which are shared state set through
 * setAppSettings(). Three of the tests therefore install the settings they need before they ask
 * for the list, and the one that overrides hosts puts the defaults back. Entries are addressed by
 * index, so the table order is part of what the tests rely on.
 */
#include "model/mail_providers.h"

#include "base/app_settings.h"

#include <gtest/gtest.h>

#include <set>

using corvane::MailAccount;
using corvane::MailProvider;
using corvane::MailSecurity;
using corvane::MailSignIn;
using corvane::ServerPreset;

namespace {

// The default hosts are not columns here, because they come from the settings. IMAP security and
// the POP3 port are checked in the loop, as they are the same for each row that has them.
struct RowCase {
    const char* key;
    const char* name;
    const char* shortName;
    int smtpPort;
    MailSecurity smtpSecurity;
    int imapPort;
    bool hasPop3;
    MailSignIn signIn;
    quint32 badgeColor;  // 0: none
};

TEST(MailProviders, TableInPickerOrder)
{
    // The position in this array matters beyond this test: the indexes 1, 2, 3, 4 and 6 used below
    // stand for gmail, outlook, microsoft365, icloud and proton.
    const RowCase rows[] = {
        {"fastmail", "Fastmail", "Fastmail", 465, MailSecurity::ssl, 993, true, MailSignIn::password, 0xFF1565C0},
        {"gmail", "Gmail", "Gmail", 465, MailSecurity::ssl, 993, true, MailSignIn::password, 0xFFD32F2F},
        {"outlook", "Outlook.com / Hotmail / Live", "Outlook", 587, MailSecurity::starttls, 993, false, MailSignIn::microsoft, 0xFF0288D1},
        {"microsoft365", "Microsoft 365 (work or school)", "Microsoft 365", 587, MailSecurity::starttls, 993, false, MailSignIn::microsoft, 0xFFEF6C00},
        {"icloud", "iCloud Mail", "iCloud", 587, MailSecurity::starttls, 993, false, MailSignIn::password, 0xFF546E7A},
        {"yahoo", "Yahoo Mail", "Yahoo", 465, MailSecurity::ssl, 993, true, MailSignIn::password, 0xFF6A1B9A},
        {"proton", "Proton Mail (Bridge)", "Proton Mail", 1025, MailSecurity::ssl, 1143, false, MailSignIn::password, 0xFF5E35B1},
        {"other", "Other", "Other", 587, MailSecurity::starttls, 993, true, MailSignIn::password, 0},
    };
    const std::vector<MailProvider> providers = corvane::mailProviders();
    // Must stop the test on a mismatch, since the loop runs to providers.size() and a longer list
    // would read past the end of rows.
    ASSERT_EQ(providers.size(), std::size(rows));
    for (size_t i = 0; i < providers.size(); ++i) {
        const MailProvider& p = providers[i];
        const RowCase& row = rows[i];
        EXPECT_EQ(p.key, QString::fromLatin1(row.key));
        EXPECT_EQ(p.name, QString::fromUtf8(row.name));
        EXPECT_EQ(corvane::displayShortName(p), QString::fromUtf8(row.shortName));
        EXPECT_EQ(p.smtp.port, row.smtpPort) << row.key;
        EXPECT_EQ(p.smtp.security, row.smtpSecurity) << row.key;
        EXPECT_EQ(p.imap.port, row.imapPort) << row.key;
        EXPECT_EQ(p.imap.security, MailSecurity::ssl) << row.key;
        EXPECT_EQ(p.pop3.has_value(), row.hasPop3) << row.key;
        if (p.pop3)
            EXPECT_EQ(p.pop3->port, 995) << row.key;
        EXPECT_EQ(p.signIn, row.signIn) << row.key;
        EXPECT_EQ(p.badgeColor.value_or(0), row.badgeColor) << row.key;
        EXPECT_EQ(p.isOther(), i + 1 == providers.size());
        // Index 2 (outlook) is exempt and may come without a hint; the other entries need one.
        EXPECT_FALSE(p.hint.isEmpty() && i != 2) << row.key;
    }
    EXPECT_EQ(providers.back(), corvane::otherMailProvider());
    EXPECT_TRUE(providers.back().smtp.host.isEmpty());
    // Index 6 (proton) has sending and receiving on the local machine, told apart by port: 1025
    // and 1143.
    EXPECT_EQ(providers[6].smtp.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(providers[6].imap.host, QStringLiteral("127.0.0.1"));
}

TEST(MailProviders, DefaultHostsKeepTheTableInvariants)
{
    corvane::setAppSettings(corvane::AppSettings::defaults());
    const std::vector<MailProvider> providers = corvane::mailProviders();
    std::set<QString> smtpHosts;
    // Stops before the last entry, "other", whose host is empty. Written as i + 1 because size() -
    // 1 would wrap round on an empty list.
    for (size_t i = 0; i + 1 < providers.size(); ++i) {
        EXPECT_FALSE(providers[i].smtp.host.isEmpty()) << providers[i].key.toStdString();
        EXPECT_FALSE(providers[i].imap.host.isEmpty()) << providers[i].key.toStdString();
        smtpHosts.insert(providers[i].smtp.host);
    }
    // The set drops duplicates, so with eight providers it must hold seven hosts. Two entries
    // sharing one would make the lookup by outgoing host ambiguous.
    EXPECT_EQ(smtpHosts.size(), providers.size() - 1) << "SMTP hosts must differ for providerFor";
    EXPECT_EQ(providers[3].imap.host, providers[2].imap.host);
}

TEST(MailProviders, HostsAndHintAddressesComeFromTheSettings)
{
    corvane::AppSettings settings = corvane::AppSettings::defaults();
    settings.providerHosts[QStringLiteral("gmail_smtp")] = QStringLiteral("smtp.gmail.test");
    settings.providerHosts[QStringLiteral("gmail_app_password_page")] = QStringLiteral("https://pw.test/app");
    settings.providerHosts[QStringLiteral("icloud_account_site")] = QStringLiteral("https://id.test");
    corvane::setAppSettings(settings);
    const std::vector<MailProvider> providers = corvane::mailProviders();
    // The list is already built and held by value, so the reset does not alter what is checked
    // below, and later tests in the same process do not see the overrides.
    corvane::setAppSettings(corvane::AppSettings::defaults());

    EXPECT_EQ(providers[1].smtp.host, QStringLiteral("smtp.gmail.test"));
    EXPECT_EQ(providers[1].hint, QStringLiteral("Needs 2-Step Verification. Create an app password at https://pw.test/app."));
    EXPECT_EQ(providers[4].hint, QStringLiteral("Create an app-specific password at https://id.test under Sign-In and Security."));
}

// An empty imapHost leaves the account without an incoming server, which is how most lookups below
// are made.
MailAccount accountSendingThrough(const QString& host, const QString& imapHost = QString())
{
    MailAccount account;
    account.outgoing.host = host;
    if (!imapHost.isEmpty()) {
        account.incoming.emplace();
        account.incoming->server.host = imapHost;
    }
    return account;
}

TEST(ProviderFor, MatchesTheOutgoingHostOnly)
{
    corvane::setAppSettings(corvane::AppSettings::defaults());
    const std::vector<MailProvider> providers = corvane::mailProviders();
    for (size_t i = 0; i + 1 < providers.size(); ++i)
        EXPECT_EQ(corvane::providerFor(accountSendingThrough(providers[i].smtp.host)).key, providers[i].key);

    // Both Microsoft entries share an IMAP host, so the incoming side cannot tell them apart; the
    // result has to follow the outgoing host.
    const MailAccount microsoft365 = accountSendingThrough(providers[3].smtp.host, providers[2].imap.host);
    EXPECT_EQ(corvane::providerFor(microsoft365).key, QStringLiteral("microsoft365"));
    EXPECT_EQ(corvane::providerFor(accountSendingThrough(QStringLiteral("127.0.0.1"))).key, QStringLiteral("proton"));
    EXPECT_TRUE(corvane::providerFor(accountSendingThrough(QStringLiteral("mail.example.org"))).isOther());
    EXPECT_TRUE(corvane::providerFor(accountSendingThrough(QString())).isOther());
    // The comparison is case-sensitive: the upper-case form of the gmail host finds no entry and
    // falls back to "other", like an unknown or empty host.
    EXPECT_TRUE(corvane::providerFor(accountSendingThrough(providers[1].smtp.host.toUpper())).isOther());
}

} // namespace
