import QtQuick
import QtQuick.Layouts
import Dorvane

// The header of an account list dialog: its title, an optional grey note beside it and the close cross.
Item {
    id: header
    property string title: ""
    property string note: ""
    signal closeRequested()

    implicitHeight: 60

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 18
        spacing: 10

        Text {
            objectName: "dialogTitle"
            text: header.title
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 17
            font.bold: true
            color: "#1F2329"
        }
        Text {
            objectName: "dialogNote"
            visible: header.note !== ""
            text: header.note
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 13
            color: "#86909C"
        }
        Item { Layout.fillWidth: true }
        DialogCloseButton {
            objectName: "dialogClose"
            tooltip: "关闭"
            onActivated: header.closeRequested()
        }
    }
}
