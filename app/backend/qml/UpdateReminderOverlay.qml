import QtQuick
import QtQuick.Layouts
import Dorvane

// The card that presents an optional update and, on request, downloads and installs it.
UpdateCard {
    id: reminder
    objectName: "updateReminderOverlay"
    required property UpdateReminderController controller

    readonly property int phase: controller.phase

    height: content.implicitHeight + 36

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 18
        spacing: 12

        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            LineIcon {
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                Layout.alignment: Qt.AlignTop
                kind: reminder.phase === UpdateReminderController.Error ? "alert" : "update"
                color: reminder.phase === UpdateReminderController.Error ? "#D9363E" : "#3A5BD9"
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Text {
                    objectName: "reminderTitle"
                    text: reminder.controller.title
                    color: "#1F2329"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    Layout.fillWidth: true
                }
                Text {
                    objectName: "reminderVersion"
                    visible: reminder.phase === UpdateReminderController.Reminder
                    text: "v" + reminder.controller.latestVersion
                    color: "#8F959E"
                    font.pixelSize: 13
                }
            }
            CloseButton {
                objectName: "reminderClose"
                visible: reminder.phase === UpdateReminderController.Reminder
                Layout.alignment: Qt.AlignTop
                onClicked: reminder.controller.dismiss()
            }
        }

        // reminder
        RowLayout {
            visible: reminder.phase === UpdateReminderController.Reminder
            spacing: 10
            Layout.alignment: Qt.AlignRight
            UpdateButton {
                objectName: "reminderLater"
                primary: false
                text: "稍后提醒"
                onClicked: reminder.controller.dismiss()
            }
            UpdateButton {
                objectName: "reminderUpdate"
                text: "立即更新"
                onClicked: reminder.controller.startUpdate()
            }
        }

        // downloading
        ColumnLayout {
            visible: reminder.phase === UpdateReminderController.Downloading
            spacing: 8
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Text {
                objectName: "reminderStatus"
                text: reminder.controller.statusText
                color: "#4E5969"
                font.pixelSize: 14
            }
            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                UpdateProgressBar {
                    objectName: "reminderProgress"
                    progress: reminder.controller.progress
                    Layout.fillWidth: true
                }
                Text {
                    objectName: "reminderPercent"
                    text: reminder.controller.progressText
                    color: "#4E5969"
                    font.pixelSize: 13
                }
            }
        }

        // launching
        RowLayout {
            visible: reminder.phase === UpdateReminderController.Launching
            spacing: 8
            Layout.leftMargin: 32
            Spinner {
                objectName: "reminderSpinner"
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
            }
            Text {
                text: "正在启动安装程序..."
                color: "#4E5969"
                font.pixelSize: 14
            }
        }

        // error
        ColumnLayout {
            visible: reminder.phase === UpdateReminderController.Error
            spacing: 12
            Layout.fillWidth: true
            Text {
                objectName: "reminderError"
                text: reminder.controller.errorText
                color: "#4E5969"
                font.pixelSize: 14
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.leftMargin: 32
            }
            RowLayout {
                spacing: 10
                Layout.alignment: Qt.AlignRight
                UpdateButton {
                    objectName: "reminderDismiss"
                    primary: false
                    text: "关闭"
                    onClicked: reminder.controller.dismiss()
                }
                UpdateButton {
                    objectName: "reminderRetry"
                    text: "重试"
                    onClicked: reminder.controller.startUpdate()
                }
            }
        }
    }
}
