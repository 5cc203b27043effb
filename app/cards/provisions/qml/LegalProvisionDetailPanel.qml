import QtQuick
import Dorvane

// The provisions found by a legal-provision search task, ten at a time, with the backend's filters; a tapped
// provision opens its law's full text (at the article when the article text was tapped).
Item {
    id: panel
    objectName: "legalProvisionDetailPanel"

    property CardServices services: null
    property string taskId: ""

    LegalProvisionPanelController {
        id: controller
        objectName: "provisionSearchController"
        services: panel.services
        taskId: panel.taskId
        onProvisionOpened: (factId, factName, factOrder) => CardDialogs.showLegalContent(
                               panel, panel.services, factId, factName, factOrder)
    }

    Component.onDestruction: controller.close()

    PagedTaskResultsView {
        id: results
        anchors.fill: parent
        controller: controller
        missingText: "缺少法条检索任务标识"
        failedText: "法条检索结果加载失败"
        searchingText: "法条检索中..."
        emptyText: "暂无法条数据"
        cardSpacing: 12
        cardDelegate: LegalProvisionResultCard {
            onTapped: (row, atArticle) => controller.openProvision(row, atArticle)
        }
    }
}
