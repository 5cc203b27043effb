import QtQuick
import Dorvane

// A plain text drawn in chunks, one text item a chunk (PlainTextChunksModel): only the chunks that reach into the
// window (in the view's own coordinates) are built, each at its place, so a text of megabytes costs a few items
// whatever its length. The view is as tall as the whole text: chunks not built keep their heights (measured once
// drawn, estimated from their lines before). A chunk is a Text, or with `editLayout` a read-only TextEdit that
// takes no selection (laid out as a text document), in the face, size, colour, wrapping and line height given.
Item {
    id: plainView
    property string text: ""
    property real windowTop: 0
    property real windowBottom: 0
    property font font
    property color color: "black"
    property int wrapMode: Text.WrapAnywhere
    // A fixed line height in pixels; 0 for the font's own.
    property real lineHeight: 0
    property bool editLayout: false
    // What each chunk's item is named.
    property string chunkName: "plainTextChunk"
    readonly property PlainTextChunksModel chunks: chunkModel

    implicitHeight: chunkModel.contentHeight

    FontMetrics {
        id: metrics
        font: plainView.font
    }
    PlainTextChunksModel {
        id: chunkModel
        layoutWidth: plainView.width
        charWidth: metrics.averageCharacterWidth
        lineHeight: plainView.lineHeight > 0 ? plainView.lineHeight : metrics.lineSpacing
        font: plainView.font
        wrapMode: plainView.wrapMode
        // After the estimates' measures, so that the text is not estimated twice.
        text: plainView.text
    }
    Binding {
        target: chunkModel
        property: "window"
        // Chunks built for a new window change the view's height, which may move the flickable that gives the
        // window: the window is taken after that, not inside it; its two ends at once.
        delayed: true
        value: Qt.point(plainView.windowTop, plainView.windowBottom)
    }

    // The first window at once, so that the first frame shows the text: the binding above gives the later ones.
    Component.onCompleted: chunkModel.window = Qt.point(plainView.windowTop, plainView.windowBottom)

    Repeater {
        model: chunkModel
        delegate: Loader {
            id: chunk
            required property string chunkText
            required property int chunkIndex
            y: chunkModel.layoutRevision >= 0 ? chunkModel.topOf(chunkIndex) : 0
            width: plainView.width
            sourceComponent: plainView.editLayout ? editChunk : textChunk
            onHeightChanged: chunkModel.setItemHeight(chunkIndex, height)
            onLoaded: chunkModel.setItemHeight(chunkIndex, height)
        }
    }

    Component {
        id: textChunk
        Text {
            objectName: plainView.chunkName
            width: plainView.width
            text: parent ? parent.chunkText : ""
            wrapMode: plainView.wrapMode
            textFormat: Text.PlainText
            font: plainView.font
            color: plainView.color
            lineHeightMode: plainView.lineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
            lineHeight: plainView.lineHeight > 0 ? plainView.lineHeight : 1
        }
    }
    Component {
        id: editChunk
        TextEdit {
            objectName: plainView.chunkName
            width: plainView.width
            text: parent ? parent.chunkText : ""
            readOnly: true
            selectByMouse: false
            activeFocusOnPress: false
            wrapMode: plainView.wrapMode
            textFormat: TextEdit.PlainText
            font: plainView.font
            color: plainView.color
        }
    }
}
