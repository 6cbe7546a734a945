#pragma once
// The lines of what IMAP and POP3 servers send, read from a byte-fed buffer: a line ends at
// LF, and a CR just before the LF is not part of it (a server that ends lines with a bare
// LF is read as well).

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace corvane {

/// The next complete line of `buffer` from `pos`, without its line end, moving `pos` past
/// it; nothing, with `pos` unchanged, while the line is incomplete. The view points into
/// `buffer`.
inline std::optional<QByteArrayView> nextLine(const QByteArray& buffer, qsizetype& pos)
{
    const qsizetype lf = buffer.indexOf('\n', pos);
    if (lf < 0)
        return std::nullopt;
    qsizetype end = lf;
    if (end > pos && buffer[end - 1] == '\r')
        --end;
    const QByteArrayView line = QByteArrayView(buffer).sliced(pos, end - pos);
    pos = lf + 1;
    return line;
}

} // namespace corvane
