import QtQuick
import Dorvane

// The table of contents of what the agent produced in the conversation: its review and search cards ("智审与检索")
// and the documents of the working folder's output folder ("输出文档"). Picking a card opens it, picking a
// document previews it. `compact` (in the history bar's popup) tightens the margins.
Flickable {
    id: catalog
    objectName: "outputResultCatalog"
    property var services: null
    property string selectedId: ""
    property bool compact: false
    signal cardOpened(var card)
    signal fileOpened(string path, string name)

    readonly property real margin: compact ? 8 : 16
    readonly property var outputs: services && services.files ? services.files.outputs : null

    implicitHeight: column.implicitHeight
    contentHeight: column.implicitHeight
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    OutputCatalogModel {
        id: catalogModel
        services: catalog.services
        documentCount: catalog.outputs ? catalog.outputs.count : 0
        documentsLoading: catalog.outputs ? catalog.outputs.loading : false
    }

    Column {
        id: column
        x: catalog.margin
        width: catalog.width - 2 * catalog.margin
        topPadding: catalog.margin
        bottomPadding: catalog.margin

        OutputCatalogSectionHeader {
            objectName: "catalogCardsHeader"
            title: "智审与检索"
            expanded: catalogModel.cardsExpanded
            onToggled: catalogModel.cardsExpanded = !catalogModel.cardsExpanded
        }
        Column {
            objectName: "catalogCardsSection"
            width: parent.width
            visible: catalogModel.cardsExpanded
            Text {
                objectName: "catalogNoCards"
                visible: catalogModel.cardCount === 0
                height: 32
                leftPadding: 8
                verticalAlignment: Text.AlignVCenter
                text: "暂无智审或检索结果"
                font.pixelSize: 13
                color: "#73000000"
            }
            Repeater {
                model: catalogModel.cards
                OutputCatalogRow {
                    objectName: "catalogCardRow"
                    required property var modelData
                    label: modelData.displayTitle
                    icon: modelData.icon
                    selected: modelData.id === catalog.selectedId
                    onTapped: catalog.cardOpened(modelData)
                }
            }
            OutputCatalogLink {
                objectName: "catalogExpandLink"
                visible: text !== ""
                text: catalogModel.expandText
                onTapped: catalogModel.showAll = true
            }
            OutputCatalogLink {
                objectName: "catalogCollapseLink"
                visible: catalogModel.collapseVisible
                text: "收起"
                onTapped: catalogModel.showAll = false
            }
        }
        Item { width: 1; height: 24 }
        OutputCatalogSectionHeader {
            objectName: "catalogDocumentsHeader"
            title: "输出文档"
            expanded: catalogModel.documentsExpanded
            onToggled: catalogModel.documentsExpanded = !catalogModel.documentsExpanded
        }
        Column {
            objectName: "catalogDocumentsSection"
            width: parent.width
            visible: catalogModel.documentsExpanded
            Text {
                objectName: "catalogNoDocuments"
                visible: !catalogModel.documentsShown
                height: 32
                leftPadding: 8
                verticalAlignment: Text.AlignVCenter
                text: "暂无输出文档"
                font.pixelSize: 13
                color: "#73000000"
            }
            Repeater {
                model: catalogModel.documentsShown ? catalog.outputs : null
                OutputCatalogRow {
                    id: documentRow
                    objectName: "catalogDocumentRow"
                    required property string path
                    required property string name
                    label: name
                    iconComponent: fileIcon
                    onTapped: catalog.fileOpened(path, name)
                    Component {
                        id: fileIcon
                        WorkspaceFileIcon { fileName: documentRow.name }
                    }
                }
            }
        }
    }
}
