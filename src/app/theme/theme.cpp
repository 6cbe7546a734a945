/*
 * Holds the light or dark choice and serves the matching colour table, as a ready-built map and
 * role by role. setMode turns a mode into dark or light, setDark rebuilds the map, and the one
 * signal makes bindings read everything again.
 */
#include "app/theme/theme.h"

#include "app/theme/color_scheme_data.h"

#include <QGuiApplication>
#include <QPalette>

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

void Theme::setMode(Mode mode)
{
    m_mode = mode;
    // Lightness runs from 0 to 255, so a window colour in the darker half counts as a dark
    // desktop.
    const bool systemDark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    const bool dark = mode == Mode::Dark || (mode == Mode::System && systemDark);
    // setDark emits the signal itself. The emit at the end covers a mode change that keeps the
    // colours, such as Light to System on a light desktop.
    if (m_dark != dark) {
        setDark(dark);
        return;
    }
    emit changed();
}

QString Theme::modeName() const
{
    switch (m_mode) {
    case Mode::Light:
        return QStringLiteral("Light");
    case Mode::Dark:
        return QStringLiteral("Dark");
    case Mode::System:
        break;
    }
    return QStringLiteral("System");
}

void Theme::toggleMode()
{
    setMode(m_mode == Mode::Light ? Mode::Dark : m_mode == Mode::Dark ? Mode::System : Mode::Light);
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
