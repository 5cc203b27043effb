import QtQuick
import Dorvane

// One conversation of the sidebar's history: its label and, at the right end, its time or status and (while
// hovered) its rename and delete buttons.
Rectangle {
    id: row
    property string sessionId: ""
    property string label: ""
    property string timeText: ""
    property int status: 0
    property bool selected: false
    property bool forceHover: false
    readonly property bool hovered: mouse.containsMouse || forceHover
    readonly property bool hasActions: sessionId.trim() !== ""
    signal tapped()
    signal renameRequested()
    signal deleteRequested()

    height: 34
    radius: 8
    color: selected ? Qt.rgba(63 / 255, 89 / 255, 1, 0.08) : (hovered ? "#F2F3F5" : "transparent")

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.tapped()
    }
    ShellText {
        objectName: "rowLabel"
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.right: trailing.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        font.pixelSize: 14
        color: row.selected ? "#3F59FF" : "#1F2329"
    }
    ChatSessionRowTrailing {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        hovered: row.hovered && row.hasActions
        status: ["none", "streaming", "unread", "error"][row.status] || "none"
        timeText: row.timeText
        canRename: row.hasActions
        canDelete: row.hasActions
        onRenameRequested: row.renameRequested()
        onDeleteRequested: row.deleteRequested()
    }
}
