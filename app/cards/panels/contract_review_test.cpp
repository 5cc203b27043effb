// The contract-review panel: the detail's forms, the difference of a revision, the files placed in the working
// folder with their existence, opening and revealing through the opener with the notices, and the panel drawn.
#include "cards/panels/contract_review.h"
#include "cards/panels/contract_review_panel.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "cards/card_services.h"
#include "cards/cron_session_workspace_dirs.h"
#include "cards/right_sidebar_state.h"
#include "cards/session_workspace_dir.h"
#include "common/fake_clipboard.h"
#include "common/fake_frame_scheduler.h"
#include "common/fake_url_opener.h"
#include "common/message_bar_service.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"
#include "testing/task_gate.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using Kind = RevisionSpan::Kind;

// The text is wrapped in an array because QJsonDocument traditionally takes only an object or
// array at the top level; this way "null" or "12" can be passed too. Text that does not parse
// gives an invalid QVariant through value(0).
QVariant contractJson(const char* text) {
  return QJsonDocument::fromJson(QByteArray("[") + text + "]").toVariant().toList().value(0);
}

// The expected spans keep the common start and the common end and mark only what lies between, the
// removed part before the inserted one. In the first case 甲方应于 and 日内付款 are shared, which leaves
// 三十 removed and 十五 inserted.
TEST(ContractDiffTest, MarksTheOneChangedStretchByCodePoints) {
  struct Case {
    QString before;
    QString after;
    QList<RevisionSpan> spans;
  };
  // Empty stretches are left out of the expected lists, except that two empty texts give one empty
  // normal span. The two emoji share their first UTF-16 unit, so a comparison by QChar would put
  // half a character into the common prefix.
  const Case cases[] = {
      {u"甲方应于三十日内付款"_s, u"甲方应于十五日内付款"_s,
       {{u"甲方应于"_s, Kind::normal}, {u"三十"_s, Kind::removed}, {u"十五"_s, Kind::inserted}, {u"日内付款"_s, Kind::normal}}},
      {u"ab"_s, u"abc"_s, {{u"ab"_s, Kind::normal}, {u"c"_s, Kind::inserted}}},
      {u"abc"_s, u"ab"_s, {{u"ab"_s, Kind::normal}, {u"c"_s, Kind::removed}}},
      // The prefix is taken first; the suffix never overlaps it.
      {u"aaa"_s, u"aa"_s, {{u"aa"_s, Kind::normal}, {u"a"_s, Kind::removed}}},
      {u"same"_s, u"same"_s, {{u"same"_s, Kind::normal}}},
      {u""_s, u""_s, {{u""_s, Kind::normal}}},
      {u""_s, u"新"_s, {{u"新"_s, Kind::inserted}}},
      {u"xyz"_s, u"abc"_s, {{u"xyz"_s, Kind::removed}, {u"abc"_s, Kind::inserted}}},
      // A character outside the basic plane is one code point: it is never split.
      {u"付款😀元"_s, u"付款😃元"_s,
       {{u"付款"_s, Kind::normal}, {u"😀"_s, Kind::removed}, {u"😃"_s, Kind::inserted}, {u"元"_s, Kind::normal}}},
  };
  for (const Case& c : cases) EXPECT_EQ(contractDiffSpans(c.before, c.after), c.spans) << c.before.toStdString() << " -> " << c.after.toStdString();
}

// The type picks which wording is shown: delete strikes the located clause, add inserts the new
// text, modify compares the two, and another type shows the new text unmarked, or the clause when
// there is no new text.
TEST(ContractReviewDetailTest, RevisionSpansByType) {
  struct Case {
    const char* type;
    QList<RevisionSpan> spans;
  };
  const Case cases[] = {
      {"delete", {{u"旧条款"_s, Kind::removed}}},
      {"add", {{u"新条款"_s, Kind::inserted}}},
      {"modify", {{u"新"_s, Kind::inserted}, {u"旧"_s, Kind::removed}}},
      {"other", {{u"新条款"_s, Kind::normal}}},
  };
  for (const Case& c : cases) {
    const ContractRevisionItem item{u"q"_s, u""_s, QString::fromLatin1(c.type), u"旧条款"_s, u"新条款"_s};
    const QList<RevisionSpan> spans = contractRevisionSpans(item);
    // 旧条款 and 新条款 share the ending 条款, so the comparison marks one character on each side and
    // leaves the rest normal.
    if (QByteArray(c.type) == "modify") {
      EXPECT_EQ(spans, (QList<RevisionSpan>{{u"旧"_s, Kind::removed}, {u"新"_s, Kind::inserted}, {u"条款"_s, Kind::normal}}));
    } else {
      EXPECT_EQ(spans, c.spans) << c.type;
    }
  }
  // Another type without a wording shows the clause.
  EXPECT_EQ(contractRevisionSpans({u"q"_s, {}, {}, u"旧条款"_s, {}}), (QList<RevisionSpan>{{u"旧条款"_s, Kind::normal}}));
  // The result is markup, so the text itself has to be escaped: the "<" in a<b must come out as
  // &lt; or it would be read as the start of a tag.
  EXPECT_EQ(revisionSpansStyledText({{u"a<b"_s, Kind::normal}, {u"c"_s, Kind::removed}, {u"d"_s, Kind::inserted}}),
            uR"(<font color="#222938">a&lt;b</font><font color="#999999"><s>c</s></font><font color="#FF0000">d</font>)"_s);
}

TEST(ContractReviewDetailTest, DetailFormsAndRiskPoints) {
  const ContractReviewDetail full = parseContractReviewDetail(contractJson(R"({
      "files": [" output/合同.docx ", "", null, "/abs/审查.docx"],
      "data": [{"question": " 付款期限过长 ", "analysis": "不利于乙方", "type": " MODIFY ",
                "locate_content": "三十日", "modify_content": "十五日"},
               {"type": "delete"},
               "not a point",
               {"locate_content": "违约金为合同总额的百分之五十", "type": "delete"}]})"));
  // Paths are trimmed, and the blank and null entries are dropped without leaving a gap.
  EXPECT_EQ(full.files, (QStringList{u"output/合同.docx"_s, u"/abs/审查.docx"_s}));
  // Two of the four entries remain. The one holding nothing but a type and the plain string are
  // dropped, while the last one stays although it has no question, because it has a clause to
  // show.
  ASSERT_EQ(full.items.size(), 2);
  // Texts are trimmed, and the type is lowercased as well, so " MODIFY " becomes modify and can be
  // matched to its label.
  EXPECT_EQ(full.items[0], (ContractRevisionItem{u"付款期限过长"_s, u"不利于乙方"_s, u"modify"_s, u"三十日"_s, u"十五日"_s}));
  EXPECT_EQ(full.items[1].question, u""_s);
  EXPECT_TRUE(full.items[1].hasRevision());

  // A bare array is read as the list of risk points, with no files.
  const ContractReviewDetail bare = parseContractReviewDetail(contractJson(R"([{"question": "q"}])"));
  EXPECT_TRUE(bare.files.isEmpty());
  EXPECT_EQ(bare.items.size(), 1);
  // Null, scalars and an object whose data is not an array give an empty detail rather than an
  // error.
  for (const char* other : {"null", R"("text")", "12", R"({"data": {"question": "q"}})"}) {
    const ContractReviewDetail none = parseContractReviewDetail(contractJson(other));
    EXPECT_TRUE(none.files.isEmpty()) << other;
    EXPECT_TRUE(none.items.isEmpty()) << other;
  }
  EXPECT_EQ(contractTypeLabel(u"modify"_s)->text, u"修改"_s);
  EXPECT_EQ(contractTypeLabel(u"delete"_s)->color, u"#98A2B3"_s);
  EXPECT_EQ(contractTypeLabel(u"add"_s)->background, u"#E7F6EF"_s);
  EXPECT_FALSE(contractTypeLabel(u"rewrite"_s).has_value());
}

// An opener whose calls wait at a gate, so that a test can take the panel away meanwhile.
class HeldUrlOpener : public FakeUrlOpener {
 public:
  QCoro::Task<bool> openPath(QString path) override {
    // Recorded before the wait, so a test can see that the call arrived while it is still held at
    // the gate.
    openedPaths << path;
    co_await gate.pass();
    // The answer is read after the gate has let the call through, so the value set at that moment
    // counts.
    co_return answer;
  }
  QCoro::Task<bool> revealPath(QString path) override {
    revealedPaths << path;
    co_await gate.pass();
    co_return answer;
  }
  testing::TaskGate gate;
};

// The order of the members matters. They are built from top to bottom: workspace calls
// environment(), which reads home, and services is given the objects above it. Destruction runs
// the other way, so services goes before what it was given.
struct ContractPanelFixture {
  QTemporaryDir home;
  testing::VirtualClock clock;
  HeldUrlOpener opener;
  MessageBarService messages{clock};
  FakeClipboard clipboard;
  FakeFrameScheduler frames;
  RightSidebarState sidebar;
  CronSessionWorkspaceDirs cron;
  SessionWorkspaceDir workspace{clock, cron, environment()};
  CardServices services{{clock, opener, messages, clipboard, frames, sidebar, workspace}};
  QStringList shown;

  ContractPanelFixture() {
    // Collects the texts as the message bar shows them, in order; a notice still waiting for its
    // turn is not in the list yet.
    QObject::connect(&messages, &MessageBarService::messageShown, [this](const QString& text) { shown << text; });
    QDir(home.path()).mkpath(u"case/output"_s);
    workspace.setSessionKey(u"s1"_s, false);
    workspace.setSessionCaseFolder(casePath());
  }
  QProcessEnvironment environment() const {
    QProcessEnvironment env;
    // HOME points into the temporary directory, so the result does not hang on the home folder of
    // whoever runs the tests.
    env.insert(u"HOME"_s, home.path());
    return env;
  }
  QString casePath() const { return home.filePath(u"case"_s); }
  void writeFile(const QString& relative) {
    QFile file(QDir(casePath()).filePath(relative));
    // The folder must exist already, as opening a file for writing does not create it; the
    // constructor makes case/output. A failed assertion here ends only this helper, not the test
    // that called it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("docx");
  }
};

TEST(ContractReviewPanelTest, FilesArePlacedInTheWorkingFolderWithTheirExistence) {
  ContractPanelFixture f;
  f.writeFile(u"output/合同.docx"_s);
  ContractReviewPanelController panel;
  panel.setServices(&f.services);
  // One path of each sort: a relative one that exists, a relative one with "." and ".." steps that
  // have to be resolved away, and an absolute one that must ignore the working folder.
  panel.setDetail(contractJson(R"({"files": ["output/合同.docx", "./output/../output/缺失.docx", "/abs/审查.docx"],
                                "data": []})"));
  const QVariantList files = panel.files();
  ASSERT_EQ(files.size(), 3);
  EXPECT_EQ(files[0].toMap().value(u"path"_s), QDir(f.casePath()).filePath(u"output/合同.docx"_s));
  EXPECT_EQ(files[0].toMap().value(u"name"_s), u"合同.docx"_s);
  EXPECT_TRUE(files[0].toMap().value(u"exists"_s).toBool());
  EXPECT_EQ(files[1].toMap().value(u"path"_s), QDir(f.casePath()).filePath(u"output/缺失.docx"_s));
  EXPECT_FALSE(files[1].toMap().value(u"exists"_s).toBool());
  EXPECT_EQ(files[2].toMap().value(u"path"_s), u"/abs/审查.docx"_s);

  // Another working folder places the relative paths anew.
  QDir(f.home.path()).mkpath(u"other"_s);
  // Nothing is called on the panel here: the workspace's folderChanged signal alone has to bring
  // about the refresh. The file was written under case only, so the same relative path no longer
  // exists under other.
  f.workspace.setSessionCaseFolder(f.home.filePath(u"other"_s));
  EXPECT_EQ(panel.files()[0].toMap().value(u"path"_s), f.home.filePath(u"other/output/合同.docx"_s));
  EXPECT_FALSE(panel.files()[0].toMap().value(u"exists"_s).toBool());
}

TEST(ContractReviewPanelTest, OpeningAndRevealingTellWhatWentWrong) {
  ContractPanelFixture f;
  f.writeFile(u"output/合同.docx"_s);
  const QString present = QDir(f.casePath()).filePath(u"output/合同.docx"_s);
  const QString missing = QDir(f.casePath()).filePath(u"output/缺失.docx"_s);
  ContractReviewPanelController panel;
  panel.setServices(&f.services);

  testing::runTask(panel.openFileTask(present));
  EXPECT_EQ(f.opener.openedPaths, QStringList{present});
  EXPECT_TRUE(f.shown.isEmpty());

  testing::runTask(panel.openFileTask(missing));
  EXPECT_EQ(f.opener.openedPaths.size(), 1);  // a missing file is not handed on
  // The first notice shows without the clock moving; later ones have to wait for it.
  EXPECT_EQ(f.shown, QStringList{u"文件不存在或已被移动"_s});

  // From here on the opener reports failure. The file exists, so the call gets as far as the
  // opener and the notice differs from the one for a missing file.
  f.opener.answer = false;
  testing::runTask(panel.openFileTask(present));
  // Unlike opening, revealing hands on even a path that does not exist, so the notice here comes
  // from the opener's answer.
  testing::runTask(panel.openFolderTask(missing));
  EXPECT_EQ(f.opener.revealedPaths, QStringList{missing});
  f.clock.advance(std::chrono::seconds(12));  // the notices take turns on the message bar
  EXPECT_EQ(f.shown, (QStringList{u"文件不存在或已被移动"_s, u"无法打开文件"_s, u"无法打开文件夹"_s}));
}

TEST(ContractReviewPanelTest, NoNoticeWhenThePanelLeftWhileTheOpenerRan) {
  ContractPanelFixture f;
  f.writeFile(u"output/合同.docx"_s);
  // With a failing opener each call would normally end in a notice, so an empty list at the end
  // shows that the panel's absence held both back.
  f.opener.answer = false;
  f.opener.gate.close();
  auto panel = std::make_unique<ContractReviewPanelController>();
  panel->setServices(&f.services);
  QCoro::Task<void> opening = panel->openFileTask(QDir(f.casePath()).filePath(u"output/合同.docx"_s));
  QCoro::Task<void> revealing = panel->openFolderTask(f.casePath());
  // Both tasks have started and stand inside the opener, so the panel is taken away in the middle
  // of the calls and not before them.
  EXPECT_EQ(f.opener.gate.waiting(), 2);
  panel.reset();
  f.opener.gate.open();
  testing::runTask(std::move(opening));
  testing::runTask(std::move(revealing));
  // Gives queued notices time to appear; without it the check could pass merely because one was
  // still waiting.
  f.clock.advance(std::chrono::seconds(12));
  EXPECT_TRUE(f.shown.isEmpty());
}

constexpr char kPanelPage[] = R"(
import QtQuick
import Dorvane
Rectangle {
    color: "white"
    ContractReviewDetailPanel {
        objectName: "panel"
        anchors.fill: parent
        services: cardServices
    }
}
)";

struct ShownContractPanel {
  std::unique_ptr<testing::RenderedScreen> screen;
  // The detail is set only after the page has loaded, as a plain variant and not as a JS value. A
  // constructor cannot use ASSERT macros, so it returns early when the page fails to load, and
  // each test checks isReady() before using the screen.
  ShownContractPanel(ContractPanelFixture& f, const char* detail, QSize size = {420, 760}) {
    screen = testing::RenderedScreen::loadQml(kPanelPage,
                                              {.size = size, .contextObjects = {{u"cardServices"_s, &f.services}}});
    if (!screen->isReady()) return;
    screen->find(u"panel"_s)->setProperty("detail", contractJson(detail));
    screen->waitForFrame();
  }
  bool visible(const QString& name) const {
    QQuickItem* item = screen->item(name);
    // An item that was never created counts as not visible, just like a hidden one.
    return item && item->isVisible();
  }
};

// One entry each for modify, delete and add, and one of a type without a label. The second has no
// question, which brings out the fallback heading.
constexpr char kReviewDetail[] = R"({
  "files": ["output/采购合同.docx", "output/尚未生成的补充协议.docx"],
  "data": [
    {"question": "付款期限约定过长", "analysis": "三十日的付款期限明显长于行业惯例，增加了乙方的资金占用成本。",
     "type": "modify", "locate_content": "甲方应于三十日内付款", "modify_content": "甲方应于十五日内付款"},
    {"type": "delete", "locate_content": "乙方放弃一切抗辩权利。"},
    {"question": "缺少保密条款", "analysis": "合同未约定保密义务。", "type": "add",
     "modify_content": "双方应对履行本合同过程中知悉的商业秘密承担保密义务。"},
    {"question": "争议解决方式不明", "type": "review", "locate_content": "争议由双方协商解决。"}
  ]})";

TEST(ContractReviewPanelRenderTest, FilesRiskCardsAndTheDifference) {
  ContractPanelFixture f;
  f.writeFile(u"output/采购合同.docx"_s);
  ShownContractPanel s(f, kReviewDetail, {420, 1100});
  ASSERT_TRUE(s.screen->isReady());
  EXPECT_EQ(s.screen->text(u"contractReviewFilesHeading"_s), u"合同文件 (2)"_s);
  EXPECT_EQ(s.screen->text(u"contractReviewHeader"_s), u"风险审查 (4)"_s);
  const QList<QObject*> missing = s.screen->findAll(u"contractReviewFileMissing"_s);
  // Each file card holds its own marker, shown or hidden by whether the file exists. Only the
  // first file was written, so only the second marker is visible.
  ASSERT_EQ(missing.size(), 2);
  EXPECT_FALSE(qobject_cast<QQuickItem*>(missing[0])->isVisible());
  EXPECT_TRUE(qobject_cast<QQuickItem*>(missing[1])->isVisible());
  const QList<QObject*> questions = s.screen->findAll(u"contractReviewQuestion"_s);
  ASSERT_EQ(questions.size(), 4);
  EXPECT_EQ(questions[1]->property("text").toString(), u"风险项"_s);
  QStringList labels;
  for (QObject* label : s.screen->findAll(u"contractReviewTypeText"_s)) labels << label->property("text").toString();
  // The type "review" has no label, so the fourth text is present but empty.
  EXPECT_EQ(labels, (QStringList{u"修改"_s, u"删除"_s, u"新增"_s, u""_s}));
  EXPECT_FALSE(s.visible(u"contractReviewEmpty"_s));
  s.screen->save(u"cards"_s, u"contract_review_panel"_s);

  // The file card's buttons reach the opener.
  s.screen->click(u"contractReviewOpenFolder"_s);
  // The click starts a detached task, so the test waits for the call to be recorded instead of
  // checking at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.opener.revealedPaths.size() == 1; }));
  EXPECT_EQ(f.opener.revealedPaths[0], QDir(f.casePath()).filePath(u"output/采购合同.docx"_s));
}

TEST(ContractReviewPanelRenderTest, NoRiskPointsShowTheEmptyViewWithoutFiles) {
  ContractPanelFixture f;
  // Neither entry is kept: the first holds only a type and the second is not an object. As a bare
  // array the detail has no files either, so the file section is hidden while the header counts 0.
  ShownContractPanel s(f, R"([{"type": "modify"}, "x"])", {420, 480});
  ASSERT_TRUE(s.screen->isReady());
  EXPECT_FALSE(s.visible(u"contractReviewFiles"_s));
  EXPECT_EQ(s.screen->text(u"contractReviewHeader"_s), u"风险审查 (0)"_s);
  EXPECT_TRUE(s.visible(u"contractReviewEmpty"_s));
  EXPECT_EQ(s.screen->text(u"resultCardDetailEmptyMessage"_s), u"暂无风险点"_s);
  s.screen->save(u"cards"_s, u"contract_review_empty"_s);
}

}  // namespace
}  // namespace dorvane
