#pragma once
// The texts of the key manager's errors. The screens show them as they are, and the
// sign-in flow recognises some of them, so they are fixed here in one place.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <string>

namespace corvane::pod::key_texts {

inline std::string text(const QString& message)
{
    return message.toStdString();
}

inline const char* const kNoSecurityKey = "You must first set the security key!";
inline const char* const kWrongSecurityKey = "Unable to verify the security key!";
inline const char* const kNotLoggedInForKeys =
    "Cannot load encryption keys: User is not logged in. Please login first to access encrypted resources.";
inline const char* const kNotLoggedInForWrite = "User must be logged in to write to POD";
inline const char* const kNotLoggedInForRead = "User must be logged in to read from POD";
inline const char* const kKeysChangedElsewhere =
    "The Pod's keys were changed on another device. Please enter the security key again.";
inline const char* const kChangeUnderWay =
    "The security key is being changed on another device. Please try again when that has finished.";
inline const char* const kIndexKeepsChanging =
    "The index of encryption keys could not be written: it kept changing. Please try again.";
inline const char* const kDuplicatedVerificationKey = "ERROR: Duplicated verification key";

inline std::string invalidContent(const QString& url)
{
    return text(QStringLiteral("Invalid content in file: \"%1\"").arg(url));
}
inline std::string missingSalt(int version)
{
    return text(QStringLiteral("Missing key-derivation salt for a version %1 POD!").arg(version));
}
inline std::string duplicatedSessionKey(const QString& url)
{
    return text(QStringLiteral("ERROR: Duplicated encryption key for resource \"%1\"").arg(url));
}
inline std::string duplicatedIv(const QString& url)
{
    return text(QStringLiteral("ERROR: Duplicated IV for resource \"%1\"").arg(url));
}
inline std::string duplicatedPath(const QString& url)
{
    return text(QStringLiteral("ERROR: Duplicated path for resource \"%1\"").arg(url));
}
inline std::string noFileKey(const QString& url)
{
    return text(QStringLiteral("No encryption key found for %1").arg(url));
}
inline std::string doesNotExist(const QString& url)
{
    return text(QStringLiteral("%1 does not exist").arg(url));
}
inline std::string cannotCreateFolder(const QString& url)
{
    return text(QStringLiteral("Can not initialise POD without creating %1").arg(url));
}
inline std::string cannotDecrypt(const QString& url)
{
    return text(QStringLiteral("Unable to decrypt %1: its content is damaged or was encrypted with another key").arg(url));
}
inline std::string notTurtleName(const QString& url)
{
    return text(QStringLiteral("An encrypted file must be in Turtle format: \"%1\" does not end with .ttl").arg(url));
}
/// What the user is told after a change of the security key, naming the files whose keys
/// did not open with the old key either (they were left as they were; no key opens them).
inline QString keyChanged(const QStringList& urls)
{
    if (urls.isEmpty())
        return QStringLiteral("Your security key was changed.");
    constexpr qsizetype kNamed = 5;
    QString names = urls.mid(0, kNamed).join(QStringLiteral(", "));
    if (urls.size() > kNamed)
        names += QStringLiteral(" and %1 more").arg(urls.size() - kNamed);
    return QStringLiteral("Your security key was changed, but %1 encrypted file(s) could not be opened with the old "
                          "key either and cannot be opened now: %2")
        .arg(urls.size())
        .arg(names);
}
inline std::string outsidePod(const QString& url)
{
    return text(QStringLiteral("%1 is not inside the signed-in user's Pod").arg(url));
}

} // namespace corvane::pod::key_texts
