import QtQuick
import Dorvane

// The body of an account list dialog before it has rows: a centred progress indicator while the first page
// loads, the failure's text with a "重试" text button under it, or the empty text. `body` is the controller's
// ("loading", "error", "empty" or "listed"; nothing is shown for "listed").
Item {
    id: root
    property string body: "loading"
    property string error: ""
    property string emptyText: ""
    signal retry()

    visible: body !== "listed"

    // Made only while it turns: a hidden spinner's drawing could linger on the software renderer.
    Loader {
        anchors.centerIn: parent
        active: root.visible && root.body === "loading"
        sourceComponent: Spinner {
            objectName: "listLoading"
            width: 28
            height: 28
        }
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 8
        visible: root.body === "error"

        Text {
            objectName: "listError"
            width: parent.width
            text: root.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 14
            color: "#4E5969"
        }
        Text {
            objectName: "listRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "重试"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 14
            color: retryMouse.containsMouse ? "#0958D9" : "#1677FF"
            padding: 6
            MouseArea {
                id: retryMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.retry()
            }
        }
    }

    Text {
        objectName: "listEmpty"
        anchors.centerIn: parent
        visible: root.body === "empty"
        text: root.emptyText
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 14
        color: "#86909C"
    }
}
