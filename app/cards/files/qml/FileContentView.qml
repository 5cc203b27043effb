import QtQuick
import QtQuick.Controls
import Dorvane

// The content of one opened file: "文件不存在" when nothing is at its path, "不是普通文件，无法预览" for a FIFO, device
// or socket (which a read would wait on or never finish), the image in a pan-and-zoom view, its
// text as wrapping plain text in a list that makes only the visible blocks (of a large file only its head, under
// a grey notice that says so), or, when it cannot be read as text, a grey file icon above "暂不支持预览此文件格式".
Item {
    id: view
    property CardServices services: null
    property string path: ""
    property string name: ""

    objectName: "fileContentView"
    // Shown again (its tab chosen, the sidebar back), the file is looked at again: it may have gone or changed.
    onVisibleChanged: if (visible) preview.check()

    FileContentPreview {
        id: preview
        objectName: "fileContentPreview"
        services: view.services
        path: view.path
        name: view.name
    }

    WorkspaceText {
        objectName: "fileMissing"
        anchors.centerIn: parent
        visible: preview.kind === "missing"
        text: "文件不存在"
        color: "#8F959E"
    }

    WorkspaceText {
        objectName: "fileNotRegular"
        anchors.centerIn: parent
        visible: preview.kind === "notRegular"
        text: "不是普通文件，无法预览"
        color: "#8F959E"
    }

    Spinner {
        anchors.centerIn: parent
        width: 20
        height: 20
        lineWidth: 2
        visible: preview.kind === "loading"
    }

    Column {
        objectName: "fileUnsupported"
        anchors.centerIn: parent
        spacing: 8
        visible: preview.kind === "unsupported"
        VmIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: 59095
            size: 40
            color: "#C9CDD4"
        }
        WorkspaceText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "暂不支持预览此文件格式"
            color: "#8F959E"
        }
    }

    ImagePanZoomView {
        anchors.fill: parent
        visible: preview.kind === "image"
        source: preview.imageUrl
    }

    WorkspaceText {
        id: cutNotice
        objectName: "fileTextCut"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        anchors.topMargin: 12
        visible: preview.kind === "text" && preview.cutNotice !== ""
        horizontalAlignment: Text.AlignHCenter
        text: preview.cutNotice
        color: "#8F959E"
    }

    ListView {
        id: textList
        objectName: "fileTextList"
        anchors.fill: parent
        anchors.margins: 16
        anchors.topMargin: cutNotice.visible ? cutNotice.y + cutNotice.height + 8 : 16
        visible: preview.kind === "text"
        clip: true
        model: preview.blocks
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        delegate: Text {
            objectName: "fileTextBlock"
            required property var model
            width: textList.width
            text: model.text
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 14
            lineHeight: 1.7
            color: "#1F2329"
        }
    }
}
