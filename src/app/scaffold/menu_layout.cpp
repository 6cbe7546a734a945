#include "app/scaffold/menu_layout.h"

#include "store/mail_folders.h"

#include <QRegularExpression>

#include <algorithm>

namespace corvane {

bool MenuEntry::owns(const QString& page) const
{
    if (pages.empty())
        return id == page;
    return std::any_of(pages.begin(), pages.end(), [&](const MenuPage& p) { return p.folder == page; });
}

QString MenuEntry::pageFor(const std::optional<QString>& lastPage) const
{
    if (pages.empty())
        return id;
    if (lastPage && owns(*lastPage))
        return *lastPage;
    return pages.front().folder;
}

namespace {

MenuEntry folderEntry(const QString& id, const QString& title, bool secondary)
{
    return MenuEntry { id, MenuEntryKind::folder, title, { { id, title } }, std::nullopt, secondary };
}

MenuEntry plainEntry(const QString& id, MenuEntryKind kind, const QString& title, bool secondary)
{
    return MenuEntry { id, kind, title, {}, std::nullopt, secondary };
}

QString roleLabel(const QString& role)
{
    if (role == u"sent")
        return QStringLiteral("Sent");
    if (role == u"drafts")
        return QStringLiteral("Drafts");
    return QStringLiteral("Inbox");
}

} // namespace

std::vector<MenuEntry> menuLayout(const QList<MailAccount>& accounts)
{
    std::vector<const MailAccount*> receiving;
    for (const MailAccount& account : accounts)
        if (account.incoming)
            receiving.push_back(&account);

    if (receiving.empty()) {
        return {
            folderEntry(QStringLiteral("inbox"), QStringLiteral("Inbox"), false),
            folderEntry(QStringLiteral("sent"), QStringLiteral("Sent"), false),
            folderEntry(QStringLiteral("drafts"), QStringLiteral("Drafts"), true),
            folderEntry(QStringLiteral("spam"), QStringLiteral("Spam"), true),
            folderEntry(QStringLiteral("trash"), QStringLiteral("Trash"), true),
            plainEntry(QStringLiteral("feedback"), MenuEntryKind::feedback, QStringLiteral("Feedback"), false),
            plainEntry(QStringLiteral("settings"), MenuEntryKind::settings, QStringLiteral("Settings"), true),
        };
    }

    std::vector<MenuEntry> entries;
    entries.push_back(MenuEntry { QStringLiteral("corvane"), MenuEntryKind::mailbox, QStringLiteral("Corvane"),
        { { QStringLiteral("inbox"), QStringLiteral("Inbox") }, { QStringLiteral("sent"), QStringLiteral("Sent") },
            { QStringLiteral("drafts"), QStringLiteral("Drafts") } },
        std::nullopt, false });
    bool first = true;
    for (const MailAccount* account : receiving) {
        MenuEntry entry { QStringLiteral("account:") + account->id, MenuEntryKind::mailbox, account->label, {}, *account,
            !first };
        for (const QString& role : account->incoming->syncedRoles())
            entry.pages.push_back({ accountFolder(account->id, role), roleLabel(role) });
        entries.push_back(std::move(entry));
        first = false;
    }
    entries.push_back(folderEntry(QStringLiteral("spam"), QStringLiteral("Spam"), true));
    entries.push_back(folderEntry(QStringLiteral("trash"), QStringLiteral("Trash"), false));
    entries.push_back(plainEntry(QStringLiteral("feedback"), MenuEntryKind::feedback, QStringLiteral("Feedback"), true));
    entries.push_back(plainEntry(QStringLiteral("settings"), MenuEntryKind::settings, QStringLiteral("Settings"), true));
    return entries;
}

int menuIndexFor(const std::vector<MenuEntry>& entries, const QString& page)
{
    for (const QString& wanted : { page, QStringLiteral("inbox") }) {
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const MenuEntry& e) { return e.owns(wanted); });
        if (it != entries.end())
            return static_cast<int>(it - entries.begin());
    }
    return 0;
}

QString _shorten(const QString& title, int n)
{
    QString cut = title.left(n);
    const qsizetype lastSpace = cut.lastIndexOf(u' ');
    if (lastSpace >= n / 2 && !(n < title.size() && title.at(n) == u' '))
        cut = cut.left(lastSpace);
    static const QRegularExpression trailing(QStringLiteral("[\\s/,;:(\\-]+$"));
    return cut.remove(trailing);
}

QString menuTitle(const QString& title, int count)
{
    QString label = title.size() > 12 ? _shorten(title, 11) + QStringLiteral("…") : title;
    if (count >= 1)
        label += QStringLiteral(" (%1)").arg(count);
    return label;
}

QString menuTooltip(const MenuEntry& entry)
{
    QString text;
    if (entry.account) {
        text = QStringLiteral("Tap here to see mail received at ") + entry.account->emailAddress + u'.';
    } else if (entry.id == u"corvane") {
        text = QStringLiteral("Your Corvane inbox, sent mail and drafts, kept in your POD.");
    } else if (entry.id == u"inbox") {
        text = QStringLiteral("Tap here to see mail delivered to your POD.");
    } else if (entry.id == u"sent") {
        text = QStringLiteral("Tap here to see mail you've sent.");
    } else if (entry.id == u"drafts") {
        text = QStringLiteral("Tap here to see your unsent drafts.");
    } else if (entry.id == u"spam") {
        text = QStringLiteral(
            "Messages tagged as spam land here automatically, and you can mark any message as spam manually too.");
    } else if (entry.id == u"trash") {
        text = QStringLiteral("Deleted messages stay here for 30 days, and can be restored, before being permanently "
                              "removed. For an account with \"also delete on the server\" on, that also removes them "
                              "from the account itself.");
    } else if (entry.id == u"feedback") {
        text = QStringLiteral("Tap here to send feedback or a support request to the Corvane team.");
    } else if (entry.id == u"settings") {
        text = QStringLiteral("Tap here for account info and POD debugging tools.");
    }
    return QStringLiteral("**") + entry.title + QStringLiteral("**\n\n") + text;
}

} // namespace corvane
