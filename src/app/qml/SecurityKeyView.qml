import QtQuick
import QtQuick.Controls

// The security-key prompt as the window loads it: by its address, when the shell first asks
// for a key, so that its types are not loaded before the login screen's first frame.
SecurityKeyScreen {
    // The window this view fills, and through it the shell.
    readonly property Main host: ApplicationWindow.window as Main
    model: host.shell.securityKey
    colors: host.colors
}
