#pragma once
// The built-in provider presets offered by the account editor, in picker order. Host names
// and help addresses come from the settings, so local runs can point them at stand-ins.

#include "model/mail_account.h"

#include <QString>

#include <optional>
#include <vector>

namespace corvane {

struct ServerPreset {
    QString host;
    int port = 0;
    MailSecurity security = MailSecurity::ssl;

    friend bool operator==(const ServerPreset&, const ServerPreset&) = default;
};

struct MailProvider {
    /// Stable identifier of the row: "fastmail", "gmail", "outlook", "microsoft365",
    /// "icloud", "yahoo", "proton", "other".
    QString key;
    QString name;
    std::optional<QString> shortName;
    ServerPreset smtp;
    ServerPreset imap;
    std::optional<ServerPreset> pop3;  // none: the provider offers no POP3
    QString hint;
    MailSignIn signIn = MailSignIn::password;
    std::optional<quint32> badgeColor;  // ARGB

    /// The fallback row for any server not in the table.
    bool isOther() const { return key == u"other"; }

    friend bool operator==(const MailProvider&, const MailProvider&) = default;
};

/// The provider table, in picker order, "Other" last.
std::vector<MailProvider> mailProviders();

/// The "Other" row.
MailProvider otherMailProvider();

/// The first row (not "Other") whose SMTP host equals the account's outgoing host; else "Other".
MailProvider providerFor(const MailAccount& account);

/// `shortName`, or `name` when there is none.
QString displayShortName(const MailProvider& provider);

} // namespace corvane
