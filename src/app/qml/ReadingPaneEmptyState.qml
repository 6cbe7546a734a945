import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane.ViewModels

// Stands where the reading pane goes in the wide layout while no message is open.
Item {
    id: empty
    required property ReadingPaneViewModel pane
    required property var colors
    readonly property var labels: pane.labels
    objectName: "readingPaneEmptyState"
    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12
        Image {
            Layout.alignment: Qt.AlignHCenter
            source: Qt.resolvedUrl("icons/mail.svg")
            sourceSize.width: 72
            sourceSize.height: 72
            opacity: 0.4
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: empty.labels.emptyState
            color: empty.colors.onSurfaceVariant
            font.pixelSize: 16
        }
    }
}
