import QtQuick

// The end of a session row in the sidebar's history and the case group: the rename and delete buttons while
// hovered, else the time text or the status badge.
Item {
    id: root
    objectName: "sessionRowTrailing"
    property bool hovered: false
    property string status: "none"
    property string timeText: ""
    property bool canRename: false
    property bool canDelete: false
    signal renameRequested()
    signal deleteRequested()

    readonly property bool showsActions: hovered && (canRename || canDelete)
    width: 52
    height: 24

    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        visible: root.showsActions
        ToolButtonIcon {
            objectName: "rowRename"; visible: root.canRename; width: 24; height: 24
            icon: 59063; tip: "重命名"; iconSize: 13
            onClicked: root.renameRequested()
        }
        ToolButtonIcon {
            objectName: "rowDelete"; visible: root.canDelete; width: 24; height: 24
            icon: 59064; tip: "删除"; iconSize: 13
            onClicked: root.deleteRequested()
        }
    }
    Text {
        objectName: "rowTime"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: !root.showsActions && root.status === "none" && text.length > 0
        text: root.timeText
        width: Math.min(implicitWidth, 52)
        clip: true
        horizontalAlignment: Text.AlignRight
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 12
        color: "#8F959E"
    }
    ChatSessionStatusBadge {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: !root.showsActions && root.status !== "none"
        status: root.status
    }
}
