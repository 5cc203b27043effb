import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dorvane

// The full-window page shown while the managed runtimes are prepared, and after a failed preparation until the
// user retries: a pure view of the controller's progress.
Item {
    id: view
    objectName: "runtimeBootstrapView"
    required property RuntimeBootstrapController controller

    readonly property color accent: "#3F59FF"

    Rectangle {
        anchors.fill: parent
        color: "#FFFFFF"
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(860, view.width - 48)
        spacing: 0

        Item {
            objectName: "bootstrapLogo"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 132
            Layout.preferredHeight: 132

            Rectangle {
                id: logoMask
                anchors.fill: parent
                radius: 28
                color: "#FFFFFF"
                border.color: logo.status === Image.Ready ? "transparent" : "#E4E7ED"
                clip: true

                Image {
                    id: logo
                    anchors.fill: parent
                    source: "qrc:/Dorvane/backend/qml/assets/logo.png"
                    sourceSize: Qt.size(264, 264)
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    mipmap: true
                    cache: false
                }
                // In place of a logo that cannot be loaded.
                Text {
                    objectName: "bootstrapLogoFallback"
                    anchors.centerIn: parent
                    visible: logo.status !== Image.Ready
                    text: "\u2726"
                    color: view.accent
                    font.pixelSize: 48
                }
            }
        }

        Text {
            objectName: "bootstrapTitle"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 28
            text: view.controller.title
            color: "#1F2329"
            font.pixelSize: 24
            font.weight: Font.DemiBold
        }

        Text {
            objectName: "bootstrapMessage"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: parent.width
            Layout.topMargin: 12
            text: view.controller.message
            color: view.controller.failed ? "#E5484D" : "#8F959E"
            font.pixelSize: 14
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        Rectangle {
            id: bar
            objectName: "bootstrapProgressBar"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 28
            Layout.preferredWidth: Math.min(540, view.width - 48)
            Layout.preferredHeight: 6
            radius: 3
            color: "#E8ECF5"
            clip: true
            readonly property bool indeterminate: view.controller.indeterminate
            readonly property real fraction: view.controller.fraction

            Rectangle {
                objectName: "bootstrapProgressFill"
                visible: !bar.indeterminate
                width: bar.width * bar.fraction
                height: parent.height
                radius: parent.radius
                color: view.controller.failed ? "#E5484D" : view.accent
            }
            Rectangle {
                id: runner
                objectName: "bootstrapProgressRunner"
                visible: bar.indeterminate
                width: bar.width * 0.3
                height: parent.height
                radius: parent.radius
                color: view.accent
                XAnimator on x {
                    from: -runner.width * 0.5
                    to: bar.width
                    duration: 1200
                    loops: Animation.Infinite
                    running: runner.visible
                }
            }
        }

        Text {
            objectName: "bootstrapCaption"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            text: view.controller.caption
            color: "#8F959E"
            font.pixelSize: 13
        }

        Button {
            id: retry
            objectName: "bootstrapRetryButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 24
            visible: view.controller.retryOffered
            text: "重试"
            implicitHeight: 36
            leftPadding: 28
            rightPadding: 28
            font.pixelSize: 14
            onClicked: view.controller.retry()
            contentItem: Text {
                text: retry.text
                font: retry.font
                color: "#FFFFFF"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 8
                color: retry.down ? "#2F47CC" : view.accent
            }
        }
    }
}
