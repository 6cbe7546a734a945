/*
 * Derives initials and a colour from an address alone: the initials from its display name, the
 * colour from the raw text, so the same text gives the same colour without any stored state.
 */
#include "app/reading/sender_avatar.h"

#include "model/display.h"

#include <QRegularExpression>

#include <array>

namespace corvane {

QString _initials(const QString& address)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = displayName(address).trimmed().split(blanks, Qt::SkipEmptyParts);
    const auto first = [](const QString& word) {
        // Taking a code point rather than a QChar keeps a surrogate pair whole.
        const char32_t c = word.toUcs4().value(0);
        return QString::fromUcs4(&c, 1).toUpper();
    };
    if (words.isEmpty())
        return QStringLiteral("?");
    if (words.size() == 1)
        return first(words[0]);
    return first(words[0]) + first(words[1]);
}

QColor avatarColor(const QString& address)
{
    // Red, pink, purple, deep purple, indigo, blue, teal, green, orange, brown (500 shades).
    static constexpr std::array<QRgb, 10> palette { 0xFFF44336, 0xFFE91E63, 0xFF9C27B0, 0xFF673AB7, 0xFF3F51B5,
        0xFF2196F3, 0xFF009688, 0xFF4CAF50, 0xFFFF9800, 0xFF795548 };
    quint64 sum = 0;
    for (const QChar unit : address)
        sum += unit.unicode();
    // For "ab" the sum is 97 + 98 = 195, and 195 % 10 = 5 picks the blue entry.
    return QColor::fromRgba(palette[sum % palette.size()]);
}

} // namespace corvane
