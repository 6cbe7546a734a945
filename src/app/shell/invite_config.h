#pragma once
// What the "invite others" action offers: the invitation to try the program, with the
// download link, ready to copy or share. A process-wide value made on first use.

#include <QString>

namespace corvane {

struct InviteOthersConfig {
    bool enabled = true;
    QString appName;
    QString appUrl; // the download link
    QString appDescription;
    QString subject;
    /// With the placeholders "{appName}", "{appUrl}" and "{appDescription}".
    QString messageTemplate;
    /// Markdown tooltip of the action.
    QString tooltip;

    /// The text the user copies or shares: the template with every placeholder filled in.
    QString invitationText() const;
};

/// The configuration of this process, made from the product settings on first use.
const InviteOthersConfig& inviteOthersConfig();

/// Fills "{appName}", "{appUrl}" and "{appDescription}" in one pass, so that a value that
/// itself contains a placeholder is copied as it is, never expanded again.
QString fillInvitationPlaceholders(
    const QString& text, const QString& appName, const QString& appUrl, const QString& appDescription);

} // namespace corvane
