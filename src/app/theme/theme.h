#pragma once
// The program's colours for the screens: the generated Material 3 scheme, light or dark,
// as a map from role name ("primary", "surface", ...) to colour that QML binds to.

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QVariantMap>

namespace corvane {

class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program, not in QML")
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
    Q_PROPERTY(QVariantMap colors READ colors NOTIFY changed)
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(QString modeName READ modeName NOTIFY changed)
public:
    /// System follows the desktop's light or dark palette.
    enum class Mode { System, Light, Dark };
    Q_ENUM(Mode)

    explicit Theme(QObject* parent = nullptr);

    bool dark() const { return m_dark; }
    void setDark(bool dark);
    QVariantMap colors() const { return m_colors; }
    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    /// "Light", "Dark" or "System".
    QString modeName() const;
    /// Light, then dark, then the system's, then light again (the theme toggle).
    Q_INVOKABLE void toggleMode();
    /// The colour of one role in the current scheme; invalid for an unknown role.
    Q_INVOKABLE QColor color(const QString& role) const;

signals:
    void changed();

private:
    bool m_dark = false;
    Mode m_mode = Mode::Light;
    QVariantMap m_colors; // of the current scheme; QML reads it in many bindings
};

} // namespace corvane
