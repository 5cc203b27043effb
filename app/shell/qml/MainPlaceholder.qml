import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dorvane

// The main view until the main navigation screen arrives: the running version, "检查更新", and the update views
// above it.
Item {
    id: main
    objectName: "mainPlaceholder"
    required property MainPlaceholderController controller

    Component.onCompleted: controller.shown()

    Rectangle {
        anchors.fill: parent
        color: "#F4F6FA"
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 14

        Text {
            objectName: "mainTitle"
            Layout.alignment: Qt.AlignHCenter
            text: "Dorvane"
            color: "#1F2329"
            font.pixelSize: 28
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "mainVersion"
            Layout.alignment: Qt.AlignHCenter
            visible: text !== ""
            text: main.controller.versionText
            color: "#8F959E"
            font.pixelSize: 14
        }
        UpdateButton {
            objectName: "checkUpdateButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            primary: false
            text: "检查更新"
            onClicked: main.controller.checkForUpdates()
        }
    }

    UpdateViewsLayer {
        anchors.fill: parent
        host: main.controller.updateViews
    }
}
