import QtQuick
import QtQuick.Layouts
import Dorvane

// The dialog of a mandatory update: it dims and blocks the whole window and cannot be closed.
Item {
    id: dialog
    objectName: "forceUpdateDialog"
    required property ForceUpdateController controller

    readonly property int phase: controller.phase

    // Dims the window and takes every click, wheel and hover away from what lies below.
    Rectangle {
        objectName: "forceScrim"
        anchors.fill: parent
        color: "#991F2329"
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: function (wheel) { wheel.accepted = true }
        }
    }

    Rectangle {
        objectName: "forceCard"
        anchors.centerIn: parent
        width: 480
        height: content.implicitHeight + 56
        radius: 14
        color: "#FFFFFF"

        ColumnLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 28
            spacing: 14

            RowLayout {
                spacing: 10
                LineIcon {
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    kind: dialog.phase === ForceUpdateController.Error ? "alert" : "update"
                    color: dialog.phase === ForceUpdateController.Error ? "#D9363E" : "#3A5BD9"
                }
                Text {
                    objectName: "forceTitle"
                    text: dialog.controller.title
                    color: "#1F2329"
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                }
            }

            Text {
                objectName: "forceNotice"
                text: dialog.controller.notice
                color: "#4E5969"
                font.pixelSize: 14
                lineHeight: 1.25
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }

            // downloading
            ColumnLayout {
                visible: dialog.phase === ForceUpdateController.Downloading
                spacing: 8
                Layout.fillWidth: true
                Text {
                    objectName: "forceStatus"
                    text: dialog.controller.statusText
                    color: "#1F2329"
                    font.pixelSize: 14
                }
                RowLayout {
                    spacing: 10
                    Layout.fillWidth: true
                    UpdateProgressBar {
                        objectName: "forceProgress"
                        progress: dialog.controller.progress
                        Layout.fillWidth: true
                    }
                    Text {
                        objectName: "forcePercent"
                        text: dialog.controller.progressText
                        color: "#4E5969"
                        font.pixelSize: 13
                    }
                }
            }

            // ready
            ColumnLayout {
                visible: dialog.phase === ForceUpdateController.Ready
                spacing: 16
                Layout.fillWidth: true
                Text {
                    objectName: "forceReadyText"
                    text: "更新包已下载完成，点击下方按钮将退出应用并开始安装。"
                    color: "#1F2329"
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                UpdateButton {
                    objectName: "forceInstall"
                    text: "立即安装并重启"
                    Layout.alignment: Qt.AlignRight
                    onClicked: dialog.controller.install()
                }
            }

            // launching
            RowLayout {
                visible: dialog.phase === ForceUpdateController.Launching
                spacing: 8
                Spinner {
                    objectName: "forceSpinner"
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                }
                Text {
                    text: "正在启动安装程序..."
                    color: "#1F2329"
                    font.pixelSize: 14
                }
            }

            // error
            ColumnLayout {
                visible: dialog.phase === ForceUpdateController.Error
                spacing: 16
                Layout.fillWidth: true
                Text {
                    objectName: "forceError"
                    text: dialog.controller.errorText
                    color: "#D9363E"
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                UpdateButton {
                    objectName: "forceRetry"
                    text: "重试"
                    Layout.alignment: Qt.AlignRight
                    onClicked: dialog.controller.retry()
                }
            }
        }
    }
}
