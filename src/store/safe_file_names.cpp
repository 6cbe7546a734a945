#include "store/safe_file_names.h"

#include "store/mail_folders.h"

#include <QCryptographicHash>

namespace corvane {

bool isSafeFileNameSegment(QStringView text)
{
    if (text.isEmpty() || text == u"." || text == u"..")
        return false;
    for (const QChar c : text) {
        if (c == u'/' || c == u'\\' || c == u'#' || c == u'?' || c == u'%' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString safeMailFileNameFor(const QString& folder, const QString& id)
{
    const QString name = mailFileNameFor(folder, id);
    // A name the listing would not show (".state.ttl", "x.state.ttl") or one starting with
    // "." (the folder's own documents: its state, access control, server metadata) would
    // hide the message or write over the folder's state.
    if (isSafeFileNameSegment(id) && isSafeFileNameSegment(name) && isMessageFileName(folder, name)
        && !name.startsWith(QLatin1Char('.')))
        return name;
    const QByteArray digest = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("id-") + QString::fromLatin1(digest.left(32)) + QStringLiteral(".ttl");
}

QString safeMailFileName(const QString& folder, const Message& message)
{
    return safeMailFileNameFor(folder, message.id);
}

QString numberedFileName(const QString& name, int n)
{
    const QString stem = name.endsWith(QLatin1String(".ttl")) ? name.chopped(4) : name;
    return stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".ttl");
}

} // namespace corvane
