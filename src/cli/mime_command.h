#pragma once
// corvane-cli `mime`: the MIME conversion on files, for checking real mail by hand and
// for scripts.
//   mime convert FILE [--id ID] [--received-at ISO-8601]
//       a raw Internet message in, the converted Message's stored JSON out (one line)
//   mime build FILE [--to ADDRESS]... [--cc ADDRESS]... [--from ADDRESS] [--domain DOMAIN]
//       a Message's JSON in, the rendered MIME message out (CRLF line ends)
// FILE "-" reads standard input.

#include <QCoro/QCoroTask>
#include <QStringList>

namespace corvane::cli {

extern const char kMimeUsage[];
QCoro::Task<int> mimeCommand(QStringList args);

} // namespace corvane::cli
