import QtQuick

// Text of the member centre in the application's typeface; one line cut with an ellipsis unless told otherwise.
Text {
    color: "#1F2329"
    font.family: "Noto Sans CJK SC"
    font.pixelSize: 14
    elide: Text.ElideRight
    maximumLineCount: 1
    textFormat: Text.PlainText
    verticalAlignment: Text.AlignVCenter
}
