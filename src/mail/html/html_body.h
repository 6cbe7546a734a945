#pragma once
// HTML bodies of received mail, rewritten into the document the reading pane shows.
//
// The result holds nothing that runs (scripts, event handlers, javascript: links), nothing
// that submits or embeds (forms, objects, embeds, frames, media, SVG, MathML) and nothing
// that loads by itself except what the caller allows: data: images always, cid: images the
// caller resolves, http and https content (images, style sheets, CSS url()s, background
// attributes, fonts) only when remote content is allowed for the message. file: and UNC
// sources are never kept. Remote loads tell the sender when and where a message was read,
// so they stay off until the user allows them for that message.
//
// The reading pane's element rules are applied here as well: an element whose inline style
// sets a zero font size and that has no child elements is left out, and every image is
// written as an inline image of the pixel size its inline style or attributes give.

#include <QHash>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace corvane {

struct HtmlBodyOptions {
    /// Keep http and https content (the user allowed remote content for this message).
    bool allowRemoteContent = false;
    /// The URL to load for a content id (the text after "cid:", percent-decoded, without
    /// angle brackets), e.g. a data: URL or an address the pane serves itself; empty when
    /// the message has no such part. Unset: every cid: image shows as an empty box.
    std::function<QString(const QString& contentId)> resolveContentId;
};

struct RewrittenHtmlBody {
    QString html;                       // a whole document, UTF-8 declared
    bool remoteContentBlocked = false;  // something would have loaded from http or https
};

/// The document to show for the decoded HTML body `html`.
RewrittenHtmlBody rewriteHtmlBody(const QString& html, const HtmlBodyOptions& options = {});

/// `resolveContentId` for a map from content id to URL.
std::function<QString(const QString&)> contentIdMap(QHash<QString, QString> urls);

/// Inline style text as name/value pairs: pieces between ";" split at their first ":",
/// names trimmed and lower-cased, values trimmed, empty names or values skipped, a later
/// name replacing an earlier one.
QHash<QString, QString> _parseInlineStyle(QStringView style);

/// A CSS pixel length: "300", "300px" and "300 px" give 300; percentages, keywords,
/// negative, infinite and empty texts give nothing.
std::optional<double> _parsePixelLength(std::optional<QStringView> text);

} // namespace corvane
