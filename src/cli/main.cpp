#include "base/app_settings.h"
#include "base/log.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

int usage()
{
    QTextStream err(stderr);
    err << "usage: corvane-cli COMMAND [ARGS...]\n"
           "commands:\n"
           "  version        print the program's version\n";
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    corvane::useSydneyTimestampedDebugPrint();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-cli"));
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage();
    if (args.first() == QStringLiteral("version")) {
        QTextStream(stdout) << corvane::appSettings().productName << ' ' << CORVANE_VERSION << '\n';
        return 0;
    }
    return usage();
}
