import QtQuick

// One panel of a tool view (the "input" or "output" of ToolRendererRegistry.view(call)), drawn by the component
// of its kind; nothing (zero height) for "none". `registry` opens search-result links.
Loader {
    id: panelView
    property var panel: ({ kind: "none" })
    property var registry: null

    readonly property string kind: panel && panel.kind ? panel.kind : "none"
    objectName: "toolPanel_" + kind
    width: parent ? parent.width : 0
    height: item ? item.height : 0
    visible: kind !== "none"
    sourceComponent: kind === "code" ? codePanel
                   : kind === "shellCard" ? shellCard
                   : kind === "writePreview" ? writePreview
                   : kind === "diffPreview" ? diffPreview
                   : kind === "resultList" ? resultList
                   : kind === "searchQuery" ? searchQuery
                   : kind === "searchResults" ? searchResults
                   : kind === "answers" ? answers
                   : null

    Component { id: codePanel; ToolCodePanel { width: panelView.width; text: panelView.panel.text; maxHeight: panelView.panel.maxHeight } }
    Component { id: shellCard; ToolShellCard { width: panelView.width; card: panelView.panel } }
    Component { id: writePreview; ToolWritePreview { width: panelView.width; content: panelView.panel.content; maxHeight: panelView.panel.maxHeight } }
    Component { id: diffPreview; ToolDiffPreview { width: panelView.width; lines: panelView.panel.lines; height: panelView.panel.height; scrolls: panelView.panel.scrolls } }
    Component { id: resultList; ToolResultList { width: panelView.width; rows: panelView.panel.rows } }
    Component { id: searchQuery; ToolSearchQueryRow { width: panelView.width; row: panelView.panel } }
    Component { id: searchResults; ToolSearchResults { width: panelView.width; results: panelView.panel.results; registry: panelView.registry } }
    Component { id: answers; ToolAnswerList { width: panelView.width; panel: panelView.panel } }
}
