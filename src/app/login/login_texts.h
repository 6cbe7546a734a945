#pragma once
// The login screen's fixed texts: its title and its four buttons with their Markdown help.

#include <QString>

#include <vector>

namespace corvane {

struct LoginButton {
    QString id; // "login", "continue", "register", "info"
    QString label;
    QString helpText; // Markdown, shown as a tooltip and in the button's help panel
    QString link; // the address the help text names, offered as a button of its own
};

/// The buttons in the order the screen shows them: Login, Continue, Register, Info.
/// The Register help names `solidServerListUrl`.
std::vector<LoginButton> loginButtons(const QString& solidServerListUrl);

/// The product name with every " - " turned into a line break.
QString loginTitle(const QString& productName);

} // namespace corvane
