import QtQuick
import Dorvane

// One skill of a plugin: a grey tile with the skill symbol, name and summary, and (for an installed plugin) its
// switch. A tap on the switch while it reacts toggles it; any other tap opens the skill.
Rectangle {
    id: row
    property var skill: ({})
    signal opened()
    signal toggled()

    height: Math.max(60, texts.implicitHeight + 24)
    radius: 10
    color: rowHover.hovered ? "#F0F2F5" : "#F7F8FA"

    HoverHandler { id: rowHover }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: row.opened()
    }

    Rectangle {
        id: iconTile
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        radius: 8
        color: "white"
        VmIcon { anchors.centerIn: parent; icon: 59056; size: 18; color: "#3F59FF" }
    }

    Column {
        id: texts
        anchors.left: iconTile.right
        anchors.leftMargin: 12
        anchors.right: toggle.visible ? toggle.left : parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        PluginText {
            objectName: "skillName"
            width: parent.width
            text: row.skill.name || ""
            font.weight: Font.DemiBold
        }
        PluginText {
            objectName: "skillSummary"
            width: parent.width
            visible: (row.skill.summary || "") !== ""
            text: row.skill.summary || ""
            font.pixelSize: 12
            color: "#8A919F"
            wrapMode: Text.Wrap
            maximumLineCount: 2
        }
    }

    PluginStatusSwitch {
        id: toggle
        objectName: "skillSwitch"
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        visible: row.skill.showSwitch === true
        value: row.skill.enabled === true
        active: row.skill.switchActive === true
        onToggled: row.toggled()
    }
}
