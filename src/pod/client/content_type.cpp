/*
 * Finds a media type by looking up a name's extension in a table that is built on the first call
 * and shared by later ones.
 */
#include "pod/client/content_type.h"

#include <QHash>

namespace corvane::pod {

// The extension is lowered before the lookup, so "Notes.JSON" gives "application/json", and a key
// added to the table has to be in lower case to be found. Just the part after the last dot counts:
// "mail.eml.txt" is "text/plain".
QString contentTypeForName(const QString& fileName)
{
    // A fixed table rather than the platform's MIME database: the type a file is stored
    // with must not depend on the machine that wrote it.
    static const QHash<QString, QString> types = {
        {QStringLiteral("ttl"), QStringLiteral("text/turtle")},
        {QStringLiteral("acl"), QStringLiteral("text/turtle")},
        {QStringLiteral("n3"), QStringLiteral("text/n3")},
        {QStringLiteral("nt"), QStringLiteral("application/n-triples")},
        {QStringLiteral("jsonld"), QStringLiteral("application/ld+json")},
        {QStringLiteral("json"), QStringLiteral("application/json")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("log"), QStringLiteral("text/plain")},
        {QStringLiteral("md"), QStringLiteral("text/markdown")},
        {QStringLiteral("html"), QStringLiteral("text/html")},
        {QStringLiteral("htm"), QStringLiteral("text/html")},
        {QStringLiteral("csv"), QStringLiteral("text/csv")},
        {QStringLiteral("xml"), QStringLiteral("application/xml")},
        {QStringLiteral("eml"), QStringLiteral("message/rfc822")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
    };
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A name without a dot or ending in one has no extension. A leading dot does count, so ".acl"
    // gives "text/turtle".
    if (dot < 0 || dot == fileName.size() - 1)
        return {};
    // An unknown extension yields an empty string, not a general fallback type, which leaves the
    // choice to the caller.
    return types.value(fileName.mid(dot + 1).toLower());
}

} // namespace corvane::pod
