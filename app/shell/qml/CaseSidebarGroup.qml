import QtQuick
import Dorvane

// The sidebar's section "案件": its header (the arrow while hovered, "新建案件" or the progress of a creation)
// and, unless collapsed, each case with, when expanded, its conversations or "暂无对话".
Column {
    id: group
    objectName: "caseGroup"
    required property CaseGroupController controller
    property bool forceHeaderHover: false
    spacing: 2

    Item {
        id: header
        objectName: "caseGroupHeader"
        width: parent.width
        height: 34
        readonly property bool hovered: headerHover.hovered || group.forceHeaderHover
        HoverHandler { id: headerHover }
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            ShellText {
                objectName: "caseGroupTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: "案件"
                font.pixelSize: 14
                font.weight: Font.Medium
                color: "#86909C"
            }
            SidebarArrow {
                objectName: "caseGroupArrow"
                anchors.verticalCenter: parent.verticalCenter
                visible: header.hovered
                expanded: !group.controller.collapsed
            }
        }
        MouseArea {
            anchors.left: parent.left
            anchors.right: trailing.left
            height: parent.height
            cursorShape: Qt.PointingHandCursor
            onClicked: group.controller.toggleCollapsed()
        }
        Item {
            id: trailing
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 24
            height: 24
            Spinner {
                objectName: "caseGroupCreating"
                anchors.fill: parent
                visible: group.controller.creating
            }
            SidebarIconButton {
                objectName: "caseGroupCreateButton"
                visible: !group.controller.creating && header.hovered
                icon: 59107
                iconSize: 24
                tooltip: "新建案件"
                onPressed: group.controller.requestCreate()
            }
        }
    }

    Repeater {
        model: group.controller.rows
        delegate: Loader {
            id: slot
            required property int kind
            required property string caseId
            required property string label
            required property bool expanded
            required property bool selected
            required property string sessionId
            required property string timeText
            required property int status
            width: group.width
            sourceComponent: [caseComponent, sessionComponent, noteComponent][kind]

            Component {
                id: caseComponent
                CaseRow {
                    objectName: "caseRow"
                    width: slot.width
                    controller: group.controller
                    caseId: slot.caseId
                    name: slot.label
                    expanded: slot.expanded
                    selected: slot.selected
                }
            }
            Component {
                id: sessionComponent
                Item {
                    width: slot.width
                    height: 34
                    ChatSessionListItem {
                        objectName: "caseSessionRow"
                        x: 32
                        width: parent.width - 32
                        sessionId: slot.sessionId
                        label: slot.label
                        timeText: slot.timeText
                        status: slot.status
                        selected: slot.selected
                        onTapped: group.controller.openConversation(slot.caseId, slot.sessionId)
                        onRenameRequested: group.controller.requestRenameSession(slot.sessionId)
                        onDeleteRequested: group.controller.requestDeleteSession(slot.caseId, slot.sessionId)
                    }
                }
            }
            Component {
                id: noteComponent
                Item {
                    width: slot.width
                    height: 30
                    ShellText {
                        objectName: "caseEmptyNote"
                        anchors.left: parent.left
                        anchors.leftMargin: 40
                        anchors.verticalCenter: parent.verticalCenter
                        text: slot.label
                        font.pixelSize: 12
                        color: "#86909C"
                    }
                }
            }
        }
    }
}
