import QtQuick
import QtQuick.Controls

// A round, translucent control over the guide's video, with a tooltip.
Rectangle {
    id: button
    property string tooltip
    property real side: 40
    default property alias content: glyph.data
    signal activated()

    width: side
    height: side
    radius: side / 2
    color: mouse.containsMouse ? Qt.rgba(0, 0, 0, 0.65) : Qt.rgba(0, 0, 0, 0.45)

    Item {
        id: glyph
        anchors.centerIn: parent
        width: button.side * 0.45
        height: width
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activated()
    }
    ToolTip.visible: mouse.containsMouse && tooltip !== ""
    ToolTip.text: tooltip
    ToolTip.delay: 300
}
