/*
 * Turns account lists and progress maps into the English sentences shown in notices. Most
 * functions return a fixed text or fill values into one; the progress texts walk a map keyed by
 * folder id, resolve each key to a readable name through the account list, drop repeated names and
 * sum the counts. Nothing is stored between calls, so a text reflects just the values passed in.
 */
#include "app/scaffold/status_texts.h"

#include "store/mail_folders.h"

#include <QStringList>

namespace corvane::status_text {

QString pollFailed()
{
    return QStringLiteral("Couldn't check for new mail. Check your internet connection.");
}

QString accountsLoadFailed()
{
    return QStringLiteral("Couldn't load your email accounts. Check your internet connection.");
}

QString noInternet()
{
    return QStringLiteral("No internet connection.");
}

QString retry()
{
    return QStringLiteral("Retry");
}

QString signIn()
{
    return QStringLiteral("Sign in");
}

QString reconnectNeeded(const QString& label)
{
    return QStringLiteral("Your sign-in to %1 has expired, so new mail isn't arriving.").arg(label);
}

QString deleteFailing(const std::optional<QString>& label)
{
    // A missing label becomes "an account", so the sentence still reads "couldn't delete on an
    // account's server".
    return QStringLiteral("Corvane couldn't delete on %1's server, so some mail deleted here is still there. "
                          "Check its connection or credentials in Settings.")
        .arg(label.value_or(QStringLiteral("an account")));
}

QString pullFailing(const std::optional<QString>& label)
{
    return QStringLiteral("Couldn't fetch new mail for %1. Check its connection or credentials in Settings.")
        .arg(label.value_or(QStringLiteral("An account")));
}

QString claimedAddressCheckFailed()
{
    return QStringLiteral("Couldn't check your claimed address. Check your internet connection.");
}

QString newMessagesTitle(int count)
{
    return QStringLiteral("%1 new messages in your inbox").arg(count);
}

QString noSubject()
{
    return QStringLiteral("(no subject)");
}

QString newMailNotificationsItem(bool on)
{
    return on ? QStringLiteral("New mail notifications: On") : QStringLiteral("New mail notifications: Off");
}

QString pullIntoFolderFailed(const QString& title, const QString& error)
{
    // Both values go in through one arg() call, which replaces in a single pass: a "%2" inside the
    // title stays as it is instead of being filled with the error.
    return QStringLiteral("Couldn't fetch new mail for %1: %2").arg(title, error);
}

QString donateFailed()
{
    return QStringLiteral("Could not open the donation webpage.");
}

QString invitationCopied()
{
    return QStringLiteral("Invitation copied to the clipboard.");
}

std::optional<QString> accountLabel(const QList<MailAccount>& accounts, const QString& id)
{
    for (const MailAccount& account : accounts)
        if (account.id == id)
            return account.label;
    // An unknown id gives nullopt rather than an empty label, so that accountName can put its own
    // wording in place.
    return std::nullopt;
}

namespace {

QString accountName(const QString& folder, const QList<MailAccount>& accounts)
{
    const auto id = accountIdForFolder(folder);
    // A folder without an account id and an id missing from the list end the same way, as "your
    // account".
    return (id ? accountLabel(accounts, *id) : std::nullopt).value_or(QStringLiteral("your account"));
}

void addOnce(QStringList& names, const QString& name)
{
    if (!names.contains(name))
        names.append(name);
}

} // namespace

QString fetchText(const QMap<QString, int>& progress, const QList<MailAccount>& accounts)
{
    if (progress.isEmpty())
        return QStringLiteral("Fetched new mail");
    QStringList names;
    qint64 total = 0;
    for (auto it = progress.begin(); it != progress.end(); ++it) {
        // Two folders of one account give the same name, so it is listed once while both counts
        // are added.
        addOnce(names, accountName(it.key(), accounts));
        total += it.value();
    }
    QString text = QStringLiteral("Fetching from %1…").arg(names.join(QStringLiteral(", ")));
    // Zero leaves the count out; 1 adds " 1 message" and 2 adds " 2 messages".
    if (total != 0)
        text += QStringLiteral(" %1 message%2").arg(total).arg(total == 1 ? QString() : QStringLiteral("s"));
    return text;
}

QString folderDisplayName(const QString& folder, const QList<MailAccount>& accounts)
{
    if (!isAccountFolder(folder))
        return folder.isEmpty() ? folder : folder.left(1).toUpper() + folder.mid(1);
    QString name = accountName(folder, accounts);
    // A folder with no role counts as the inbox; roles other than sent and drafts also show the
    // bare account name.
    const QString role = accountRoleForFolder(folder).value_or(QStringLiteral("inbox"));
    if (role == u"sent")
        name += QStringLiteral(" Sent");
    else if (role == u"drafts")
        name += QStringLiteral(" Drafts");
    return name;
}

QString loadText(const QMap<QString, FolderProgress>& progress, const QList<MailAccount>& accounts)
{
    QStringList names;
    qint64 done = 0;
    qint64 total = 0;
    for (auto it = progress.begin(); it != progress.end(); ++it) {
        // Names keep the role here, so one account's inbox and sent folder are listed separately.
        // Their counts are still summed: 10 of 50 and 5 of 20 read "15 of 70".
        addOnce(names, folderDisplayName(it.key(), accounts));
        done += it.value().first;
        total += it.value().second;
    }
    return QStringLiteral("Loading %1… %2 of %3 messages").arg(names.join(QStringLiteral(", "))).arg(done).arg(total);
}

} // namespace corvane::status_text
