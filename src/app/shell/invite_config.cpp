/*
 * Makes the invitation to try the program once and fills in its text on demand. inviteOthersConfig
 * builds the configuration from the product settings at first use and keeps it behind current(); a
 * registered process reset empties that pointer, so the next call builds it anew. The template is
 * stored with its placeholders, and invitationText fills them at each call from the fields beside
 * it.
 */
#include "app/shell/invite_config.h"

#include "app/shell/help_text.h"
#include "app/shell/process_state.h"
#include "base/app_settings.h"

#include <memory>

namespace corvane {
namespace {

InviteOthersConfig makeConfig()
{
    const AppSettings settings = appSettings();
    InviteOthersConfig config;
    config.enabled = true;
    config.appName = settings.productName;
    config.appUrl = settings.downloadLink();
    config.appDescription
        = QStringLiteral("enjoy email where your email is privately stored in your data vault using Corvane");
    config.subject = QStringLiteral("Try the Corvane app on your Solid POD");
    config.messageTemplate = QStringLiteral(
        "You might like to try the {appName} app, available online here:\n\n"
        "{appUrl}\n\n"
        "Signing into {appName} will provide you a personal email address and set up your data vault "
        "for your email storage. Only you can read your private and encrypted emails in your data vault.\n\n");
    config.tooltip = markdownHelpText(QStringLiteral("**Invite Others**"),
        { QStringLiteral("Tap to invite someone else to try Corvane. You can copy the"),
            QStringLiteral("invitation to the clipboard or share it through any messaging app"),
            QStringLiteral("installed on your device.") });
    return config;
}

// Null means not made yet, or dropped by a reset.
std::unique_ptr<InviteOthersConfig>& current()
{
    static std::unique_ptr<InviteOthersConfig> config;
    return config;
}

} // namespace

QString fillInvitationPlaceholders(
    const QString& text, const QString& appName, const QString& appUrl, const QString& appDescription)
{
    const struct {
        QLatin1String placeholder;
        const QString& value;
    } fills[] = {
        { QLatin1String("{appName}"), appName },
        { QLatin1String("{appUrl}"), appUrl },
        { QLatin1String("{appDescription}"), appDescription },
    };
    QString out;
    // Only an estimate, the text plus one link; the string grows when the values need more.
    out.reserve(text.size() + appUrl.size());
    qsizetype i = 0;
    while (i < text.size()) {
        bool filled = false;
        if (text.at(i) == u'{') {
            for (const auto& fill : fills) {
                // With appName "Corvane", "Try {appName}!" matches at i = 4, appends "Corvane" and
                // moves i on by the 9 characters of the placeholder to 13, the "!". The appended
                // value is not scanned.
                if (QStringView(text).mid(i).startsWith(fill.placeholder)) {
                    out += fill.value;
                    i += fill.placeholder.size();
                    filled = true;
                    break;
                }
            }
        }
        // A brace that begins none of the three placeholders is copied like any other character,
        // so "{other}" stays as it is.
        if (!filled)
            out += text.at(i++);
    }
    return out;
}

QString InviteOthersConfig::invitationText() const
{
    return fillInvitationPlaceholders(messageTemplate, appName, appUrl, appDescription);
}

// The reference holds until the next process reset, which destroys the object: ask again rather
// than keep it.
const InviteOthersConfig& inviteOthersConfig()
{
    // This branch runs again after a reset, but the static id inside it registers the reset only
    // once.
    if (!current()) {
        current() = std::make_unique<InviteOthersConfig>(makeConfig());
        // Made again, from the settings then in force, for the next user of the process.
        static const ProcessResetId resetId
            = registerProcessReset(QStringLiteral("invite-others configuration"), [] { current().reset(); });
        (void)resetId;
    }
    return *current();
}

} // namespace corvane
