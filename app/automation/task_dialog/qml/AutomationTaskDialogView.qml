import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Dorvane

// The scheduled-task form over the window: name, working folder, prompt with the model chip, frequency and
// time, then delete and pause/resume (an existing task), "取消" and the confirm button. It shows what its
// AutomationTaskDialogController holds and hands every edit to it; the controller emits closed() when the form
// completes. A tap outside dismisses it.
Popup {
    id: dialog
    objectName: "taskDialog"
    required property AutomationTaskDialogController form

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(596, parent ? parent.width - 40 : 596)
    height: Math.min(760, Math.min(implicitContentHeight + topPadding + bottomPadding,
                                   parent ? parent.height - 40 : 760))
    modal: true
    dim: true
    padding: 24
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    onClosed: form.dismiss()

    Connections {
        target: dialog.form
        function onClosed() { dialog.close() }
    }

    component FormText: Text {
        color: "#1F2329"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 14
        elide: Text.ElideRight
        maximumLineCount: 1
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
    }

    component Counter: FormText {
        property int count: 0
        property int limit: 0
        text: count + "/" + limit
        font.pixelSize: 12
        color: "#86909C"
    }

    // A box that opens a popup: its text (or the grey hint) and a down arrow.
    component PickerBox: Rectangle {
        id: picker
        property string value: ""
        property string hint: ""
        signal activated()
        implicitWidth: 120
        implicitHeight: 36
        radius: 6
        color: pickerMouse.containsMouse ? "#F7F8FA" : "#FFFFFF"
        border.width: 1
        border.color: "#DCDFE6"
        FormText {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: arrow.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            text: picker.value !== "" ? picker.value : picker.hint
            color: picker.value !== "" ? "#1F2329" : "#C9CDD4"
        }
        VmIcon {
            id: arrow
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            icon: 59112
            size: 14
            color: "#86909C"
        }
        MouseArea {
            id: pickerMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: picker.activated()
        }
    }

    component ActionButton: Rectangle {
        id: action
        property string label: ""
        property int icon: 0
        property string lineIcon: ""
        property color tint: "#1F2329"
        property color borderTint: "#DCDFE6"
        property bool filled: false
        property bool active: true
        signal activated()
        implicitWidth: Math.max(72, actionRow.implicitWidth + 32)
        implicitHeight: 36
        radius: 6
        opacity: active ? 1 : 0.4
        color: filled ? "#3F59FF" : (actionMouse.containsMouse && active ? "#F7F8FA" : "#FFFFFF")
        border.width: filled ? 0 : 1
        border.color: action.borderTint
        Row {
            id: actionRow
            anchors.centerIn: parent
            spacing: 6
            VmIcon {
                visible: action.icon > 0
                anchors.verticalCenter: parent.verticalCenter
                icon: action.icon
                size: 14
                color: action.tint
            }
            TaskLineIcon {
                visible: action.lineIcon !== ""
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                kind: action.lineIcon
                color: action.tint
            }
            FormText {
                anchors.verticalCenter: parent.verticalCenter
                text: action.label
                color: action.filled ? "#FFFFFF" : action.tint
            }
        }
        MouseArea {
            id: actionMouse
            anchors.fill: parent
            hoverEnabled: true
            enabled: action.active
            cursorShape: action.active ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: action.activated()
        }
    }

    // Puts the form's answer back into a field that shows more than the form kept, cursor where the input was.
    function keep(field, kept) {
        if (field.text === kept)
            return
        const cursor = Math.max(0, field.cursorPosition - (field.text.length - kept.length))
        field.text = kept
        field.cursorPosition = Math.min(cursor, kept.length)
    }

    TaskSchedulePopup { id: schedulePopup; form: dialog.form; field: scheduleBox }
    TaskTimePopup { id: timePopup; form: dialog.form; field: timeBox }
    TaskModelMenu { id: modelMenu; form: dialog.form; chip: modelChip }
    function openSchedulePicker() { schedulePopup.open(); return schedulePopup }
    function openTimePicker() { timePopup.open(); return timePopup }
    function openModelMenu() { modelMenu.open(); return modelMenu }

    background: DialogPanel {}
    contentItem: Flickable {
        id: scroller
        implicitHeight: body.implicitHeight
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { width: 6 }

        ColumnLayout {
            id: body
            width: scroller.width
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 32
                FormText {
                    objectName: "taskDialogTitle"
                    Layout.fillWidth: true
                    text: dialog.form.title
                    font.pixelSize: 18
                    font.weight: Font.Medium
                }
                DialogCloseButton {
                    objectName: "taskDialogClose"
                    side: 32
                    tooltip: "关闭"
                    iconColor: "#4E5969"
                    hoverColor: Qt.rgba(0, 0, 0, 0.04)
                    onActivated: dialog.form.dismiss()
                }
            }

            TaskDialogLabel { objectName: "taskNameLabel"; Layout.topMargin: 20; text: "名称"; required: true }
            Rectangle {
                objectName: "taskNameBox"
                Layout.topMargin: 8
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                radius: 6
                border.width: 1
                border.color: nameField.activeFocus ? "#3F59FF" : "#DCDFE6"
                TextField {
                    id: nameField
                    objectName: "taskNameField"
                    anchors.left: parent.left
                    anchors.right: nameCounter.left
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.leftMargin: 12
                    anchors.rightMargin: 8
                    text: dialog.form.name
                    placeholderText: "请输入任务名称"
                    placeholderTextColor: "#C9CDD4"
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 14
                    color: "#1F2329"
                    selectByMouse: true
                    selectionColor: "#C7D0FF"
                    selectedTextColor: "#1F2329"
                    background: null
                    padding: 0
                    verticalAlignment: TextInput.AlignVCenter
                    onTextEdited: dialog.keep(nameField, dialog.form.setName(text))
                }
                Counter {
                    id: nameCounter
                    objectName: "taskNameCounter"
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 10
                    count: dialog.form.nameLength
                    limit: dialog.form.nameLimit
                }
            }

            TaskDialogLabel { objectName: "taskWorkspaceLabel"; Layout.topMargin: 20; text: "工作空间（可选）" }
            Rectangle {
                objectName: "taskWorkspaceBox"
                Layout.topMargin: 8
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                radius: 6
                color: "#FFFFFF"
                border.width: 1
                border.color: "#DCDFE6"
                VmIcon {
                    id: folderIcon
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    icon: 59062
                    size: 16
                    color: "#86909C"
                }
                FormText {
                    objectName: "taskWorkspaceText"
                    anchors.left: folderIcon.right
                    anchors.leftMargin: 8
                    anchors.right: workspaceButtons.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property bool empty: dialog.form.workspaceName === ""
                    text: empty ? "自动生成目录" : dialog.form.workspaceName
                    color: empty ? "#C9CDD4" : "#1F2329"
                }
                Row {
                    id: workspaceButtons
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    DialogCloseButton {
                        objectName: "taskWorkspaceClear"
                        visible: dialog.form.workspaceName !== ""
                        side: 28
                        icon: 59105
                        iconColor: "#86909C"
                        onActivated: dialog.form.clearWorkspace()
                    }
                    DialogCloseButton {
                        objectName: "taskWorkspacePick"
                        side: 28
                        icon: 59068
                        iconColor: dialog.form.picking ? "#C9CDD4" : "#4E5969"
                        onActivated: if (!dialog.form.picking) dialog.form.pickWorkspace()
                    }
                }
            }

            TaskDialogLabel { objectName: "taskPromptLabel"; Layout.topMargin: 20; text: "提示词"; required: true }
            Rectangle {
                objectName: "taskPromptBox"
                Layout.topMargin: 8
                Layout.fillWidth: true
                Layout.preferredHeight: 5 * 22 + 20 + 34
                radius: 6
                border.width: 1
                border.color: promptField.activeFocus ? "#3F59FF" : "#DCDFE6"
                ScrollView {
                    id: promptScroll
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.bottom: promptFooter.top
                    anchors.topMargin: 10
                    anchors.leftMargin: 12
                    anchors.rightMargin: 4
                    TextArea {
                        id: promptField
                        objectName: "taskPromptField"
                        text: dialog.form.prompt
                        placeholderText: "请输入提示词"
                        placeholderTextColor: "#C9CDD4"
                        wrapMode: TextEdit.Wrap
                        font.family: "Noto Sans CJK SC"
                        font.pixelSize: 14
                        color: "#1F2329"
                        selectByMouse: true
                        selectionColor: "#C7D0FF"
                        selectedTextColor: "#1F2329"
                        background: null
                        padding: 0
                        rightPadding: 8
                        onTextChanged: if (text !== dialog.form.prompt) dialog.keep(promptField, dialog.form.setPrompt(text))
                    }
                }
                Item {
                    id: promptFooter
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: 34
                    Rectangle {
                        id: modelChip
                        objectName: "taskModelChip"
                        anchors.left: parent.left
                        anchors.leftMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: chipRow.implicitWidth + 16
                        height: 24
                        radius: 12
                        color: chipMouse.containsMouse ? "#EEF0F3" : "#F5F6F8"
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 4
                            TaskModelIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                size: 12
                                source: dialog.form.modelIconUrl
                            }
                            FormText {
                                objectName: "taskModelLabel"
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, 120)
                                text: dialog.form.modelLabel
                                font.pixelSize: 12
                                color: "#4E5969"
                            }
                            VmIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                icon: 59112
                                size: 12
                                color: "#86909C"
                            }
                        }
                        MouseArea {
                            id: chipMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: dialog.openModelMenu()
                        }
                        ToolTip.visible: chipMouse.containsMouse
                        ToolTip.delay: 400
                        ToolTip.text: "选择模型"
                    }
                    Counter {
                        objectName: "taskPromptCounter"
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        count: dialog.form.promptLength
                        limit: dialog.form.promptLimit
                    }
                }
            }

            TaskDialogLabel { objectName: "taskScheduleLabel"; Layout.topMargin: 20; text: "计划时间"; required: true }
            Row {
                Layout.topMargin: 8
                spacing: 12
                PickerBox {
                    id: scheduleBox
                    objectName: "taskScheduleBox"
                    width: 120
                    value: dialog.form.schedule
                    hint: "请选择频率"
                    onActivated: dialog.openSchedulePicker()
                }
                PickerBox {
                    id: timeBox
                    objectName: "taskTimeBox"
                    width: 120
                    value: dialog.form.time
                    hint: "请选择时间"
                    onActivated: dialog.openTimePicker()
                }
            }

            RowLayout {
                Layout.topMargin: 28
                Layout.fillWidth: true
                spacing: 12
                ActionButton {
                    objectName: "taskDeleteButton"
                    visible: dialog.form.editMode
                    label: "删除"
                    icon: 59064
                    tint: "#F53F3F"
                    borderTint: "#F53F3F"
                    onActivated: dialog.form.requestDelete()
                }
                ActionButton {
                    objectName: "taskPauseButton"
                    visible: dialog.form.editMode
                    label: dialog.form.taskPaused ? "继续" : "暂停"
                    lineIcon: dialog.form.taskPaused ? "play" : "pause"
                    onActivated: dialog.form.requestTogglePaused()
                }
                Item { Layout.fillWidth: true }
                ActionButton {
                    objectName: "taskCancelButton"
                    label: "取消"
                    onActivated: dialog.form.dismiss()
                }
                ActionButton {
                    objectName: "taskConfirmButton"
                    label: dialog.form.confirmLabel
                    filled: true
                    active: dialog.form.canConfirm
                    onActivated: dialog.form.confirm()
                }
            }
        }
    }
}
