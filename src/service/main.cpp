// corvane-service: the reference mail service.
//   corvane-service serve [--config FILE]
//   corvane-service deliver --recipient ADDRESS [--config FILE]   (one message on standard input)

#include "service/deliver.h"
#include "service/mail_service.h"
#include "service/outbound_relay.h"
#include "service/service_settings.h"
#include "service/service_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

using namespace corvane::service;

namespace {

void usage()
{
    QTextStream(stderr) << "usage: corvane-service serve [--config FILE]\n"
                           "       corvane-service deliver --recipient ADDRESS [--config FILE]\n";
}

QString option(const QStringList& args, const QString& name)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || (args[0] != u"serve" && args[0] != u"deliver")) {
        usage();
        return kExitUsage;
    }
    const ServiceSettings settings = ServiceSettings::load(option(args, QStringLiteral("--config")));
    std::unique_ptr<ServiceStore> store;
    try {
        store = std::make_unique<ServiceStore>(settings.database);
    } catch (const StoreError& error) {
        QTextStream(stderr) << "corvane-service: " << error.what() << "\n";
        return args[0] == u"deliver" ? kExitTryLater : kExitConfig;
    }

    if (args[0] == u"deliver") {
        const QString recipient = option(args, QStringLiteral("--recipient"));
        if (recipient.isEmpty()) {
            usage();
            return kExitUsage;
        }
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly)) {
            QTextStream(stderr) << "corvane-service: cannot read standard input\n";
            return kExitTryLater;
        }
        int code = kExitTryLater;
        auto run = [&]() -> QCoro::Task<void> {
            const DeliveryOutcome outcome = co_await deliverMessage(settings, *store, recipient, input);
            QTextStream(stderr) << "corvane-service: " << outcome.message << "\n";
            code = outcome.exitCode;
            QCoreApplication::exit(0);
        };
        QTimer::singleShot(0, &app, [&] { [[maybe_unused]] auto task = run(); });
        app.exec();
        return code;
    }

    const auto relay = makeOutboundRelay(settings.smarthost, settings.mailDomain, settings.smarthostCertificateSha256);
    MailService service(settings, *store, *relay);
    const quint16 port = service.listen();
    if (port == 0) {
        QTextStream(stderr) << "corvane-service: cannot listen on " << settings.listenAddress << ":" << settings.port << "\n";
        return kExitConfig;
    }
    QTextStream(stdout) << "corvane-service: listening on http://" << settings.listenAddress << ":" << port << "/" << Qt::endl;
    return app.exec();
}
