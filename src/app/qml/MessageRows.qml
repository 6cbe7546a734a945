import QtQuick
import Corvane.ViewModels

// The view of one message list's rows (a ListView draws only those in sight). Each row
// (MessageRow, the delegate) reads the list, the colours and the density from it.
ListView {
    required property MessageListViewModel list
    required property var colors
    required property bool compact
}
