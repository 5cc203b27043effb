import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dorvane

// The "more" button of a skill's detail with its menu: "打开文件夹" and "卸载" (each only when offered).
Item {
    id: more
    property bool canOpenFolder: false
    property bool canUninstall: false
    signal openFolder()
    signal uninstall()
    readonly property alias menuOpen: menu.visible

    objectName: "skillDetailMore"
    width: 32
    height: 32

    component Entry: MenuItem {
        id: entry
        property int glyph: 0
        property color tint: "#1F2329"
        height: visible ? 34 : 0
        contentItem: RowLayout {
            spacing: 8
            VmIcon { icon: entry.glyph; size: 15; color: entry.tint }
            Text {
                Layout.fillWidth: true
                text: entry.text
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 13
                color: entry.tint
            }
        }
        background: Rectangle {
            radius: 6
            color: entry.highlighted ? "#F2F3F5" : "transparent"
        }
    }

    function openMenu() { menu.popup(more, more.width - menu.width, more.height + 4) }

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: area.containsMouse || menu.visible ? "#F2F3F5" : "transparent"
        VmIcon {
            anchors.centerIn: parent
            icon: 59110
            size: 18
            color: "#4E5969"
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: more.openMenu()
    }

    Menu {
        id: menu
        objectName: "skillDetailMenu"
        width: 132
        padding: 4
        background: Rectangle {
            radius: 8
            color: "white"
            border.color: "#E5E6EB"
            border.width: 1
        }
        Entry {
            objectName: "skillDetailMenuOpenFolder"
            visible: more.canOpenFolder
            text: "打开文件夹"
            glyph: 59062
            onTriggered: more.openFolder()
        }
        Entry {
            objectName: "skillDetailMenuUninstall"
            visible: more.canUninstall
            text: "卸载"
            glyph: 59064
            tint: "#F53F3F"
            onTriggered: more.uninstall()
        }
    }
}
