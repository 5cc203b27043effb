import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Dorvane

// The case form over the window: working folder, name and tags, then "取消" and "创建"/"保存". It shows what its
// CaseCreateEditDialog holds and hands every edit to it; a tap outside does not close it, only the close
// button, "取消" and a submit do (the controller then emits closed()).
Popup {
    id: dialog
    objectName: "caseDialog"
    required property CaseCreateEditDialog form

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 496
    modal: true
    dim: true
    padding: 24
    closePolicy: Popup.NoAutoClose
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }
    onOpened: nameBox.focusField()

    Connections {
        target: dialog.form
        function onClosed() { dialog.close() }
        function onNameChanged() {
            if (nameBox.text !== dialog.form.name)
                nameBox.text = dialog.form.name
        }
        function onTagsTextChanged() {
            if (tagsBox.text !== dialog.form.tagsText)
                tagsBox.text = dialog.form.tagsText
        }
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

    // The label column: 80 wide, right-aligned, a red "* " before a required field's label.
    component FieldLabel: Item {
        property string label: ""
        property bool required: false
        Layout.preferredWidth: 80
        Layout.minimumWidth: 80
        implicitHeight: 22
        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            FormText { visible: required; text: "* "; color: "#F53F3F" }
            FormText { text: label }
        }
    }

    component StyledTextField: Rectangle {
        id: box
        property alias text: input.text
        property alias fieldName: input.objectName
        property string hint: ""
        signal edited(string value)
        function focusField() { input.forceActiveFocus() }
        Layout.fillWidth: true
        Layout.preferredHeight: 32
        radius: 6
        border.width: 1
        border.color: input.activeFocus ? "#3F59FF" : "#DCDFE6"
        TextField {
            id: input
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            placeholderText: box.hint
            placeholderTextColor: "#C9CDD4"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 14
            color: "#1F2329"
            selectByMouse: true
            selectionColor: "#C7D0FF"
            selectedTextColor: "#1F2329"
            cursorDelegate: Rectangle { width: 1; color: "#3F59FF"; visible: input.cursorVisible }
            background: null
            verticalAlignment: TextInput.AlignVCenter
            leftPadding: 0
            rightPadding: 0
            topPadding: 0
            bottomPadding: 0
            onTextEdited: box.edited(text)
        }
    }

    component OutlineButton: Rectangle {
        id: outline
        property string label: ""
        property bool active: true
        signal activated()
        implicitWidth: Math.max(72, outlineText.implicitWidth + 32)
        implicitHeight: 32
        radius: 6
        color: outline.active && outlineMouse.containsMouse ? "#F7F8FA" : "#FFFFFF"
        border.width: 1
        border.color: "#DCDFE6"
        FormText {
            id: outlineText
            anchors.centerIn: parent
            text: outline.label
            color: outline.active ? "#1F2329" : "#C9CDD4"
        }
        MouseArea {
            id: outlineMouse
            anchors.fill: parent
            hoverEnabled: true
            enabled: outline.active
            cursorShape: outline.active ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: outline.activated()
        }
    }

    component BrandButton: Rectangle {
        id: brand
        property string label: ""
        property bool active: true
        signal activated()
        implicitWidth: Math.max(72, brandText.implicitWidth + 32)
        implicitHeight: 32
        radius: 6
        color: "#3F59FF"
        opacity: brand.active ? 1 : 0.4
        FormText {
            id: brandText
            anchors.centerIn: parent
            text: brand.label
            color: "#FFFFFF"
        }
        MouseArea {
            anchors.fill: parent
            enabled: brand.active
            cursorShape: brand.active ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: brand.activated()
        }
    }

    background: DialogPanel {}
    contentItem: ColumnLayout {
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            FormText {
                objectName: "caseDialogTitle"
                Layout.fillWidth: true
                text: dialog.form.title
                font.pixelSize: 16
                font.weight: Font.Medium
            }
            DialogCloseButton {
                objectName: "caseDialogClose"
                side: 32
                icon: 59105
                iconColor: "#4E5969"
                hoverColor: Qt.rgba(0, 0, 0, 0.04)
                onActivated: dialog.form.dismiss()
            }
        }

        RowLayout {
            objectName: "caseDialogFolderRow"
            Layout.topMargin: 20
            Layout.fillWidth: true
            spacing: 16
            FieldLabel { label: "工作目录"; required: true }
            OutlineButton {
                objectName: "caseDialogPickFolder"
                label: "选择文件"
                active: !dialog.form.picking
                onActivated: dialog.form.pickWorkspace()
            }
            Item { Layout.fillWidth: true }
        }

        FormText {
            id: pathLine
            objectName: "caseDialogFolderPath"
            visible: dialog.form.hasFolder
            Layout.topMargin: 8
            Layout.leftMargin: 96
            Layout.fillWidth: true
            text: dialog.form.folder
            font.pixelSize: 12
            color: "#86909C"
            MouseArea {
                id: pathMouse
                anchors.fill: parent
                hoverEnabled: true
            }
            ToolTip.visible: pathMouse.containsMouse
            ToolTip.delay: 400
            ToolTip.text: dialog.form.folder
        }

        RowLayout {
            Layout.topMargin: 20
            Layout.fillWidth: true
            spacing: 16
            FieldLabel { label: "案件名称"; required: true }
            StyledTextField {
                id: nameBox
                objectName: "caseDialogNameBox"
                hint: "如：甲公司 vs 乙公司·合同纠纷，字符数不超过20"
                fieldName: "caseDialogName"
                text: dialog.form.name
                onEdited: (value) => dialog.form.setName(value)
            }
        }

        RowLayout {
            Layout.topMargin: 20
            Layout.fillWidth: true
            spacing: 16
            FieldLabel {
                label: "标签"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 5
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                StyledTextField {
                    id: tagsBox
                    objectName: "caseDialogTagsBox"
                    hint: "合同纠纷，采购，2026"
                    fieldName: "caseDialogTags"
                    text: dialog.form.tagsText
                    onEdited: (value) => dialog.form.setTagsText(value)
                }
                FormText {
                    objectName: "caseDialogTagsHelp"
                    text: "多个标签用逗号分隔"
                    font.pixelSize: 12
                    color: "#86909C"
                }
            }
        }

        RowLayout {
            Layout.topMargin: 24
            Layout.alignment: Qt.AlignRight
            spacing: 12
            OutlineButton {
                objectName: "caseDialogCancel"
                label: "取消"
                active: !dialog.form.submitting
                onActivated: dialog.form.dismiss()
            }
            BrandButton {
                objectName: "caseDialogSubmit"
                label: dialog.form.submitLabel
                active: dialog.form.canSubmit
                onActivated: dialog.form.submit()
            }
        }
    }
}
