#include "ui_driver.h"

#include "app/app.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace corvane::test {
namespace {

// The web view's own items are of classes whose type information the web engine library
// does not export, so the sanitizer's dynamic-type check cannot tell them from bad pointers.
__attribute__((no_sanitize("vptr"))) QQuickItem* findIn(QQuickItem* item, const QString& objectName)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == objectName)
        return item;
    const auto children = item->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findIn(child, objectName))
            return found;
    }
    return nullptr;
}

QPoint centreOf(QQuickItem& item)
{
    return item.mapToScene(QPointF(item.width() / 2, item.height() / 2)).toPoint();
}

} // namespace

void addProgramModules(QQmlEngine& engine)
{
    engine.addImportPath(QStringLiteral(CORVANE_QML_MODULE_DIR));
}

QQuickWindow* showProgramWindow(QQmlApplicationEngine& engine, AppShell& shell)
{
    addProgramModules(engine);
    QQuickWindow* window = App::load(engine, shell);
    if (!window)
        return nullptr;
    App::showWhenReady(*window);
    const bool shown = waitUntil(
        [&] { return window->isExposed() && findItem(*window, QStringLiteral("loginButton")); }, std::chrono::seconds(30));
    return shown ? window : nullptr;
}

QQuickItem* findItem(QQuickWindow& window, const QString& objectName)
{
    return findIn(window.contentItem(), objectName);
}

QQuickItem& requireItem(QQuickWindow& window, const QString& objectName)
{
    QQuickItem* item = findItem(window, objectName);
    if (!item)
        throw std::runtime_error("no visible item named " + objectName.toStdString());
    return *item;
}

void click(QQuickWindow& window, QQuickItem& item)
{
    // The pointer travels to the item first, as a person's does: a press that arrives
    // somewhere the pointer never was finds hover state left from where it last moved (a
    // row that had just appeared under it then took the click for itself now and then).
    QTest::mouseMove(&window, centreOf(item));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centreOf(item));
}

void typeInto(QQuickWindow& window, QQuickItem& item, const QString& text)
{
    // A field that has just appeared may not be laid out yet: click it once it has a frame
    // behind it, and type only once it has the keyboard focus.
    if (!waitUntil([&] { return item.width() > 0 && item.height() > 0; }, std::chrono::seconds(10)))
        throw std::runtime_error("the field " + item.objectName().toStdString() + " has no size");
    QSignalSpy frame(&window, &QQuickWindow::frameSwapped);
    frame.wait(1000);
    click(window, item);
    if (!waitUntil([&] { return item.hasActiveFocus(); }, std::chrono::seconds(10)))
        throw std::runtime_error("the field " + item.objectName().toStdString() + " did not take the focus");
    for (const QChar character : text)
        QTest::keyClick(&window, character.toLatin1());
}

int saveScreenshot(QQuickWindow& window, const QString& path)
{
    QSignalSpy frame(&window, &QQuickWindow::frameSwapped);
    window.contentItem()->update();
    frame.wait(5000);
    const QImage image = window.grabWindow();
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path))
        throw std::runtime_error("could not save " + path.toStdString());
    QSet<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 64; y += 7) {
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    }
    return static_cast<int>(colours.size());
}

} // namespace corvane::test
