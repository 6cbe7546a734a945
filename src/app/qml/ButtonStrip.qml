import QtQuick
import Corvane.ViewModels

// A wrapping line of the reading pane's buttons, made from one of its lists (actions,
// attachments): the buttons reach the pane and the colours through the strip they are in.
Flow {
    required property ReadingPaneViewModel pane
    required property var colors
    readonly property var labels: pane.labels
}
