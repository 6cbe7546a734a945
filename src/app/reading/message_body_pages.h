#pragma once
// The pages of message bodies that the reading pane shows in its web view, served from
// memory under the "corvane-body" URL scheme (no size cap, unlike setHtml), and the rule by
// which the web view may load anything at all.
//
// A shared library of its own: the web engine's side (Corvane.WebHost, loaded only when the
// first message body is shown) serves and checks against the same pages the reading pane
// publishes into, so both must see the one process-wide instance.
//
// A page is a whole document (the rewritten HTML body, or the HTML of a Markdown body) and
// the parts its cid: images name. Page URLs carry a random token:
// corvane-body:/{token}/page.html and corvane-body:/{token}/part/{n}.
//
// Loads allowed: the pages and parts published here, data: URLs, and http/https resources
// of a page only when remote content was allowed for its message. Everything else (file:,
// UNC paths, ftp:, blob:, web sockets, the pages of other messages) is refused. Navigation
// of the view itself never leaves the page: links go to the link opener instead.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace corvane {

struct BodyPagePart {
    QByteArray mimeType;
    QByteArray content;
};

class MessageBodyPages {
public:
    static constexpr const char* scheme = "corvane-body";

    /// A fresh page URL, for a page whose content names its parts (partUrl) before it is published.
    static QUrl newPageUrl();
    /// Publishes the page at `page`; `parts` are served as .../part/{index}.
    void publish(const QUrl& page, QByteArray html, bool remoteContentAllowed, std::vector<BodyPagePart> parts = {});
    /// The URL of part `index` of the page at `page`.
    static QUrl partUrl(const QUrl& page, int index);
    /// Forgets the page and its parts; later requests for them fail.
    void retire(const QUrl& page);

    /// What to serve for `url` (a page or one of its parts); none when not published.
    std::optional<BodyPagePart> find(const QUrl& url) const;

    /// Whether the web view may load `url` for the page `firstParty`. `navigation` is a load
    /// of the view's main frame (only published pages).
    bool allows(const QUrl& url, const QUrl& firstParty, bool navigation) const;

private:
    struct Page {
        QByteArray html;
        bool remoteContentAllowed = false;
        std::vector<BodyPagePart> parts;
    };
    static QString tokenOf(const QUrl& url);
    QHash<QString, Page> m_pages;
};

/// The pages of this process.
MessageBodyPages& messageBodyPages();

} // namespace corvane
