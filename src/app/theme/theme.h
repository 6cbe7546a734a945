#pragma once
// The program's colours for the screens: the generated Material 3 scheme, light or dark,
// as a map from role name ("primary", "surface", ...) to colour that QML binds to.

#include <QColor>
#include <QObject>
#include <QVariantMap>

namespace corvane {

class Theme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
    Q_PROPERTY(QVariantMap colors READ colors NOTIFY changed)
public:
    explicit Theme(QObject* parent = nullptr);

    bool dark() const { return m_dark; }
    void setDark(bool dark);
    QVariantMap colors() const { return m_colors; }
    /// The colour of one role in the current scheme; invalid for an unknown role.
    Q_INVOKABLE QColor color(const QString& role) const;

signals:
    void changed();

private:
    bool m_dark = false;
    QVariantMap m_colors; // of the current scheme; QML reads it in many bindings
};

} // namespace corvane
