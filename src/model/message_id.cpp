/*
 * Builds and takes apart message ids and the keys inside them. The ids of external messages are
 * joined with '-', and parseExternalMessageId undoes that by splitting at the same sign, so the
 * two must change together. Composed ids are plain decimal numbers and therefore do not parse as
 * external ones.
 */
#include "model/message_id.h"

#include "model/date_time.h"

#include <QCryptographicHash>
#include <QStringList>

namespace corvane {
namespace {

const QString kExternalPrefix = QStringLiteral("ext-");
const QString kInboxRole = QStringLiteral("inbox");

// Accepts ASCII lower-case letters and digits; a '-' inside an account id would shift the pieces
// when the id is split.
bool isAccountId(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

} // namespace

QString composedMessageId()
{
    return composedMessageId(DateTime::currentUtc());
}

QString composedMessageId(const DateTime& now)
{
    return QString::number(now.toMicrosSinceEpoch());
}

QString externalMessageId(const QString& accountId, const QString& role, const QString& key)
{
    if (role == kInboxRole)
        return kExternalPrefix + accountId + u'-' + key;
    return kExternalPrefix + accountId + u'-' + role + u'-' + key;
}

std::optional<ExternalMessageIdParts> parseExternalMessageId(QStringView id)
{
    if (!id.startsWith(kExternalPrefix))
        return std::nullopt;
    const QList<QStringView> pieces = id.mid(kExternalPrefix.size()).split(u'-');
    if (pieces.size() < 2 || !isAccountId(pieces.front()))
        return std::nullopt;

    qsizetype keyStart = 1;
    QString role = kInboxRole;
    // For ext-a1-sent-7-42 the role is sent and the key starts at piece 2. Keys from
    // imapMessageKey and pop3MessageKey cannot be mistaken for a role.
    if (pieces[1] == u"sent" || pieces[1] == u"drafts") {
        role = pieces[1].toString();
        keyStart = 2;
    }
    QString key;
    // Puts back the signs that split removed: pieces 7 and 42 become 7-42.
    for (qsizetype i = keyStart; i < pieces.size(); ++i) {
        if (i > keyStart)
            key += u'-';
        key += pieces[i];
    }
    // Reached by ids such as ext-a1-sent, which have a role but no key.
    if (key.isEmpty())
        return std::nullopt;
    return ExternalMessageIdParts{pieces.front().toString(), key, role};
}

QString imapMessageKey(qint64 uidValidity, qint64 uid)
{
    return QString::number(uidValidity) + u'-' + QString::number(uid);
}

QString pop3MessageKey(const QString& uidl)
{
    const QByteArray digest = QCryptographicHash::hash(uidl.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(32));
}

} // namespace corvane
