import QtQuick
import Dorvane

// One opened card in the history bar: its type's glyph, its label (at most 96 wide) and a close glyph. A tap on
// the close glyph closes the card, anywhere else selects it.
Rectangle {
    id: chip
    property var card: ({})
    property bool selected: false
    signal selectRequested()
    signal closeRequested()

    implicitWidth: content.implicitWidth + 16
    height: 28
    radius: 4
    color: selected ? "#0A000000" : body.containsMouse || close.containsMouse ? "#05000000" : "transparent"

    MouseArea {
        id: body
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.selectRequested()
    }
    Row {
        id: content
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        VmIcon {
            anchors.verticalCenter: parent.verticalCenter
            icon: chip.card.icon || 0
            size: 16
            color: "#3F59FF"
        }
        Text {
            objectName: "openedCardChipLabel"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 96)
            text: chip.card.displayTitle || ""
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13
            color: "#D9000000"
        }
        VmIcon {
            objectName: "openedCardChipClose"
            anchors.verticalCenter: parent.verticalCenter
            icon: 59105
            size: 12
            color: "#73000000"
            MouseArea {
                id: close
                anchors.fill: parent
                anchors.margins: -2
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: chip.closeRequested()
            }
        }
    }
}
