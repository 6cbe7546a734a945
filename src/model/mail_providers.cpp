/*
 * Builds the table of mail provider presets and finds the row that belongs to an existing account.
 * The table is made anew on each call, with most host names looked up in the settings, and callers
 * own the rows they get. An account stores no provider key, so providerFor() recognises its
 * provider by the outgoing host and falls back to the "Other" row.
 */
#include "model/mail_providers.h"

#include "base/app_settings.h"

namespace corvane {
namespace {

constexpr auto ssl = MailSecurity::ssl;
constexpr auto starttls = MailSecurity::starttls;

// Leaves the hosts empty for the user to fill in and presets only the usual ports and security.
// Both the table's last row and the fallback come from here, so they stay equal.
MailProvider makeOther()
{
    return MailProvider{
        QStringLiteral("other"),
        QStringLiteral("Other"),
        std::nullopt,
        {QString(), 587, starttls},
        {QString(), 993, ssl},
        ServerPreset{QString(), 995, ssl},
        QStringLiteral("Use an app password if your provider offers them."),
        MailSignIn::password,
        std::nullopt,
    };
}

} // namespace

std::vector<MailProvider> mailProviders()
{
    const AppSettings settings = appSettings();
    const auto host = [&settings](const char* key) { return settings.providerHost(QString::fromLatin1(key)); };
    // A fixed loopback address, since Bridge runs on the user's own computer. It is also one of
    // the hosts isLoopbackHost() accepts.
    const QString proton = QStringLiteral("127.0.0.1");

    // Values are matched to MailProvider's fields by position, so reordering those fields means
    // reordering every row. Row order counts too: it is the picker order, and providerFor() takes
    // the first match.
    return {
        {QStringLiteral("fastmail"), QStringLiteral("Fastmail"), std::nullopt,
         {host("fastmail_smtp"), 465, ssl}, {host("fastmail_imap"), 993, ssl},
         ServerPreset{host("fastmail_pop3"), 995, ssl},
         QStringLiteral("Create an app password in Fastmail under Settings \u2192 Privacy & Security \u2192 "
                        "Manage app passwords \u2192 Request IMAP+SMTP access."),
         MailSignIn::password, 0xFF1565C0u},
        {QStringLiteral("gmail"), QStringLiteral("Gmail"), std::nullopt,
         {host("gmail_smtp"), 465, ssl}, {host("gmail_imap"), 993, ssl},
         ServerPreset{host("gmail_pop3"), 995, ssl},
         QStringLiteral("Needs 2-Step Verification. Create an app password at %1.").arg(host("gmail_app_password_page")),
         MailSignIn::password, 0xFFD32F2Fu},
        {QStringLiteral("outlook"), QStringLiteral("Outlook.com / Hotmail / Live"), QStringLiteral("Outlook"),
         {host("outlook_smtp"), 587, starttls}, {host("outlook_imap"), 993, ssl}, std::nullopt,
         QString(), MailSignIn::microsoft, 0xFF0288D1u},
        {QStringLiteral("microsoft365"), QStringLiteral("Microsoft 365 (work or school)"), QStringLiteral("Microsoft 365"),
         {host("microsoft365_smtp"), 587, starttls}, {host("microsoft365_imap"), 993, ssl}, std::nullopt,
         QStringLiteral("Your organisation may need to approve Corvane, and to allow sending with SMTP for your mailbox."),
         MailSignIn::microsoft, 0xFFEF6C00u},
        {QStringLiteral("icloud"), QStringLiteral("iCloud Mail"), QStringLiteral("iCloud"),
         {host("icloud_smtp"), 587, starttls}, {host("icloud_imap"), 993, ssl}, std::nullopt,
         QStringLiteral("Create an app-specific password at %1 under Sign-In and Security.").arg(host("icloud_account_site")),
         MailSignIn::password, 0xFF546E7Au},
        {QStringLiteral("yahoo"), QStringLiteral("Yahoo Mail"), QStringLiteral("Yahoo"),
         {host("yahoo_smtp"), 465, ssl}, {host("yahoo_imap"), 993, ssl},
         ServerPreset{host("yahoo_pop3"), 995, ssl},
         QStringLiteral("Generate an app password in Yahoo under Account Security."),
         MailSignIn::password, 0xFF6A1B9Au},
        {QStringLiteral("proton"), QStringLiteral("Proton Mail (Bridge)"), QStringLiteral("Proton Mail"),
         {proton, 1025, ssl}, {proton, 1143, ssl}, std::nullopt,
         QStringLiteral("Proton Mail Bridge must be running on this computer, with its IMAP and SMTP connection "
                        "mode set to SSL (Settings, Advanced settings). Use the username and password Bridge "
                        "shows under Mailbox details, not your Proton password."),
         MailSignIn::password, 0xFF5E35B1u},
        makeOther(),
    };
}

MailProvider otherMailProvider()
{
    return makeOther();
}

MailProvider providerFor(const MailAccount& account)
{
    for (MailProvider& provider : mailProviders()) {
        if (!provider.isOther() && provider.smtp.host == account.outgoing.host)
            return std::move(provider);
    }
    return makeOther();
}

QString displayShortName(const MailProvider& provider)
{
    // "microsoft365" gives "Microsoft 365", while "gmail" has no short name and gives its full
    // name, "Gmail".
    return provider.shortName.value_or(provider.name);
}

} // namespace corvane
