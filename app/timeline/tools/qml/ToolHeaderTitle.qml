import QtQuick

// A tool call's header title on one line, cut with an ellipsis: `header` is the "header" of
// ToolRendererRegistry.view(call) (a plain title in dark grey, a grey line, or coloured segments).
Text {
    id: title
    property var header: ({ kind: "plain", text: "", styledText: "" })

    objectName: "toolHeaderTitle"
    textFormat: Text.StyledText
    text: header ? header.styledText : ""
    elide: Text.ElideRight
    maximumLineCount: 1
    wrapMode: Text.NoWrap
    font.family: "Noto Sans CJK SC"
    font.pixelSize: 13
    lineHeight: header && header.kind === "greyLine" ? 1.45 : 1.0
    color: header && header.kind === "greyLine" ? "#667085" : "#344054"
    verticalAlignment: Text.AlignVCenter
}
