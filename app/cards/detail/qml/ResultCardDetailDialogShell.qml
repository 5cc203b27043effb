import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dorvane

// The frame of a full-window detail dialog: white, square corners, the whole window. A header row (the accent
// tile with the icon, the title on at most two lines, an optional trailing view, the close button), a thin
// divider, and the body filling the rest.
Rectangle {
    id: shell
    objectName: "detailDialogShell"

    property string title: ""
    property int icon: 0
    property color accent: "#3F59FF"
    // The body: a Component (made here) or an Item (reparented here).
    property var body: null
    // Shown between the title and the close button; a Component or an Item, or null.
    property var trailing: null

    signal closed()

    color: "#FFFFFF"
    radius: 0

    function _place(value, slot) {
        if (!value)
            return null
        if (value instanceof Component)
            return value.createObject(slot)
        value.parent = slot
        return value
    }

    RowLayout {
        id: header
        objectName: "detailDialogHeader"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 24
        anchors.rightMargin: 16
        height: Math.max(64, titleLabel.implicitHeight + 24)
        spacing: 12

        Rectangle {
            objectName: "detailDialogIconTile"
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            Layout.alignment: Qt.AlignVCenter
            radius: 8
            color: Qt.rgba(shell.accent.r, shell.accent.g, shell.accent.b, 0.1)
            VmIcon {
                anchors.centerIn: parent
                icon: shell.icon
                size: 18
                color: shell.accent
            }
        }
        Text {
            id: titleLabel
            objectName: "detailDialogTitle"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: shell.title
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: "#1F2329"
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
        Item {
            id: trailingSlot
            objectName: "detailDialogTrailing"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: childrenRect.width
            Layout.preferredHeight: childrenRect.height
            visible: shell.trailing !== null
        }
        DialogCloseButton {
            objectName: "detailDialogClose"
            Layout.alignment: Qt.AlignVCenter
            side: 28
            tooltip: "关闭"
            onActivated: shell.closed()
        }
    }

    Rectangle {
        id: divider
        objectName: "detailDialogDivider"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: "#EDEFF3"
    }

    Item {
        id: bodySlot
        objectName: "detailDialogBody"
        anchors.top: divider.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
    }

    // What the shell made (and so destroys when replaced); an Item handed in stays its owner's.
    property Item _bodyItem: null
    property bool _bodyMade: false
    property Item _trailingItem: null
    property bool _trailingMade: false
    property bool _ready: false
    onBodyChanged: if (_ready) _rebuildBody()
    onTrailingChanged: if (_ready) _rebuildTrailing()
    function _rebuildBody() {
        if (_bodyItem && _bodyMade)
            _bodyItem.destroy()
        _bodyMade = body instanceof Component
        _bodyItem = _place(body, bodySlot)
        if (_bodyItem)
            _bodyItem.anchors.fill = bodySlot
    }
    function _rebuildTrailing() {
        if (_trailingItem && _trailingMade)
            _trailingItem.destroy()
        _trailingMade = trailing instanceof Component
        _trailingItem = _place(trailing, trailingSlot)
    }
    Component.onCompleted: {
        _ready = true
        _rebuildBody()
        _rebuildTrailing()
    }
}
