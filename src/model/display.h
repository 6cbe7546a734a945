#pragma once
// Pure functions that turn message fields into the texts the screens show.

#include "model/date_time.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

/// The name to show for one address text: the display name of "Name <addr>", the address
/// of "<addr>", a readable name from a WebID's first path segment, else the trimmed text.
QString displayName(const QString& address);

/// `displayName` of each address, joined with ", ".
QString displayNameList(const QStringList& addresses);

/// The visible text of an HTML body on one line: the body's text content with every run of
/// white space collapsed to one blank, trimmed. Parsed by a real HTML5 parser, so broken
/// markup, comments and entities come out as a browser would show them.
QString stripHtmlTags(const QString& html);

/// HTML for a plain-text body written in Markdown (GitHub flavour: tables, strike-through,
/// fenced code, autolinks, task lists), keeping single line breaks. Raw HTML in the text is
/// escaped, never passed through: plain-text bodies come from strangers. Nothing in the
/// result loads by itself: images become links to their address; links go only to http,
/// https and mailto addresses, others become their text. Tables are at most 128 columns
/// wide and have at most 200,000 cells together (text past either is rendered without
/// tables).
QString renderMarkdownToHtml(const QString& text);

/// Appends a Markdown hard break ("  ") to every non-blank line followed by a non-blank line.
QString _withHardBreaks(const QString& text);

/// "512 B", "1.5 KB", "3.0 MB", "12.4 GB" (1024 per step; nothing larger than GB).
QString formatFileSize(qint64 bytes);

/// The short date of message rows, in local time: "09:05" today (or later), a weekday
/// abbreviation within the last week, else "Mar 5", with ", 2019" when the year differs.
QString formatMessageDate(const DateTime& date, const DateTime& now = DateTime::currentLocal());

struct DetailedMessageDate {
    QString absolute;                 // "5 Mar 2026, 09:05"
    std::optional<QString> relative;  // for today's messages: "less than 1 hour ago", "3 hours ago"

    friend bool operator==(const DetailedMessageDate&, const DetailedMessageDate&) = default;
};

/// The reading pane's date, in local time.
DetailedMessageDate formatMessageDateDetailed(const DateTime& date, const DateTime& now = DateTime::currentLocal());

} // namespace corvane
