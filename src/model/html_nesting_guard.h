#pragma once
// Bounds how deeply a hostile HTML document can make the HTML5 parser nest elements.
// Tree building scans the stack of open elements (and the list of active formatting
// elements) for many tags, so a body of a few hundred kilobytes of unclosed tags costs
// seconds to minutes; browsers cap the tree depth for the same reason.

#include <QByteArray>

namespace corvane {

inline constexpr int kMaxHtmlNesting = 512;

/// `html` unchanged while a conservative estimate of its element nesting stays within
/// `maxDepth`; otherwise a copy without the start tags that would nest deeper (their text
/// stays). The estimate never counts fewer open elements than a conforming parser keeps,
/// because it sees every tag such a parser sees and closes an element only on an end tag
/// that certainly closes it.
QByteArray limitHtmlNesting(const QByteArray& html, int maxDepth = kMaxHtmlNesting);

} // namespace corvane
