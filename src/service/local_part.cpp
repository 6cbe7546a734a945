#include "service/local_part.h"

#include <QSet>

namespace corvane::service {

std::optional<QString> localPartProblem(const QString& localPart)
{
    if (localPart.isEmpty() || localPart.size() > 64)
        return QStringLiteral("An address must have 1 to 64 characters before the @.");
    for (const QChar c : localPart) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.'
            || c == u'-' || c == u'_';
        if (!allowed)
            return QStringLiteral("An address may hold only letters, digits, \".\", \"-\" and \"_\".");
    }
    if (localPart.startsWith(u'.') || localPart.endsWith(u'.') || localPart.contains(QStringLiteral("..")))
        return QStringLiteral("An address may not begin or end with a dot, nor hold two dots in a row.");
    static const QSet<QString> reserved{
        QStringLiteral("postmaster"), QStringLiteral("abuse"),    QStringLiteral("hostmaster"), QStringLiteral("webmaster"),
        QStringLiteral("admin"),      QStringLiteral("administrator"), QStringLiteral("root"),  QStringLiteral("security"),
        QStringLiteral("support"),    QStringLiteral("noreply"),  QStringLiteral("no-reply"),   QStringLiteral("mailer-daemon"),
        QStringLiteral("info"),       QStringLiteral("www"),
    };
    if (reserved.contains(localPart.toLower()))
        return QStringLiteral("The address \"%1\" is reserved.").arg(localPart.toLower());
    return std::nullopt;
}

} // namespace corvane::service
