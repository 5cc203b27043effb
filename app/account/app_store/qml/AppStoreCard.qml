import QtQuick

// One app of the store: its colours as a diagonal gradient, a faint sparkle, the icon, name and description, and
// the actions of its section ("打开" and "卸载" when installed, else "安装"). Hovered and idle, it grows a little.
Item {
    id: card
    required property var modelData
    readonly property var app: modelData
    readonly property bool busy: app.installing || app.uninstalling
    readonly property bool hovered: hover.hovered
    signal installClicked(string appId)
    signal openClicked(string appId)
    signal uninstallClicked(string appId)

    objectName: "appCard_" + app.appId
    scale: hovered && !busy ? 1.02 : 1.0
    Behavior on scale { NumberAnimation { duration: 180 } }

    HoverHandler { id: hover }

    // Elevation 4, or 8 while hovered: a shadow in the darker colour.
    Rectangle {
        readonly property real elevation: card.hovered ? 8 : 4
        x: 0
        y: elevation / 2
        width: parent.width
        height: parent.height
        radius: 14
        readonly property color darker: card.app.darker
        color: Qt.rgba(darker.r, darker.g, darker.b, 0.4)
    }
    DiagonalGradientRect {
        anchors.fill: parent
        radius: 14
        colors: [card.app.lighter, card.app.base]
    }
    SparkleShape {
        width: parent.width * 0.42
        height: width
        x: parent.width - width - 6
        y: 6
        color: Qt.rgba(1, 1, 1, 0.16)
    }

    Column {
        id: texts
        anchors { left: parent.left; right: parent.right; bottom: actions.top; margins: 10; bottomMargin: 8 }
        spacing: 2
        Text {
            objectName: "appName"
            width: parent.width
            text: card.app.name
            color: "white"
            font.pixelSize: 13
            font.weight: Font.Bold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            objectName: "appDescription"
            width: parent.width
            text: card.app.description
            color: "white"
            font.pixelSize: 11
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2
            lineHeight: 1.1
        }
    }
    Item {
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: texts.top }
        AppStoreIcon {
            anchors.centerIn: parent
            width: 36
            height: 36
            letter: card.app.letter
            colors: [card.app.lighter, card.app.base, card.app.darker]
        }
    }

    Row {
        id: actions
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 10 }
        spacing: 6
        AppStoreActionButton {
            objectName: "appInstallButton"
            visible: !card.app.installed
            width: parent.width
            label: "安装"
            busyLabel: "安装中"
            busy: card.app.installing
            enabled: !card.app.installing
            onActivated: card.installClicked(card.app.appId)
        }
        AppStoreActionButton {
            objectName: "appOpenButton"
            visible: card.app.installed
            width: (parent.width - parent.spacing) / 2
            label: "打开"
            enabled: !card.app.uninstalling
            onActivated: card.openClicked(card.app.appId)
        }
        AppStoreActionButton {
            objectName: "appUninstallButton"
            visible: card.app.installed
            width: (parent.width - parent.spacing) / 2
            label: "卸载"
            busyLabel: "卸载中"
            tint: "#DC2626"
            busy: card.app.uninstalling
            enabled: !card.app.uninstalling
            onActivated: card.uninstallClicked(card.app.appId)
        }
    }
}
