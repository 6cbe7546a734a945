import QtQuick
import QtQuick.Controls.Material

ApplicationWindow {
    id: window
    title: "Corvane"
    minimumWidth: 500
    minimumHeight: 800
    visible: true

    Label {
        anchors.centerIn: parent
        text: "Corvane"
        font.pixelSize: 32
    }
}
