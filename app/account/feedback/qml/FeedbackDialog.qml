import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Dorvane

// The feedback form over the window: the content (required) and the contact with their counters, up to four
// images, the log option and "提交反馈"; the header opens "我的反馈" above it. It shows what its
// FeedbackController holds and hands every edit to it; the controller says when the dialog closed. A click
// outside closes it, also while a submission runs (which then goes on without a message).
Popup {
    id: dialog
    objectName: "feedbackDialog"
    required property FeedbackController feedback
    readonly property bool busy: feedback.submitting

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(560, parent ? parent.width - 40 : 560)
    height: Math.min(620, Math.min(header.height + 1 + form.contentHeight + footer.height,
                                   parent ? parent.height - 40 : 620))
    modal: true
    dim: true
    padding: 0
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: DialogPanel { radius: 16 }
    onClosed: feedback.close()

    Connections {
        target: dialog.feedback
        function onClosed() { dialog.close() }
    }

    component FormText: Text {
        color: "#1F2329"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 14
        textFormat: Text.PlainText
    }
    component FieldLabel: FormText {
        font.weight: Font.Medium
        height: 22
        verticalAlignment: Text.AlignVCenter
    }
    component Counter: FormText {
        property int count: 0
        property int limit: 0
        text: count + "/" + limit
        font.pixelSize: 12
        color: "#86909C"
    }

    // Keeps an editor at what the controller kept (a cut paste, a refused key) without moving the caret far.
    function keep(field, kept) {
        if (field.text === kept)
            return
        const cursor = Math.max(0, field.cursorPosition - (field.text.length - kept.length))
        field.text = kept
        field.cursorPosition = Math.min(cursor, kept.length)
    }

    function openMyFeedback() {
        const list = dialog.feedback.openMyFeedback()
        if (!list)
            return
        const view = myFeedbackComponent.createObject(dialog.parent, { "list": list })
        list.closed.connect(() => view.destroy())
        view.open()
        list.start()
    }
    Component { id: myFeedbackComponent; MyFeedbackDialog {} }

    contentItem: Item {
        Item {
            id: header
            width: parent.width
            height: 60
            FormText {
                x: 24
                anchors.verticalCenter: parent.verticalCenter
                text: "意见反馈"
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            Rectangle {
                id: historyButton
                objectName: "feedbackHistoryButton"
                anchors.right: closeButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: historyRow.width + 16
                height: 30
                radius: 6
                readonly property bool usable: !dialog.busy
                color: historyMouse.containsMouse && usable ? "#F2F3F5" : "transparent"
                opacity: usable ? 1 : 0.45
                Row {
                    id: historyRow
                    anchors.centerIn: parent
                    spacing: 4
                    VmIcon { icon: 59093; size: 16; color: "#3F59FF"; anchors.verticalCenter: parent.verticalCenter }
                    FormText { text: "我的反馈"; color: "#3F59FF"; anchors.verticalCenter: parent.verticalCenter }
                }
                MouseArea {
                    id: historyMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    enabled: historyButton.usable
                    cursorShape: Qt.PointingHandCursor
                    onClicked: dialog.openMyFeedback()
                }
            }
            DialogCloseButton {
                id: closeButton
                objectName: "feedbackCloseButton"
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                side: 28
                onActivated: dialog.feedback.close()
            }
        }
        Rectangle {
            id: divider
            anchors.top: header.bottom
            width: parent.width
            height: 1
            color: "#E5E6EB"
        }

        Flickable {
            id: form
            objectName: "feedbackForm"
            anchors.top: divider.bottom
            anchors.bottom: footer.top
            width: parent.width
            clip: true
            contentWidth: width
            contentHeight: formColumn.height + 40
            boundsBehavior: Flickable.StopAtBounds
            // Shown whenever the form is taller than its room, so the option below is not missed.
            ScrollBar.vertical: ScrollBar {
                policy: form.contentHeight > form.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            Column {
                id: formColumn
                x: 24
                y: 20
                width: form.width - 48
                spacing: 10

                FieldLabel {
                    text: "<font color=\"#F53F3F\">* </font>反馈内容"
                    textFormat: Text.StyledText
                }
                Rectangle {
                    width: parent.width
                    // Five lines of 22 pixels, the padding and the counter's row.
                    height: 5 * 22 + 20 + 24
                    radius: 8
                    color: dialog.busy ? "#F7F8FA" : "#FFFFFF"
                    border.color: contentField.activeFocus ? "#3F59FF" : "#E5E6EB"
                    ScrollView {
                        id: contentScroll
                        x: 12
                        y: 10
                        width: parent.width - 24
                        height: 5 * 22
                        TextArea {
                            id: contentField
                            objectName: "feedbackContentField"
                            text: dialog.feedback.content
                            placeholderText: "请描述您遇到的问题或建议…"
                            placeholderTextColor: "#C9CDD4"
                            enabled: !dialog.busy
                            wrapMode: TextArea.Wrap
                            font.family: "Noto Sans CJK SC"
                            font.pixelSize: 14
                            color: "#1F2329"
                            background: null
                            padding: 0
                            onTextChanged: if (text !== dialog.feedback.content) dialog.keep(contentField, dialog.feedback.setContent(text))
                        }
                    }
                    Counter {
                        objectName: "feedbackContentCounter"
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 6
                        count: dialog.feedback.contentLength
                        limit: dialog.feedback.contentLimit
                    }
                }

                Item { width: 1; height: 4 }
                FieldLabel { text: "联系方式（选填）" }
                Rectangle {
                    width: parent.width
                    height: 40
                    radius: 8
                    color: dialog.busy ? "#F7F8FA" : "#FFFFFF"
                    border.color: contactField.activeFocus ? "#3F59FF" : "#E5E6EB"
                    TextField {
                        id: contactField
                        objectName: "feedbackContactField"
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.right: contactCounter.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: dialog.feedback.contact
                        placeholderText: "手机号 / 微信 / 邮箱，便于我们联系您"
                        placeholderTextColor: "#C9CDD4"
                        enabled: !dialog.busy
                        font.family: "Noto Sans CJK SC"
                        font.pixelSize: 14
                        color: "#1F2329"
                        background: null
                        padding: 0
                        onTextChanged: if (text !== dialog.feedback.contact) dialog.keep(contactField, dialog.feedback.setContact(text))
                    }
                    Counter {
                        id: contactCounter
                        objectName: "feedbackContactCounter"
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        count: dialog.feedback.contactLength
                        limit: dialog.feedback.contactLimit
                    }
                }

                Item { width: 1; height: 4 }
                FieldLabel { text: "图片附件（最多 4 张，选填）" }
                Flow {
                    width: parent.width
                    spacing: 10
                    Repeater {
                        model: dialog.feedback.images
                        delegate: Item {
                            id: thumb
                            required property string modelData
                            objectName: "feedbackImage"
                            width: 76
                            height: 76
                            Rectangle {
                                anchors.fill: parent
                                radius: 8
                                color: "#F2F3F5"
                                VmIcon {
                                    objectName: "feedbackBrokenImage"
                                    anchors.centerIn: parent
                                    visible: picture.status === Image.Error
                                    icon: 59072
                                    size: 24
                                    color: "#86909C"
                                }
                            }
                            Image {
                                id: picture
                                objectName: "feedbackThumbnail"
                                anchors.fill: parent
                                source: dialog.feedback.imageUrl(thumb.modelData)
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                                cache: false
                                sourceSize: Qt.size(152, 152)
                                visible: status === Image.Ready
                            }
                            // The corners outside the rounded square painted white: the software scene graph has
                            // no masks.
                            Canvas {
                                anchors.fill: parent
                                visible: picture.visible
                                onPaint: {
                                    const ctx = getContext("2d")
                                    const r = 8
                                    ctx.reset()
                                    ctx.fillStyle = "#FFFFFF"
                                    ctx.fillRule = Qt.OddEvenFill
                                    ctx.beginPath()
                                    ctx.rect(0, 0, width, height)
                                    ctx.moveTo(r, 0)
                                    ctx.arcTo(0, 0, 0, r, r)
                                    ctx.lineTo(0, height - r)
                                    ctx.arcTo(0, height, r, height, r)
                                    ctx.lineTo(width - r, height)
                                    ctx.arcTo(width, height, width, height - r, r)
                                    ctx.lineTo(width, r)
                                    ctx.arcTo(width, 0, width - r, 0, r)
                                    ctx.closePath()
                                    ctx.fill()
                                }
                            }
                            Rectangle {
                                objectName: "feedbackRemoveImage"
                                x: parent.width - width - 4
                                y: 4
                                width: 18
                                height: 18
                                radius: 9
                                color: Qt.rgba(0, 0, 0, 0.6)
                                VmIcon { anchors.centerIn: parent; icon: 59105; size: 10; color: "white" }
                                MouseArea {
                                    anchors.fill: parent
                                    enabled: !dialog.busy
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: dialog.feedback.removeImage(thumb.modelData)
                                }
                            }
                        }
                    }
                    Rectangle {
                        objectName: "feedbackAddImage"
                        visible: dialog.feedback.canAddImage
                        width: 76
                        height: 76
                        radius: 8
                        color: addMouse.containsMouse && !dialog.busy ? "#F2F3F5" : "#F7F8FA"
                        border.color: "#E5E6EB"
                        Column {
                            anchors.centerIn: parent
                            spacing: 4
                            VmIcon { anchors.horizontalCenter: parent.horizontalCenter; icon: 59072; size: 22; color: "#86909C" }
                            FormText { anchors.horizontalCenter: parent.horizontalCenter; text: "添加图片"; font.pixelSize: 12; color: "#86909C" }
                        }
                        MouseArea {
                            id: addMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            enabled: !dialog.busy
                            cursorShape: Qt.PointingHandCursor
                            onClicked: dialog.feedback.pickImages()
                        }
                    }
                }

                Item { width: 1; height: 6 }
                Rectangle {
                    objectName: "feedbackLogOption"
                    width: parent.width
                    height: logTexts.height + 24
                    radius: 8
                    color: "#F7F8FA"
                    Rectangle {
                        id: checkbox
                        objectName: "feedbackLogCheckbox"
                        x: 12
                        y: 14
                        width: 16
                        height: 16
                        radius: 3
                        readonly property bool checked: dialog.feedback.uploadLogs
                        color: checked ? "#3F59FF" : "#FFFFFF"
                        border.color: checked ? "#3F59FF" : "#C9CDD4"
                        opacity: dialog.busy ? 0.5 : 1
                        VmIcon { anchors.centerIn: parent; visible: checkbox.checked; icon: 59089; size: 12; color: "white" }
                    }
                    Column {
                        id: logTexts
                        anchors.left: checkbox.right
                        anchors.leftMargin: 8
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        y: 12
                        spacing: 4
                        FormText {
                            width: parent.width
                            text: "上传日志，帮助我们更快定位问题"
                            font.weight: Font.Medium
                        }
                        FormText {
                            width: parent.width
                            text: "将上传本次对话的运行日志与客户端错误日志，仅用于问题排查，不会包含您的账号密码等敏感信息。"
                            font.pixelSize: 12
                            lineHeight: 1.4
                            color: "#86909C"
                            wrapMode: Text.Wrap
                        }
                    }
                    MouseArea {
                        objectName: "feedbackLogToggle"
                        anchors.fill: parent
                        enabled: !dialog.busy
                        cursorShape: Qt.PointingHandCursor
                        onClicked: dialog.feedback.toggleUploadLogs()
                    }
                }
            }
        }

        Item {
            id: footer
            anchors.bottom: parent.bottom
            width: parent.width
            height: 44 + 40
            Rectangle {
                id: submitButton
                objectName: "feedbackSubmit"
                x: 24
                y: 16
                width: parent.width - 48
                height: 44
                radius: 8
                color: dialog.busy ? "#94A3FF" : (submitMouse.containsMouse ? "#3350E6" : "#3F59FF")
                FormText {
                    objectName: "feedbackSubmitText"
                    anchors.centerIn: parent
                    visible: !dialog.busy
                    text: "提交反馈"
                    color: "white"
                    font.pixelSize: 15
                    font.weight: Font.Medium
                }
                Spinner {
                    objectName: "feedbackSubmitSpinner"
                    anchors.centerIn: parent
                    visible: dialog.busy
                    width: 20
                    height: 20
                    color: "white"
                }
                MouseArea {
                    id: submitMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    enabled: !dialog.busy
                    cursorShape: Qt.PointingHandCursor
                    onClicked: dialog.feedback.submit()
                }
            }
        }
    }
}
