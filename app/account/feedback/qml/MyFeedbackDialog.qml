import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Dorvane

// "我的反馈" over the feedback dialog: a ring while the first page loads, the failure with "重试", "暂无反馈记录",
// or the records with a footer; scrolling near the end asks the MyFeedbackController for the next page. The
// controller says when the dialog closed.
Popup {
    id: dialog
    objectName: "myFeedbackDialog"
    required property MyFeedbackController list

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(560, parent ? parent.width - 40 : 560)
    height: Math.min(520, parent ? parent.height - 40 : 520)
    modal: true
    dim: true
    padding: 0
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.3) }
    background: DialogPanel { radius: 16 }
    onClosed: list.close()

    Connections {
        target: dialog.list
        function onClosed() { dialog.close() }
    }

    component FormText: Text {
        color: "#1F2329"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 14
        textFormat: Text.PlainText
    }

    contentItem: Item {
        Item {
            id: header
            width: parent.width
            height: 60
            FormText {
                x: 24
                anchors.verticalCenter: parent.verticalCenter
                text: "我的反馈"
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            DialogCloseButton {
                objectName: "myFeedbackCloseButton"
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                side: 28
                onActivated: dialog.list.close()
            }
        }
        Rectangle {
            id: divider
            anchors.top: header.bottom
            width: parent.width
            height: 1
            color: "#E5E6EB"
        }

        Item {
            id: body
            anchors.top: divider.bottom
            anchors.bottom: parent.bottom
            width: parent.width

            Spinner {
                objectName: "myFeedbackLoading"
                anchors.centerIn: parent
                visible: dialog.list.loading
                width: 28
                height: 28
            }

            Column {
                objectName: "myFeedbackError"
                anchors.centerIn: parent
                width: parent.width - 80
                spacing: 12
                visible: !dialog.list.loading && dialog.list.failed
                VmIcon { anchors.horizontalCenter: parent.horizontalCenter; icon: 59097; size: 36; color: "#F53F3F" }
                FormText {
                    objectName: "myFeedbackErrorText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "加载失败：" + dialog.list.error
                    color: "#4E5969"
                }
                Rectangle {
                    objectName: "myFeedbackRetry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: retryText.width + 24
                    height: 30
                    radius: 6
                    color: retryMouse.containsMouse ? "#F2F3F5" : "transparent"
                    FormText { id: retryText; anchors.centerIn: parent; text: "重试"; color: "#3F59FF" }
                    MouseArea {
                        id: retryMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: dialog.list.retry()
                    }
                }
            }

            Column {
                objectName: "myFeedbackEmpty"
                anchors.centerIn: parent
                spacing: 12
                visible: dialog.list.empty
                VmIcon { anchors.horizontalCenter: parent.horizontalCenter; icon: 59095; size: 40; color: "#C9CDD4" }
                FormText { anchors.horizontalCenter: parent.horizontalCenter; text: "暂无反馈记录"; color: "#86909C" }
            }

            ListView {
                id: records
                objectName: "myFeedbackList"
                anchors.fill: parent
                visible: !dialog.list.loading && !dialog.list.failed && !dialog.list.empty
                clip: true
                model: dialog.list.records
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                onContentYChanged: dialog.reportScroll()

                delegate: Item {
                    id: row
                    required property int index
                    required property string content
                    required property string timeText
                    required property int imageCount
                    required property string imageText
                    required property string contactText
                    objectName: "myFeedbackRecord"
                    width: records.width
                    height: recordColumn.height + 32
                    Column {
                        id: recordColumn
                        x: 24
                        y: 16
                        width: parent.width - 48
                        spacing: 8
                        FormText {
                            objectName: "myFeedbackContent"
                            width: parent.width
                            text: row.content
                            wrapMode: Text.Wrap
                            lineHeight: 1.4
                        }
                        Row {
                            width: parent.width
                            spacing: 12
                            FormText {
                                id: timeLabel
                                objectName: "myFeedbackTime"
                                text: row.timeText
                                font.pixelSize: 12
                                color: "#86909C"
                            }
                            Row {
                                id: imageLabel
                                visible: row.imageCount > 0
                                spacing: 3
                                VmIcon { icon: 59072; size: 12; color: "#86909C"; anchors.verticalCenter: parent.verticalCenter }
                                FormText {
                                    objectName: "myFeedbackImages"
                                    text: row.imageText
                                    font.pixelSize: 12
                                    color: "#86909C"
                                }
                            }
                            FormText {
                                objectName: "myFeedbackContact"
                                visible: row.contactText !== ""
                                width: Math.max(0, parent.width - timeLabel.width
                                                - (imageLabel.visible ? imageLabel.width + parent.spacing : 0)
                                                - parent.spacing)
                                text: row.contactText
                                font.pixelSize: 12
                                color: "#86909C"
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                        }
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        x: 24
                        width: parent.width - 48
                        height: 1
                        color: "#F2F3F5"
                    }
                }

                footer: Item {
                    width: records.width
                    height: 48
                    Spinner {
                        objectName: "myFeedbackLoadingMore"
                        anchors.centerIn: parent
                        visible: dialog.list.loadingMore
                        width: 18
                        height: 18
                    }
                    FormText {
                        objectName: "myFeedbackFooter"
                        anchors.centerIn: parent
                        visible: !dialog.list.loadingMore
                        text: dialog.list.footerText
                        font.pixelSize: 12
                        color: "#86909C"
                    }
                }
            }
        }
    }

    // How far the end of the records is below what shows.
    function reportScroll() {
        if (!records.visible)
            return
        const distance = records.contentHeight - (records.contentY - records.originY) - records.height
        dialog.list.onScroll(distance)
    }
}
