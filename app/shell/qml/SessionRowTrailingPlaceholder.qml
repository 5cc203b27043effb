import QtQuick
import Dorvane

// The end of a conversation row until the chat's own row trailing arrives: the rename and delete buttons while
// hovered, else the time text, a spinner, an unread dot or the error mark.
Item {
    id: trailing
    property bool hovered: false
    property int status: 0          // none, streaming, unread, error
    property string timeText: ""
    property bool canRename: true
    property bool canDelete: true
    signal renameRequested()
    signal deleteRequested()

    width: 52
    height: 24

    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        visible: trailing.hovered && (trailing.canRename || trailing.canDelete)
        SidebarIconButton {
            objectName: "rowRename"
            visible: trailing.canRename
            icon: 59063
            iconSize: 16
            tooltip: "重命名"
            onPressed: trailing.renameRequested()
        }
        SidebarIconButton {
            objectName: "rowDelete"
            visible: trailing.canDelete
            icon: 59064
            iconSize: 16
            tooltip: "删除"
            onPressed: trailing.deleteRequested()
        }
    }
    Item {
        anchors.fill: parent
        visible: !(trailing.hovered && (trailing.canRename || trailing.canDelete))
        clip: true
        Text {
            objectName: "rowTime"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: trailing.status === 0
            text: trailing.timeText
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 12
            color: "#86909C"
        }
        Item {
            objectName: "rowStatusBadge"
            anchors.right: parent.right
            width: 24
            height: 24
            visible: trailing.status !== 0
            Spinner {
                objectName: "rowStreaming"
                anchors.centerIn: parent
                width: 14
                height: 14
                color: "#3F59FF"
                visible: trailing.status === 1
            }
            Rectangle {
                objectName: "rowUnread"
                anchors.centerIn: parent
                width: 8
                height: 8
                radius: 4
                color: "#3F59FF"
                visible: trailing.status === 2
            }
            VmIcon {
                objectName: "rowError"
                anchors.centerIn: parent
                visible: trailing.status === 3
                icon: 59092
                size: 14
                color: "#F53F3F"
            }
        }
    }
}
