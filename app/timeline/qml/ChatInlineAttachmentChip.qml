import QtQuick
import Dorvane
import QtQuick.Controls

// An attachment path as a pill: type icon, file name, a close control where removing is allowed; the path as
// a tooltip, or for an image the floating preview while the pointer rests on it.
Rectangle {
    id: root
    objectName: "attachmentChip"
    property string path: ""
    property string fileName: path.split(/[\/\\]/).pop()
    property string iconName: "default"
    property bool isImage: false
    property bool removable: true
    property real maxWidth: 180
    signal removeRequested()
    signal previewRequested(bool show)

    width: Math.min(row.implicitWidth + 16, maxWidth + 16 + 40)
    height: 28
    radius: 14
    color: "#F5F6F7"
    border.color: "#E8EAED"

    Row {
        id: row
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Rectangle {
            width: 16; height: 16; radius: 3
            anchors.verticalCenter: parent.verticalCenter
            color: ({ "folder": "#FFC53D", "img": "#36CFC9", "zip": "#9254DE", "word": "#3F59FF",
                      "excel": "#00B578", "pdf": "#F54A45" })[root.iconName] || "#8F959E"
            Text {
                anchors.centerIn: parent
                text: ({ "folder": "▤", "img": "▣", "zip": "Z", "word": "W", "excel": "X", "pdf": "P" })[root.iconName] || "≡"
                color: "white"
                font.pixelSize: 10
                font.bold: true
            }
        }
        Text {
            objectName: "attachmentName"
            text: root.fileName
            elide: Text.ElideMiddle
            width: Math.min(implicitWidth, root.maxWidth)
            maximumLineCount: 1
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 12
            color: "#1F2329"
            anchors.verticalCenter: parent.verticalCenter
        }
        Item {
            visible: root.removable
            width: root.removable ? 18 : 0
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            VmIcon { anchors.centerIn: parent; icon: 59105; size: 10; color: "#8F959E" }
            MouseArea { objectName: "attachmentRemove"; anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.removeRequested() }
        }
    }
    ToolTip.text: path
    ToolTip.visible: !isImage && hover.containsMouse
    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.PointingHandCursor
        onEntered: if (root.isImage) root.previewRequested(true)
        onExited: if (root.isImage) root.previewRequested(false)
    }
}
