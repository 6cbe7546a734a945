#pragma once
// The one rule by which the program opens a link the user tapped: web and mail links go
// to the system's applications, everything else is refused with a message.

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

namespace corvane {

/// Where the snack bars of a window go.
class MessageArea {
public:
    virtual ~MessageArea() = default;
    virtual void showSnackBar(const QString& text) = 0;
};

/// Hands a URL to the system. Returns false when the platform reports failure; throws
/// std::runtime_error for a platform error.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    virtual bool launch(const QUrl& url) = 0;
};

/// The launcher of this process (the desktop's URL handler unless replaced).
UrlLauncher& urlLauncher();
void setUrlLauncher(UrlLauncher* launcher);  // not owned; nullptr restores the default

QCoro::Task<void> openMarkdownLink(MessageArea& context, QString url);

} // namespace corvane
