#include "app/theme/theme.h"

#include "app/theme/color_scheme_data.h"

namespace corvane {
namespace {

const theme::ColorRole* currentScheme(bool dark)
{
    return dark ? theme::kDarkScheme : theme::kLightScheme;
}

QVariantMap colorMap(bool dark)
{
    QVariantMap map;
    const theme::ColorRole* scheme = currentScheme(dark);
    for (std::size_t i = 0; i < theme::kSchemeSize; ++i)
        map.insert(QString::fromLatin1(scheme[i].name), QColor::fromRgba(scheme[i].argb));
    return map;
}

} // namespace

Theme::Theme(QObject* parent)
    : QObject(parent)
    , m_colors(colorMap(false))
{
}

void Theme::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    m_colors = colorMap(dark);
    emit changed();
}

QColor Theme::color(const QString& role) const
{
    const theme::ColorRole* scheme = currentScheme(m_dark);
    for (std::size_t i = 0; i < theme::kSchemeSize; ++i) {
        if (role == QLatin1String(scheme[i].name))
            return QColor::fromRgba(scheme[i].argb);
    }
    return {};
}

} // namespace corvane
