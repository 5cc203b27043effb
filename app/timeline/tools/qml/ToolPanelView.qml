import QtQuick

// One panel of a tool view (the "input" or "output" of ToolRendererRegistry.panels(call)), drawn by the component
// of its kind; nothing (zero height) for "none". `registry` opens search-result links.
Item {
    id: panelView
    property var panel: ({ kind: "none" })
    property var registry: null

    readonly property string kind: panel && panel.kind ? panel.kind : "none"
    readonly property Item panelItem: loader.item
    objectName: "toolPanel_" + kind
    width: parent ? parent.width : 0
    // Whole pixels: a panel below a fractional height (89.6) would sit between pixel rows, and the software
    // renderer then cuts its bottom border. The panel itself keeps its exact height.
    height: loader.item ? Math.ceil(loader.item.height) : 0
    visible: kind !== "none"

    Loader {
        id: loader
        sourceComponent: panelView.kind === "code" ? codePanel
                       : panelView.kind === "shellCard" ? shellCard
                       : panelView.kind === "writePreview" ? writePreview
                       : panelView.kind === "diffPreview" ? diffPreview
                       : panelView.kind === "resultList" ? resultList
                       : panelView.kind === "searchQuery" ? searchQuery
                       : panelView.kind === "searchResults" ? searchResults
                       : panelView.kind === "answers" ? answers
                       : null
    }

    // A panel's fields fall back while a call's new panel of another kind replaces it.
    Component { id: codePanel; ToolCodePanel { width: panelView.width; text: panelView.panel.text || ""; maxHeight: panelView.panel.maxHeight || 228.8 } }
    Component { id: shellCard; ToolShellCard { width: panelView.width; card: panelView.panel } }
    Component { id: writePreview; ToolWritePreview { width: panelView.width; content: panelView.panel.content || ""; maxHeight: panelView.panel.maxHeight || 280 } }
    Component { id: diffPreview; ToolDiffPreview { width: panelView.width; lines: panelView.panel.lines || []; height: panelView.panel.height || 0; scrolls: panelView.panel.scrolls === true } }
    Component { id: resultList; ToolResultList { width: panelView.width; rows: panelView.panel.rows || [] } }
    Component { id: searchQuery; ToolSearchQueryRow { width: panelView.width; row: panelView.panel } }
    Component { id: searchResults; ToolSearchResults { width: panelView.width; results: panelView.panel.results || []; registry: panelView.registry } }
    Component { id: answers; ToolAnswerList { width: panelView.width; panel: panelView.panel } }
}
