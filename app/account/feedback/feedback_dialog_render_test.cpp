// The feedback dialog and "我的反馈" on screen: the dialog empty, filled (with a picture that cannot be shown),
// at its limits, submitting and after a failure; the list loading, with records, empty and failed. Each state is
// saved under screens/account/ and its texts that matter are checked.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "account/feedback/feedback_api.h"
#include "account/feedback/feedback_controller.h"
#include "account/feedback/my_feedback_controller.h"
#include "backend/request_exception.h"
#include "common/fake_file_picker.h"
#include "common/message_bar_service.h"
#include "testing/detail_standin.h"
#include "testing/fake_event_tracker.h"
#include "testing/rendered_screen.h"
#include "testing/task_gate.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::RenderedScreen;

constexpr char kFeedbackScreens[] = "account";

// The backend's feedback calls held at a gate, so that a screen can be drawn while they run.
class GatedFeedbackApi final : public FeedbackApi {
 public:
  using FeedbackApi::FeedbackApi;

  // Returns a key made of the folder and the file's name, so "/tmp/x/a.png" in "vellomir/feedback"
  // becomes "vellomir/feedback/a.png". It does not look at `failure`: a test that sets one gets
  // past the uploads and fails at the submission.
  QCoro::Task<QString> uploadFile(QString path, QString folderName) override {
    co_await gate.pass();
    co_return folderName + u'/' + path.section(u'/', -1);
  }
  // Records the content before the gate, so the call can be seen while it is held. `failure` is
  // read after the gate, so a test can still set it while the call waits. The submission is taken
  // by value because it has to outlive the suspension.
  QCoro::Task<void> submitFeedback(FeedbackSubmission submission) override {
    submitted.append(submission.content);
    co_await gate.pass();
    if (!failure.isEmpty()) throw RequestException(failure);
  }
  QCoro::Task<FeedbackPage> getMyFeedback(int pageNum) override {
    co_await gate.pass();
    if (!failure.isEmpty()) throw RequestException(failure);
    // Only page 1 has records; each later page is empty.
    FeedbackPage page = pageNum == 1 ? firstPage : FeedbackPage{};
    co_return page;
  }

  // Open until a test closes it, so calls run through by default. Closing it has to happen before
  // the action whose call is to be held.
  testing::TaskGate gate;
  QString failure;
  QStringList submitted;
  FeedbackPage firstPage;
};

// `feedbackDialog` and `messages` are not defined in the page. They are context objects which
// show() passes under exactly these names.
constexpr char kFeedbackDialogPage[] = R"(
import QtQuick
import Dorvane
Rectangle {
    color: "#F2F3F5"
    FeedbackDialog { feedback: feedbackDialog }
    MessageBar { service: messages; z: 10 }
}
)";

// `feedbackList` is the context object that showList() supplies.
constexpr char kMyFeedbackPage[] = R"(
import QtQuick
import Dorvane
Rectangle {
    color: "#F2F3F5"
    MyFeedbackDialog { list: feedbackList }
}
)";

// Puts a real controller behind the real QML dialog and replaces only what lies beyond: the
// backend calls, the file picker and the tracker. Tests act through clicks and field properties or
// through `dialog`, and read the result from the items on screen.
class FeedbackDialogRenderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(files.isValid()); }

  QString picture(const QString& name, QColor colour) {
    QImage image(160, 100, QImage::Format_RGB32);
    image.fill(colour);
    // The painter is a temporary and ends with this statement, so the painting is finished before
    // the image is saved.
    QPainter(&image).fillRect(0, 0, 60, 100, QColor(255, 255, 255, 120));
    const QString path = files.filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
  }
  // `brokenPictures`: the screen shows a picture that cannot be loaded (Qt warns about it).
  std::unique_ptr<RenderedScreen> show(FeedbackRequest request = {}, bool brokenPictures = false) {
    // The controller belongs to the fixture while the screen goes to the test, whose local
    // variable dies first. The QML therefore never outlives the object it is bound to. A second
    // call to show() would replace the controller under an earlier screen.
    dialog = std::make_unique<FeedbackController>(
        FeedbackController::Services{.api = &api,
                                     .files = &picker,
                                     .tracker = &tracker,
                                     .clock = &standin.clock(),
                                     .showMessage = [this](const QString& text) { messages.show(text); },
                                     .appVersion = [] { return QStringLiteral("1.2.3"); },
                                     .clientLogFile = [] { return noLog(); }},
        std::move(request));
    auto screen = RenderedScreen::loadQml(
        kFeedbackDialogPage, {.size = {900, 760},
                              .contextObjects = {{"feedbackDialog", dialog.get()}, {"messages", &messages}},
                              .allowQmlWarnings = brokenPictures});
    // A page that failed to load is returned as it is, and the caller's ASSERT on isReady()
    // reports it. Looking up items in it would make no sense.
    if (!screen->isReady()) return screen;
    // The dialog starts closed and open() is a QML method, so it is called by name. The frame that
    // follows gives the items their layout before a test reads or clicks them.
    QMetaObject::invokeMethod(screen->find(QStringLiteral("feedbackDialog")), "open");
    screen->waitForFrame();
    return screen;
  }
  // No client log, so a submission with the log option on uploads none.
  static QCoro::Task<std::optional<QString>> noLog() { co_return std::nullopt; }
  // False both for an item that is hidden, by itself or through a parent, and for one that does
  // not exist.
  bool visible(RenderedScreen& screen, const QString& name) {
    QQuickItem* item = screen.item(name);
    return item && item->isVisible();
  }

  QTemporaryDir files;
  // Declared ahead of `api` and `messages`, which are built from its request object and its clock.
  testing::DetailStandin standin;
  GatedFeedbackApi api{standin.request()};
  FakeFilePicker picker;
  testing::FakeEventTracker tracker;
  MessageBarService messages{standin.clock()};
  // Declared last and so destroyed first, while the services it points to are still alive.
  std::unique_ptr<FeedbackController> dialog;
};

TEST_F(FeedbackDialogRenderTest, EmptyForm) {
  auto screen = show();
  ASSERT_TRUE(screen->isReady());
  EXPECT_EQ(screen->text("feedbackContentField"), QString());
  EXPECT_EQ(screen->property("feedbackContentField", "placeholderText").toString(),
            QStringLiteral("请描述您遇到的问题或建议…"));
  EXPECT_EQ(screen->text("feedbackContentCounter"), QStringLiteral("0/500"));
  EXPECT_EQ(screen->text("feedbackContactCounter"), QStringLiteral("0/100"));
  EXPECT_TRUE(visible(*screen, "feedbackAddImage"));
  // The log option is on from the start, and a user who does not want to send logs has to switch
  // it off.
  EXPECT_TRUE(screen->property("feedbackLogCheckbox", "checked").toBool());
  EXPECT_EQ(screen->text("feedbackSubmitText"), QStringLiteral("提交反馈"));
  screen->save(kFeedbackScreens, "feedback_dialog_empty");

  // A click on the option's texts toggles it like the box does (the form scrolled to its end first).
  QObject* form = screen->find("feedbackForm");
  // The form scrolls, and the option may lie below the visible part where a click would miss it.
  // The content's height less the visible height is the lowest position: 900 and 600 would give
  // 300.
  form->setProperty("contentY", form->property("contentHeight").toReal() - form->property("height").toReal());
  screen->waitForFrame();
  screen->click("feedbackLogToggle");
  screen->waitForFrame();
  screen->save(kFeedbackScreens, "feedback_dialog_log_option_off");
  // Read from the controller and not from the checkbox, which shows that the click on the text got
  // through to it.
  EXPECT_FALSE(dialog->uploadLogs());
  screen->click("feedbackSubmit");
  // No waiting is needed after the click, as empty content is refused before anything asynchronous
  // starts.
  EXPECT_EQ(messages.text(), QStringLiteral("请填写反馈内容"));
}

TEST_F(FeedbackDialogRenderTest, FilledWithPicturesAndABrokenOne) {
  // The second argument allows QML warnings, because the missing file makes Qt print one that
  // would otherwise count against the test.
  auto screen = show({.prefillContent = QStringLiteral("  生成的合同审查意见遗漏了违约金条款，请核实第五百八十五条的适用。  ")},
                     true);
  ASSERT_TRUE(screen->isReady());
  dialog->setContact(QStringLiteral("lawyer@example.com"));
  dialog->addImages({picture(QStringLiteral("a.png"), QColor(63, 89, 255)), picture(QStringLiteral("b.png"), QColor(0, 170, 110)),
                     files.filePath(QStringLiteral("missing.png"))});
  // Pictures may load at their own pace, so the test waits until the third one, whose file does
  // not exist, shows its broken mark. Each image has such an item, visible or not, hence the size
  // of 3.
  ASSERT_TRUE(testing::waitUntil([&] {
    const QList<QObject*> broken = screen->findAll("feedbackBrokenImage");
    return broken.size() == 3 && broken[2]->property("visible").toBool();
  }));
  screen->waitForFrame();
  EXPECT_EQ(screen->text("feedbackContentField"),
            QStringLiteral("生成的合同审查意见遗漏了违约金条款，请核实第五百八十五条的适用。"));
  EXPECT_EQ(screen->text("feedbackContactField"), QStringLiteral("lawyer@example.com"));
  EXPECT_EQ(screen->findAll("feedbackImage").size(), 3);
  EXPECT_FALSE(screen->findAll("feedbackBrokenImage")[0]->property("visible").toBool());
  // Three images are one short of the limit, so the tile for adding another stays. A picture that
  // cannot be shown takes up a place like the others.
  EXPECT_TRUE(visible(*screen, "feedbackAddImage"));
  screen->save(kFeedbackScreens, "feedback_dialog_filled");

  screen->click("feedbackRemoveImage");
  EXPECT_EQ(dialog->images().size(), 2);
}

TEST_F(FeedbackDialogRenderTest, AtTheLimits) {
  auto screen = show();
  ASSERT_TRUE(screen->isReady());
  QString content;  // 600 characters, some of them a letter with a combining accent (two code points)
  // Each round adds eight characters, an accented e and a comma, which is 10 characters in 11
  // UTF-16 units. Sixty rounds give 600 characters, and the limit keeps the first 500, or 50
  // rounds. Counting units would cut earlier.
  for (int i = 0; i < 60; ++i) content += QStringLiteral("合同条款审查意见e\u0301，");
  // The text is set on the field, not on the controller, so the whole way is tested: the QML hands
  // it over and has to take the shortened text back.
  screen->find("feedbackContentField")->setProperty("text", content);
  screen->find("feedbackContactField")->setProperty("text", QString(120, u'9'));
  QStringList four;
  for (int i = 0; i < 4; ++i) four << picture(QStringLiteral("p%1.png").arg(i), QColor::fromHsv(i * 80, 160, 220));
  dialog->addImages(four);
  // Status 1 is Image.Ready. Without this wait the saved screen could show tiles that are still
  // loading.
  ASSERT_TRUE(testing::waitUntil([&] {
    const QList<QObject*> pictures = screen->findAll("feedbackThumbnail");
    return pictures.size() == 4 &&
           std::all_of(pictures.begin(), pictures.end(), [](QObject* p) { return p->property("status").toInt() == 1; });
  }));
  screen->waitForFrame();
  EXPECT_EQ(screen->text("feedbackContentCounter"), QStringLiteral("500/500"));
  EXPECT_EQ(screen->text("feedbackContactCounter"), QStringLiteral("100/100"));
  EXPECT_EQ(screen->text("feedbackContactField"), QString(100, u'9')) << "the field shows the cut text";
  EXPECT_FALSE(visible(*screen, "feedbackAddImage")) << "no add tile with four images";
  screen->save(kFeedbackScreens, "feedback_dialog_counting");
}

TEST_F(FeedbackDialogRenderTest, SubmittingThenFailed) {
  auto screen = show({.prefillContent = QStringLiteral("导出的文书格式错乱")});
  ASSERT_TRUE(screen->isReady());
  dialog->addImages({picture(QStringLiteral("a.png"), QColor(255, 125, 0))});
  // Has to be closed before the click, or the submission could be over before a frame is drawn.
  // The image's upload is the first call to stop at the gate.
  api.gate.close();
  // Upload calls ignore this, so once the gate opens the image goes through and the submission
  // itself throws.
  api.failure = QStringLiteral("服务器开小差了");
  screen->click("feedbackSubmit");
  // The flag has to be set within the click, without a turn of the event loop, so that a second
  // click finds the dialog busy.
  ASSERT_TRUE(dialog->submitting());
  screen->waitForFrame();
  EXPECT_TRUE(visible(*screen, "feedbackSubmitSpinner"));
  EXPECT_FALSE(visible(*screen, "feedbackSubmitText"));
  EXPECT_FALSE(screen->property("feedbackContentField", "enabled").toBool());
  screen->click("feedbackHistoryButton");
  EXPECT_TRUE(screen->findAll("myFeedbackDialog").isEmpty()) << "the list stays shut while submitting";
  screen->save(kFeedbackScreens, "feedback_dialog_submitting");

  // Lets the held upload go on and the submission after it pass straight through to its failure.
  api.gate.open();
  ASSERT_TRUE(testing::waitUntil([&] { return !dialog->submitting(); }));
  screen->waitForFrame();
  EXPECT_EQ(messages.text(), QStringLiteral("提交失败：服务器开小差了"));
  EXPECT_TRUE(dialog->isOpen());
  EXPECT_TRUE(visible(*screen, "feedbackSubmitText"));
  EXPECT_EQ(screen->text("feedbackContentField"), QStringLiteral("导出的文书格式错乱"));
  screen->save(kFeedbackScreens, "feedback_dialog_error");
}

TEST_F(FeedbackDialogRenderTest, TheHeaderOpensMyFeedbackAboveTheDialog) {
  // The page is a list of records and the total the backend reports. The fields of a record are
  // content, contact, image keys and time; contact and images are left empty here.
  api.firstPage = {{FeedbackItem{QStringLiteral("列表里的一条反馈"), {}, {}, QStringLiteral("2026-01-05T09:00:00")}}, 1};
  auto screen = show();
  ASSERT_TRUE(screen->isReady());
  screen->click("feedbackHistoryButton");
  // The records come from an asynchronous call after the list opens, so they are waited for before
  // their text is read.
  ASSERT_TRUE(testing::waitUntil([&] { return !screen->findAll("myFeedbackRecord").isEmpty(); }));
  screen->waitForFrame();
  EXPECT_EQ(screen->text("myFeedbackContent"), QStringLiteral("列表里的一条反馈"));
  screen->click("myFeedbackCloseButton");
  // The list may take a moment to close, so the test waits for its records to disappear before it
  // checks that the dialog underneath is still open.
  ASSERT_TRUE(testing::waitUntil([&] { return screen->findAll("myFeedbackRecord").isEmpty(); }));
  EXPECT_TRUE(dialog->isOpen()) << "only the list closed";
}

// Reuses the gated backend and the helpers of the dialog's fixture, but shows the list alone on
// its own page.
class MyFeedbackDialogRenderTest : public FeedbackDialogRenderTest {
 protected:
  std::unique_ptr<RenderedScreen> showList() {
    list = std::make_unique<MyFeedbackController>(MyFeedbackController::Services{.api = &api, .tracker = &tracker});
    auto screen = RenderedScreen::loadQml(kMyFeedbackPage, {.size = {800, 640}, .contextObjects = {{"feedbackList", list.get()}}});
    if (!screen->isReady()) return screen;
    QMetaObject::invokeMethod(screen->find(QStringLiteral("myFeedbackDialog")), "open");
    // start() loads the first page. With the gate closed it stays in the loading state, which the
    // frame below then draws; with the gate open it runs to its end.
    list->start();
    screen->waitForFrame();
    return screen;
  }
  // Being a member of the derived class, it is destroyed before the base's `api` and `tracker`
  // that it points to.
  std::unique_ptr<MyFeedbackController> list;
};

TEST_F(MyFeedbackDialogRenderTest, LoadingThenRecords) {
  QList<FeedbackItem> items;
  items.append(FeedbackItem{QStringLiteral("合同审查结果里引用的法条版本过旧，希望能更新到最新的民法典条文。"), QStringLiteral("13800138000"),
                {QStringLiteral("k1"), QStringLiteral("k2")}, QStringLiteral("2026-01-05T01:02:03Z")});
  // No contact, no images and a time that is not a date. Such a time is shown as it is, while the
  // empty time of the third record becomes "-".
  items.append(FeedbackItem{QStringLiteral("界面很好用"), {}, {}, QStringLiteral("昨天")});
  items.append(FeedbackItem{QStringLiteral("上传大文件时偶尔失败，提示网络错误，但网络是正常的。重试两三次后可以成功。"),
                QStringLiteral("微信 lawyer_zhang_2026，工作日九点到十八点方便联系，其他时间请留言"), {QStringLiteral("k3")}, {}});
  // A total of 25 with only three records loaded means there is more to fetch, so the footer
  // invites the user to pull for more.
  api.firstPage = {items, 25};
  // showList() already starts the loading, so the gate has to be closed before it is called.
  api.gate.close();
  auto screen = showList();
  ASSERT_TRUE(screen->isReady());
  EXPECT_TRUE(visible(*screen, "myFeedbackLoading"));
  screen->save(kFeedbackScreens, "my_feedback_loading");

  api.gate.open();
  ASSERT_TRUE(testing::waitUntil([&] { return screen->findAll("myFeedbackRecord").size() == 3; }));
  screen->waitForFrame();
  const QList<QObject*> images = screen->findAll("myFeedbackImages");
  // The number in the text is the count of the record's image keys; the first record has two.
  EXPECT_EQ(images[0]->property("text").toString(), QStringLiteral("含 2 张图片"));
  const QList<QObject*> times = screen->findAll("myFeedbackTime");
  EXPECT_EQ(times[1]->property("text").toString(), QStringLiteral("昨天"));
  EXPECT_EQ(times[2]->property("text").toString(), QStringLiteral("-"));
  EXPECT_EQ(screen->text("myFeedbackFooter"), QStringLiteral("上拉加载更多"));
  screen->save(kFeedbackScreens, "my_feedback_records");
}

TEST_F(MyFeedbackDialogRenderTest, EmptyAndFailed) {
  auto screen = showList();
  ASSERT_TRUE(screen->isReady());
  // `firstPage` was not filled, so the load succeeds with no records, which is the empty state and
  // not an error.
  ASSERT_TRUE(testing::waitUntil([&] { return !list->loading(); }));
  screen->waitForFrame();
  EXPECT_TRUE(visible(*screen, "myFeedbackEmpty"));
  screen->save(kFeedbackScreens, "my_feedback_empty");

  // Set only after the first load has ended, so that one stays empty and the retry is the one that
  // fails.
  api.failure = QStringLiteral("网络连接超时");
  list->retry();
  ASSERT_TRUE(testing::waitUntil([&] { return list->failed(); }));
  screen->waitForFrame();
  EXPECT_TRUE(visible(*screen, "myFeedbackError"));
  EXPECT_EQ(screen->text("myFeedbackErrorText"), QStringLiteral("加载失败：网络连接超时"));
  screen->save(kFeedbackScreens, "my_feedback_error");
  // Cleared before the click, since the load that it starts would otherwise fail again.
  api.failure.clear();
  screen->click("myFeedbackRetry");
  // Both conditions are needed: a list that is not loading may still be in its failed state, and
  // one that is no longer failed may still be loading.
  ASSERT_TRUE(testing::waitUntil([&] { return !list->loading() && !list->failed(); }));
}

}  // namespace
}  // namespace dorvane
