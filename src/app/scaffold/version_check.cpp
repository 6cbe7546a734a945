/*
 * Picks a version out of changelog text and compares versions as lists of integers, so that 1.10
 * ranks above 1.9. Text that doesn't parse yields no version and never counts as newer.
 */
#include "app/scaffold/version_check.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace corvane {
namespace {

std::optional<QList<int>> numbersOf(const QString& version)
{
    // Anchored at the start only, so "v1.4.0-beta" gives 1, 4, 0.
    static const QRegularExpression pattern(QStringLiteral("^v?(\\d+(?:\\.\\d+)*)"));
    const auto match = pattern.match(version.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    QList<int> numbers;
    for (const QString& part : match.captured(1).split(u'.')) {
        bool ok = false;
        const int number = part.toInt(&ok);
        if (!ok)
            return std::nullopt; // too large to be a version
        numbers.append(number);
    }
    return numbers;
}

} // namespace

std::optional<QString> newestVersionIn(const QString& changelog)
{
    // The first matching heading wins without a comparison to later ones, so the changelog must
    // list its newest version first. At least one dot is required: "## 2 fixes" is passed over.
    static const QRegularExpression heading(
        QStringLiteral("^#{1,3}\\s*\\[?(v?\\d+(?:\\.\\d+)+)"), QRegularExpression::MultilineOption);
    const auto match = heading.match(changelog);
    if (!match.hasMatch())
        return std::nullopt;
    QString version = match.captured(1);
    if (version.startsWith(u'v'))
        version.remove(0, 1);
    return version;
}

bool isNewerVersion(const QString& candidate, const QString& current)
{
    const auto a = numbersOf(candidate);
    const auto b = numbersOf(current);
    if (!a || !b)
        return false;
    for (qsizetype i = 0; i < std::max(a->size(), b->size()); ++i) {
        const int x = i < a->size() ? a->at(i) : 0;
        const int y = i < b->size() ? b->at(i) : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

} // namespace corvane
