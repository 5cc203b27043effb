import QtQuick
import Dorvane

// The cases found by a case-search task, ten at a time, with the backend's filters; a tapped case opens its
// detail dialog.
Item {
    id: panel
    objectName: "caseSearchDetailPanel"

    property CardServices services: null
    property string fetchId: ""

    CaseSearchPanelController {
        id: controller
        objectName: "caseSearchController"
        services: panel.services
        fetchId: panel.fetchId
        onCaseOpened: (caseId, caseName) => CardDialogs.showCaseDetail(panel, panel.services, caseId, caseName)
    }

    Component.onDestruction: controller.close()

    PagedTaskResultsView {
        id: results
        anchors.fill: parent
        controller: controller
        missingText: "缺少类案检索任务标识"
        failedText: "类案检索结果加载失败"
        searchingText: "类案检索中..."
        emptyText: "暂无案例数据"
        cardSpacing: 10
        cardDelegate: CaseSearchResultCard {
            services: panel.services
            onTapped: (row) => controller.openCase(row)
        }
    }
}
