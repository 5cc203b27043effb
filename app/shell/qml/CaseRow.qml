import QtQuick
import QtQuick.Controls.Basic
import Dorvane

// One case in the sidebar: its icon and name; while hovered or while its menu is open, the arrow, the "更多"
// button and the new-conversation button. A tap on the icon and name toggles its conversations.
Rectangle {
    id: row
    required property CaseGroupController controller
    property string caseId: ""
    property string name: ""
    property bool expanded: false
    property bool selected: false
    property bool forceHover: false
    readonly property bool hovered: hover.hovered || forceHover
    readonly property bool showsActions: hovered || more.menuOpen
    readonly property color ink: selected ? "#3F59FF" : Qt.rgba(0, 0, 0, 0.85)

    height: 34
    radius: 8
    color: selected ? "#F0F4FF" : "transparent"

    HoverHandler { id: hover }

    Item {
        id: lead
        anchors.left: parent.left
        anchors.right: actions.visible ? actions.left : parent.right
        anchors.rightMargin: actions.visible ? 4 : 8
        height: parent.height
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 8
            spacing: 8
            VmIcon {
                objectName: "caseIcon"
                anchors.verticalCenter: parent.verticalCenter
                icon: 59062
                size: 24
                color: row.ink
            }
            ShellText {
                id: nameText
                objectName: "caseName"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - 24 - 8 - (arrow.visible ? 16 + 8 : 0))
                text: row.name
                font.pixelSize: 14
                color: row.ink
            }
            SidebarArrow {
                id: arrow
                objectName: "caseArrow"
                anchors.verticalCenter: parent.verticalCenter
                visible: row.showsActions
                expanded: row.expanded
            }
        }
        MouseArea {
            id: leadMouse
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            hoverEnabled: true
            onClicked: row.controller.toggleCase(row.caseId)
        }
        ToolTip.visible: leadMouse.containsMouse
        ToolTip.text: row.name
        ToolTip.delay: 500
    }

    Row {
        id: actions
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        visible: row.showsActions
        CaseMoreMenuButton {
            id: more
            controller: row.controller
            onChosen: (action) => action === "edit" ? row.controller.requestEdit(row.caseId)
                                                    : row.controller.requestDelete(row.caseId)
        }
        SidebarIconButton {
            objectName: "caseNewConversationButton"
            icon: 59053
            iconSize: 16
            tooltip: "新建案件会话"
            onPressed: row.controller.newConversation(row.caseId)
        }
    }
}
