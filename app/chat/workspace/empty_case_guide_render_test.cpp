// The empty-case guide on screen: both texts, the busy button, the panel's bounds and the disclaimer.
#include <QQuickItem>

#include <gtest/gtest.h>

#include "chat/core/chat_holders.h"
#include "chat/workspace/empty_case_guide.h"
#include "common/completion.h"
#include "navigation/navigation_state.h"
#include "testing/fake_event_tracker.h"
#include "testing/rendered_screen.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;

constexpr char kGuidePage[] = R"(
import QtQuick
import Dorvane
EmptyCaseGuide { guide: caseGuide }
)";

// Members are destroyed in reverse order: the screen goes first, then the guide it draws, then the
// holders the guide's ports were built from. Keep guide and screen last.
struct ShownGuide {
  CaseHolders cases;
  NavigationState navigation;
  ChatHolders chat;
  testing::FakeEventTracker tracker;
  testing::VirtualClock clock;
  Completion<std::optional<CaseDraft>> form;
  std::unique_ptr<EmptyCaseGuideController> guide;
  std::unique_ptr<RenderedScreen> screen;

  explicit ShownGuide(QSize size) {
    // The form callback captures this, so a ShownGuide must stay at its address for as long as the
    // guide can open a form.
    guide = std::make_unique<EmptyCaseGuideController>(CaseCreationPorts{
        .cases = cases,
        .navigation = navigation,
        .chat = chat,
        .tracker = tracker,
        .clock = clock,
        .showCreateDialog = [this]() -> QCoro::Task<std::optional<CaseDraft>> {
          // The coroutine awaits a copy of form, and copies share one outcome, so resolving g.form
          // in a test resumes the waiting run.
          Completion<std::optional<CaseDraft>> answer = form;
          co_return co_await answer;
        },
        .createCase = [](QString, QStringList, QString) -> QCoro::Task<CaseInfo> { co_return CaseInfo{}; }});
    // The page reads the controller by the name caseGuide, so the guide has to exist before the
    // QML is loaded and the name must match the one in kGuidePage.
    screen = RenderedScreen::loadQml(kGuidePage, {.size = size, .contextObjects = {{u"caseGuide"_s, guide.get()}}});
  }
  QRectF sceneRect(const QString& name) const {
    QQuickItem* item = screen->item(name);
    // Scene coordinates let items with different parents be compared. A missing item gives an
    // empty rectangle, so a size check fails instead of a null pointer being read.
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
  }
};

TEST(EmptyCaseGuideRenderTest, WithoutCasesItExplainsThemAndOffersTheFirst) {
  ShownGuide g({1200, 760});
  ASSERT_TRUE(g.screen->isReady());
  EXPECT_EQ(g.screen->text(u"emptyCaseGuideTitle"_s), u"案件任务"_s);
  EXPECT_EQ(g.screen->text(u"emptyCaseGuideText"_s),
            u"案件用于绑定本地工作目录，案件下的所有对话与产出会自动归档到工作目录中。"_s);
  EXPECT_EQ(g.screen->text(u"createCaseLabel"_s), u"新建第一个案件"_s);
  EXPECT_EQ(g.screen->text(u"emptyCaseGuideDisclaimer"_s), u"AI生成内容仅供参考，不构成法律意见，请咨询专业律师。"_s);
  const QRectF panel = g.sceneRect(u"emptyCaseGuidePanel"_s);
  EXPECT_EQ(panel.size(), QSizeF(850, 386)) << "the largest panel in a roomy area";
  // The middle of the 1200 wide area: a panel 850 wide runs from 175 to 1025.
  EXPECT_DOUBLE_EQ(panel.center().x(), 600);
  const QRectF disclaimer = g.sceneRect(u"emptyCaseGuideDisclaimer"_s);
  // The disclaimer ends 18 above the lower edge of the 760 high area, at 742.
  EXPECT_DOUBLE_EQ(disclaimer.bottom(), 760 - 18);
  EXPECT_EQ(g.sceneRect(u"createCaseButton"_s).height(), 40);
  g.screen->save(u"cases"_s, u"empty_case_guide_no_cases"_s);
}

TEST(EmptyCaseGuideRenderTest, WithCasesItAsksToPickOneAndShowsTheSpinnerWhileBusy) {
  ShownGuide g({1200, 760});
  ASSERT_TRUE(g.screen->isReady());
  // The guide was built and drawn over an empty list, so this checks that the texts on screen
  // follow a later change, not only the state at construction.
  g.cases.setCases({CaseInfo{.id = u"case_1"_s, .name = u"甲"_s}});
  g.screen->waitForFrame();
  EXPECT_EQ(g.screen->text(u"emptyCaseGuideText"_s), u"请从左侧案件列表中选择一个案件开始对话，或新建一个新案件。"_s);
  EXPECT_EQ(g.screen->text(u"createCaseLabel"_s), u"新建案件"_s);
  g.screen->save(u"cases"_s, u"empty_case_guide_with_cases"_s);

  g.screen->click(u"createCaseButton"_s);
  // The form has not been answered yet, so the run is suspended and the guide stays busy until the
  // resolve below.
  ASSERT_TRUE(g.guide->busy());
  g.screen->waitForFrame();
  EXPECT_FALSE(g.screen->item(u"createCaseLabel"_s)->isVisible());
  EXPECT_TRUE(g.screen->item(u"createCaseSpinner"_s)->isVisible());
  g.screen->save(u"cases"_s, u"empty_case_guide_busy"_s);
  // An empty draft stands for a form closed without input; it ends the run, and the label becomes
  // visible again.
  g.form.resolve(std::optional<CaseDraft>());
  g.screen->waitForFrame();
  EXPECT_TRUE(g.screen->item(u"createCaseLabel"_s)->isVisible());
}

// A cases file that cannot be read is not the same as no cases: the guide names the file, which is kept.
TEST(EmptyCaseGuideRenderTest, AnUnreadableCasesFileIsNamedInsteadOfTheExplanation) {
  ShownGuide g({1200, 760});
  ASSERT_TRUE(g.screen->isReady());
  // The case list is still empty here, so the notice must win over the text for no cases. The
  // expected text carries the path but not the reason passed first.
  g.cases.setLoadFailed(u"file is not a database"_s, u"/home/lawyer/.vellomir/vellomir_cases.db"_s);
  g.screen->waitForFrame();
  EXPECT_EQ(g.screen->text(u"emptyCaseGuideText"_s),
            u"案件文件无法读取，已原样保留：/home/lawyer/.vellomir/vellomir_cases.db。请修复或移走该文件后重新启动应用。"_s);
  const QRectF text = g.sceneRect(u"emptyCaseGuideText"_s);
  EXPECT_TRUE(g.sceneRect(u"emptyCaseGuidePanel"_s).contains(text)) << "the path wraps inside the panel";
  g.screen->save(u"cases"_s, u"empty_case_guide_unreadable_file"_s);
}

TEST(EmptyCaseGuideRenderTest, ASmallAreaShrinksThePanelInsideItsMargins) {
  ShownGuide g({700, 420});
  ASSERT_TRUE(g.screen->isReady());
  const QRectF panel = g.sceneRect(u"emptyCaseGuidePanel"_s);
  EXPECT_DOUBLE_EQ(panel.left(), 48);
  // 48 is left free on both sides, so the panel is 604 wide here instead of the 850 it takes in a
  // roomy area.
  EXPECT_DOUBLE_EQ(panel.width(), 700 - 96);
  EXPECT_DOUBLE_EQ(panel.top(), 40);
  // At least 24 stays free between the panel and the disclaimer; the extra 0.5 tolerates
  // fractional positions from the layout.
  EXPECT_LE(panel.bottom(), g.sceneRect(u"emptyCaseGuideDisclaimer"_s).top() - 24 + 0.5);
  g.screen->save(u"cases"_s, u"empty_case_guide_small"_s);
}

}  // namespace
}  // namespace dorvane
