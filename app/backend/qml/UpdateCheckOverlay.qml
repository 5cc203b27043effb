import QtQuick
import QtQuick.Layouts
import Dorvane

// The card the user opens with "检查更新": one check, its outcome, then it closes itself.
UpdateCard {
    id: overlay
    objectName: "updateCheckOverlay"
    required property UpdateCheckOverlayController controller

    height: content.implicitHeight + 36
    onEntered: controller.entranceFinished()
    onExited: controller.exitFinished()

    Connections {
        target: overlay.controller
        function onClosing() { overlay.leave() }
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 18
        spacing: 12

        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            LineIcon {
                objectName: "checkIcon"
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                kind: overlay.controller.phase === UpdateCheckOverlayController.Error ? "alert"
                    : overlay.controller.phase === UpdateCheckOverlayController.UpToDate ? "check" : "refresh"
                color: overlay.controller.phase === UpdateCheckOverlayController.Error ? "#D9363E"
                    : overlay.controller.phase === UpdateCheckOverlayController.UpToDate ? "#1F9D55" : "#3A5BD9"
            }
            Text {
                objectName: "checkTitle"
                text: overlay.controller.title
                color: "#1F2329"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                Layout.fillWidth: true
            }
            CloseButton {
                objectName: "checkClose"
                onClicked: overlay.controller.dismiss()
            }
        }

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Spinner {
                objectName: "checkSpinner"
                visible: overlay.controller.phase === UpdateCheckOverlayController.Checking
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
            }
            Text {
                objectName: "checkMessage"
                text: overlay.controller.message
                color: "#4E5969"
                font.pixelSize: 14
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }
}
