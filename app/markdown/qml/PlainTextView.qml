import QtQuick
import Dorvane

// A plain text drawn in pieces, one text item a piece (PlainTextPiecesModel): only the pieces that reach into the
// window (in the view's own coordinates) are built, each at its place, so a text of megabytes costs a few items
// whatever its length. The view is as tall as the whole text: pieces not built keep their heights (measured once
// drawn, estimated from their lines before). A piece is a Text, or with `editLayout` a read-only TextEdit that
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
    readonly property PlainTextPiecesModel pieces: pieceModel

    implicitHeight: pieceModel.contentHeight

    FontMetrics {
        id: metrics
        font: plainView.font
    }
    PlainTextPiecesModel {
        id: pieceModel
        layoutWidth: plainView.width
        charWidth: metrics.averageCharacterWidth
        lineHeight: plainView.lineHeight > 0 ? plainView.lineHeight : metrics.lineSpacing
        // After the estimates' measures, so that the text is not estimated twice.
        text: plainView.text
    }
    Binding {
        target: pieceModel
        property: "windowTop"
        // Pieces built for a new window change the view's height, which may move the flickable that gives the
        // window: the window is taken after that, not inside it.
        delayed: true
        value: plainView.windowTop
    }
    Binding {
        target: pieceModel
        property: "windowBottom"
        delayed: true
        value: plainView.windowBottom
    }

    // The first window at once, so that the first frame shows the text: the bindings above give the later ones.
    Component.onCompleted: {
        pieceModel.windowTop = plainView.windowTop
        pieceModel.windowBottom = plainView.windowBottom
    }

    Repeater {
        model: pieceModel
        delegate: Loader {
            id: piece
            required property string pieceText
            required property int pieceIndex
            y: pieceModel.layoutRevision >= 0 ? pieceModel.topOf(pieceIndex) : 0
            width: plainView.width
            sourceComponent: plainView.editLayout ? editPiece : textPiece
            onHeightChanged: pieceModel.setItemHeight(pieceIndex, height)
            onLoaded: pieceModel.setItemHeight(pieceIndex, height)
        }
    }

    Component {
        id: textPiece
        Text {
            objectName: "plainTextPiece"
            width: plainView.width
            text: parent ? parent.pieceText : ""
            wrapMode: plainView.wrapMode
            textFormat: Text.PlainText
            font: plainView.font
            color: plainView.color
            lineHeightMode: plainView.lineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
            lineHeight: plainView.lineHeight > 0 ? plainView.lineHeight : 1
        }
    }
    Component {
        id: editPiece
        TextEdit {
            objectName: "plainTextPiece"
            width: plainView.width
            text: parent ? parent.pieceText : ""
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
