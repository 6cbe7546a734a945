#pragma once
// The navigation menu derived from the user's external accounts: which entries there are,
// which pages (folders) each shows in tab order, and how long titles are shortened. Pure
// functions; the scaffold builds its menu from them.

#include "model/mail_account.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace corvane {

enum class MenuEntryKind { folder, mailbox, feedback, settings };

struct MenuPage {
    QString folder;
    QString label;
    friend bool operator==(const MenuPage&, const MenuPage&) = default;
};

struct MenuEntry {
    /// "inbox", "sent", "drafts", "spam", "trash", "feedback", "settings", "corvane", or
    /// "account:" + account id.
    QString id;
    MenuEntryKind kind = MenuEntryKind::folder;
    QString title;
    std::vector<MenuPage> pages; // tab order; empty for feedback and settings
    std::optional<MailAccount> account; // the external account of an account mailbox
    /// Gathered behind one extra item when the menu is a bottom bar.
    bool secondary = false;

    /// The entry shows `page`: its id when it has no pages, else one of its folders.
    bool owns(const QString& page) const;
    /// The page to show when the entry is chosen, given the last page shown within it.
    QString pageFor(const std::optional<QString>& lastPage) const;
};

/// The menu for `accounts` (those with an incoming side get a mailbox entry of their own).
std::vector<MenuEntry> menuLayout(const QList<MailAccount>& accounts);

/// The first entry that owns `page`; else the first that owns "inbox".
int menuIndexFor(const std::vector<MenuEntry>& entries, const QString& page);

/// The label of a menu item: titles over 12 characters shortened with "…", and " (n)"
/// appended for n >= 1 unread messages.
QString menuTitle(const QString& title, int count);

/// The first `n` characters of `title`, cut back to a word boundary when one is in the
/// second half, without trailing spaces or "/,;:(-".
QString _shorten(const QString& title, int n);

/// The entry's Markdown tooltip: its title in bold, an empty line, and what it holds.
QString menuTooltip(const MenuEntry& entry);

} // namespace corvane
