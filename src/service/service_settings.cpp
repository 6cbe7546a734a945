#include "service/service_settings.h"

#include <QSettings>

namespace corvane::service {
namespace {

QStringList list(const QString& text)
{
    QStringList out;
    for (const QString& item : text.split(u',', Qt::SkipEmptyParts)) {
        if (!item.trimmed().isEmpty())
            out.append(item.trimmed());
    }
    return out;
}

template <typename Apply>
void eachSource(const QString& configFile, Apply apply)
{
    const QString file = configFile.isEmpty() ? qEnvironmentVariable("CORVANE_SERVICE_CONFIG") : configFile;
    if (!file.isEmpty()) {
        const QSettings ini(file, QSettings::IniFormat);
        apply([&ini](const char* key) -> std::optional<QString> {
            if (!ini.contains(QLatin1String(key)))
                return std::nullopt;
            // An INI value with commas reads as a list.
            const QVariant value = ini.value(QLatin1String(key));
            return value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',') : value.toString();
        });
    }
    apply([](const char* key) -> std::optional<QString> {
        const QByteArray name = "CORVANE_SERVICE_" + QByteArray(key).toUpper();
        if (!qEnvironmentVariableIsSet(name.constData()))
            return std::nullopt;
        return qEnvironmentVariable(name.constData());
    });
}

} // namespace

ServiceSettings ServiceSettings::load(const QString& configFile)
{
    ServiceSettings settings;
    eachSource(configFile, [&settings](auto get) {
        if (auto v = get("listen_address"))
            settings.listenAddress = *v;
        if (auto v = get("port"))
            settings.port = v->toInt();
        if (auto v = get("database"))
            settings.database = *v;
        if (auto v = get("mail_domain"))
            settings.mailDomain = *v;
        if (auto v = get("client_ids"))
            settings.clientIds = list(*v);
        if (auto v = get("trusted_issuers"))
            settings.trustedIssuers = list(*v);
        if (auto v = get("max_message_bytes"))
            settings.maxMessageBytes = v->toLongLong();
        if (auto v = get("smarthost"))
            settings.smarthost = *v;
        if (auto v = get("smarthost_certificate_sha256"))
            settings.smarthostCertificateSha256 = v->trimmed().toLower().remove(u':');
    });
    return settings;
}

} // namespace corvane::service
