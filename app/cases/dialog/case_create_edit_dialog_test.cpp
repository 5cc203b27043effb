// The case form's rules without a screen: the name and tags limits, the tags parser, when it can submit, what it
// completes with, and the folder panel answering, cancelling, failing and answering after the form closed.
#include "cases/dialog/case_create_edit_dialog.h"

#include <functional>
#include <stdexcept>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "cases/case_holders.h"
#include "cases/dialog/case_dialogs.h"
#include "common/completion.h"
#include "common/file_picker.h"
#include "testing/fake_event_tracker.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

// A folder panel that stays open until the test answers, cancels or fails it.
class GatedFolderPanel final : public FilePicker {
 public:
  QCoro::Task<QStringList> openFiles(OpenFilesRequest) override { co_return QStringList(); }
  QCoro::Task<QString> saveFile(SaveFileRequest) override { co_return QString(); }
  // Each call puts a fresh completion into answer, so a panel opened later is not settled by the
  // answer to an earlier one. The local copy keeps this call tied to its own completion after
  // answer has been replaced. The count in opened shows whether a second request reached the panel
  // at all.
  QCoro::Task<QString> chooseFolder(QString, QString) override {
    ++opened;
    answer = Completion<QString>();
    Completion<QString> waiting = answer;
    co_return co_await waiting;
  }
  Completion<QString> answer;
  int opened = 0;
};

// The form keeps references to panel and tracker, and its message callback captures this struct.
// The form is declared last so that it is destroyed first, while all three are still alive; a Form
// must also stay where it was built, which is why tests that need to destroy it early hold it by
// pointer.
struct Form {
  GatedFolderPanel panel;
  testing::FakeEventTracker tracker;
  QStringList messages;
  std::unique_ptr<CaseCreateEditDialog> form;

  explicit Form(std::optional<CaseDraft> initial = std::nullopt) {
    form = std::make_unique<CaseCreateEditDialog>(
        CaseCreateEditDialog::Services{.files = panel,
                                       .tracker = tracker,
                                       .showMessage = [this](const QString& text) { messages << text; }},
        std::move(initial));
  }
  // pickWorkspace runs up to its co_await before returning, so answer already belongs to the new
  // panel when it is resolved. Resolving resumes the task at once, and the folder is set when this
  // returns. On a closed form no panel opens, and this would resolve an older completion.
  void choose(const QString& folder) {
    form->pickWorkspace();
    panel.answer.resolve(folder);
  }
};

// The first text splits into four pieces, the last a lone space after the final comma, which is
// dropped to leave three tags. Repeats and order survive, and a semicolon or an enumeration comma
// does not split.
TEST(CaseCreateEditDialogTest, ParsesTagsAtBothCommas) {
  struct Case {
    QString text;
    QStringList tags;
  };
  const Case cases[] = {
      {u"合同纠纷，采购,2026, "_s, {u"合同纠纷"_s, u"采购"_s, u"2026"_s}},
      {u",，, ，"_s, {}},
      {u""_s, {}},
      {u"   "_s, {}},
      {u" 单个标签 "_s, {u"单个标签"_s}},
      {u"采购,采购"_s, {u"采购"_s, u"采购"_s}},
      {u"b , a"_s, {u"b"_s, u"a"_s}},
      {u"a;b、c"_s, {u"a;b、c"_s}},
  };
  for (const Case& c : cases) EXPECT_EQ(CaseCreateEditDialog::parseTags(c.text), c.tags) << c.text.toStdString();
}

// The limit counts UTF-16 units, and the emoji takes two. After 19 digits it would fill units 20
// and 21, so keeping 20 would leave half a pair and the cut falls back to 19. After 18 digits it
// ends exactly at 20 and is kept, and only the x is lost.
TEST(CaseCreateEditDialogTest, CutsTheNameAtTwentyUnitsWithoutSplittingAPair) {
  const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
  struct Case {
    QString typed;
    QString kept;
  };
  const Case cases[] = {
      {u"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"_s, u"一二三四五六七八九十一二三四五六七八九十"_s},
      {u"12345678901234567890"_s, u"12345678901234567890"_s},
      {u"1234567890123456789"_s + face, u"1234567890123456789"_s},
      {u"123456789012345678"_s + face + u"x"_s, u"123456789012345678"_s + face},
  };
  for (const Case& c : cases) {
    Form f;
    QSignalSpy names(f.form.get(), &CaseCreateEditDialog::nameChanged);
    f.form->setName(c.typed);
    EXPECT_EQ(f.form->name(), c.kept) << c.typed.toStdString();
    // One signal even for a cut text: the new name and the request to read it back are the same
    // emission.
    EXPECT_EQ(names.count(), 1);
  }
}

// The second text is 21 units and cuts to the 20 already held, so setName takes its early return.
// Without the signal from there the field would go on showing the extra character, although the
// form does not hold it.
TEST(CaseCreateEditDialogTest, ALongerPasteOverTheSameCutNameStillTellsTheFieldToReadItBack) {
  Form f;
  f.form->setName(u"一二三四五六七八九十一二三四五六七八九十"_s);
  QSignalSpy names(f.form.get(), &CaseCreateEditDialog::nameChanged);
  f.form->setName(u"一二三四五六七八九十一二三四五六七八九十多"_s);
  EXPECT_EQ(names.count(), 1);
  EXPECT_EQ(f.form->name().size(), 20);
}

TEST(CaseCreateEditDialogTest, CutsTheTagsAtTwoHundredUnits) {
  Form f;
  f.form->setTagsText(QString(250, u'a'));
  EXPECT_EQ(f.form->tagsText().size(), 200);
}

TEST(CaseCreateEditDialogTest, SubmitNeedsANameAndAFolderThatAreNotBlank) {
  struct Case {
    const char* what;
    QString name;
    QString folder;
    bool canSubmit;
  };
  const Case cases[] = {
      {"nothing", u""_s, u""_s, false},
      {"spaces for a name", u"   "_s, u"/w/a"_s, false},
      {"no folder", u"甲案"_s, u""_s, false},
      {"both", u"甲"_s, u"/w/a"_s, true},
  };
  for (const Case& c : cases) {
    Form f;
    f.form->setName(c.name);
    // The folder has no setter and can only come from the panel; an empty answer would mean a
    // cancelled panel, so that case opens none.
    if (!c.folder.isEmpty()) f.choose(c.folder);
    EXPECT_EQ(f.form->canSubmit(), c.canSubmit) << c.what;
    f.form->submit();
    // submit closes the form exactly when canSubmit held; a refused submit leaves it open for the
    // user to go on.
    EXPECT_EQ(f.form->isOpen(), !c.canSubmit) << c.what;
  }
}

// The second submit and the dismiss both stop at the open_ check, so the first draft stands and
// closed is emitted once.
TEST(CaseCreateEditDialogTest, SubmitsTheTrimmedDraftOnceAndThenCannotSubmitAgain) {
  Form f;
  testing::RunningTask<std::optional<CaseDraft>> answer(f.form->result());
  f.form->setName(u"  甲公司 vs 乙公司  "_s);
  f.choose(u"  /home/u/案件/甲  "_s);
  f.form->setTagsText(u"合同纠纷，采购,2026, "_s);
  QSignalSpy closed(f.form.get(), &CaseCreateEditDialog::closed);
  f.form->submit();
  f.form->submit();
  f.form->dismiss();
  ASSERT_TRUE(answer.finished());
  const auto& draft = answer.outcome().result;
  // Two optionals are nested here: the outer one is empty if the task ended without a value, the
  // inner one is empty if the form was dismissed. Both are checked before the draft is read.
  ASSERT_TRUE(draft && draft->has_value());
  EXPECT_EQ(**draft, (CaseDraft{.name = u"甲公司 vs 乙公司"_s,
                                .folder = u"/home/u/案件/甲"_s,
                                .tags = {u"合同纠纷"_s, u"采购"_s, u"2026"_s}}));
  EXPECT_EQ(closed.count(), 1);
  EXPECT_TRUE(f.form->submitting());
  EXPECT_FALSE(f.form->canSubmit());
}

TEST(CaseCreateEditDialogTest, DismissingCompletesWithNothing) {
  Form f;
  f.form->setName(u"甲"_s);
  // With a name and a folder the form could be submitted, so the empty answer below comes from
  // dismissing and not from a blank form.
  f.choose(u"/w/a"_s);
  testing::RunningTask<std::optional<CaseDraft>> answer(f.form->result());
  f.form->dismiss();
  ASSERT_TRUE(answer.finished());
  EXPECT_FALSE(answer.outcome().result->has_value());
}

TEST(CaseCreateEditDialogTest, AFormThatGoesUnansweredCompletesWithNothing) {
  auto f = std::make_unique<Form>();
  testing::RunningTask<std::optional<CaseDraft>> answer(f->form->result());
  // Destroys the form while the task waiting on it lives on. The destructor settles the
  // completion, and the task finishes from its own copy.
  f.reset();
  ASSERT_TRUE(answer.finished());
  EXPECT_FALSE(answer.outcome().result->has_value());
}

TEST(CaseCreateEditDialogTest, EditModeStartsWithTheCaseAndCanSaveAtOnce) {
  Form f(CaseDraft{.name = u"劳动仲裁"_s, .folder = u"/w/劳动"_s, .tags = {u"劳动"_s, u"仲裁"_s}});
  EXPECT_TRUE(f.form->editMode());
  EXPECT_EQ(f.form->title(), u"编辑案件"_s);
  EXPECT_EQ(f.form->submitLabel(), u"保存"_s);
  EXPECT_EQ(f.form->name(), u"劳动仲裁"_s);
  EXPECT_EQ(f.form->tagsText(), u"劳动, 仲裁"_s);
  EXPECT_EQ(f.form->folder(), u"/w/劳动"_s);
  EXPECT_TRUE(f.form->canSubmit());

  Form created;
  EXPECT_EQ(created.form->title(), u"新建案件"_s);
  EXPECT_EQ(created.form->submitLabel(), u"创建"_s);
  EXPECT_FALSE(created.form->hasFolder());
}

// The limits apply to typing: a case stored with a longer name or tags (an older version, the database edited by
// hand) is saved unchanged when the user changes nothing, and a field the user edits follows the limit.
TEST(CaseCreateEditDialogTest, StoredValuesOverTheLimitsStayWholeUntilTheirFieldIsEdited) {
  const QString longName = u"甲公司诉乙公司买卖合同纠纷及其附带的违约金与损害赔偿案"_s;
  // Joined, these tags make 278 units (150 + 120 + 4 and two separators of 2), over the limit of
  // 200. The last one holds a comma, so parsing the joined text again would break it in two; the
  // unedited cases would show either mistake.
  const QStringList longTags{QString(150, u'合'), QString(120, u'同'), u"含,逗号"_s};
  struct Case {
    const char* what;
    std::optional<QString> typedName;
    std::optional<QString> typedTags;
    QString name;
    QStringList tags;
  };
  // The edited name is the stored one plus two characters. Its first 20 units match the stored
  // name's, but they differ from the whole 27 units held, so it counts as an edit and the cut text
  // is saved.
  const Case cases[] = {
      {"nothing edited", std::nullopt, std::nullopt, longName, longTags},
      {"the name edited", longName + u"二审"_s, std::nullopt, longName.left(20), longTags},
      {"the tags edited", std::nullopt, u"劳动，仲裁"_s, longName, {u"劳动"_s, u"仲裁"_s}},
  };
  ASSERT_GT(longName.size(), CaseCreateEditDialog::kNameMaxUnits);
  for (const Case& c : cases) {
    Form f(CaseDraft{.name = longName, .folder = u"/w/a"_s, .tags = longTags});
    EXPECT_EQ(f.form->name(), longName) << c.what;
    EXPECT_EQ(f.form->tagsText(), CaseCreateEditDialog::joinTags(longTags)) << c.what;
    if (c.typedName) f.form->setName(*c.typedName);
    if (c.typedTags) f.form->setTagsText(*c.typedTags);
    testing::RunningTask<std::optional<CaseDraft>> answer(f.form->result());
    f.form->submit();
    ASSERT_TRUE(answer.finished()) << c.what;
    const std::optional<CaseDraft>& draft = *answer.outcome().result;
    ASSERT_TRUE(draft.has_value()) << c.what;
    EXPECT_EQ(draft->name, c.name) << c.what;
    EXPECT_EQ(draft->tags, c.tags) << c.what;
  }
}

// Saving an edited case stores what was stored in each field the user left alone, surrounding spaces included; a
// field the user edits is trimmed.
TEST(CaseCreateEditDialogTest, AnUneditedFieldIsSavedAsStoredAndAnEditedOneTrimmed) {
  // Each field has spaces that trimming would remove, and the last tag would lose its own if the
  // joined text were parsed again. A stored value that took the path of an edited one would
  // therefore fail the comparison.
  const CaseDraft stored{.name = u"  前后空格案件  "_s, .folder = u" /w/案件 "_s, .tags = {u"3"_s, u"true"_s, u" x"_s}};
  struct Case {
    const char* what;
    std::function<void(Form&)> edit;
    CaseDraft saved;
  };
  const Case cases[] = {
      {"nothing edited", [](Form&) {}, stored},
      {"the fields read back unchanged", [&](Form& f) {
         // Both setters get exactly the text the form holds, as when a view writes its fields
         // back, and return before dropping the stored values.
         f.form->setName(stored.name);
         f.form->setTagsText(CaseCreateEditDialog::joinTags(stored.tags));
       }, stored},
      {"the name edited", [](Form& f) { f.form->setName(u" 新案件 "_s); },
       CaseDraft{.name = u"新案件"_s, .folder = stored.folder, .tags = stored.tags}},
      {"another folder chosen", [](Form& f) { f.choose(u"/w/其他 "_s); },
       CaseDraft{.name = stored.name, .folder = u"/w/其他"_s, .tags = stored.tags}},
      {"the tags edited", [](Form& f) { f.form->setTagsText(u"3, true ,x "_s); },
       CaseDraft{.name = stored.name, .folder = stored.folder, .tags = {u"3"_s, u"true"_s, u"x"_s}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Form f(stored);
    c.edit(f);
    testing::RunningTask<std::optional<CaseDraft>> answer(f.form->result());
    f.form->submit();
    ASSERT_TRUE(answer.finished());
    EXPECT_EQ(*answer.outcome().result, std::optional<CaseDraft>(c.saved));
  }
}

TEST(CaseCreateEditDialogTest, OnePanelAtATimeAndACancelledPanelKeepsTheFolder) {
  Form f;
  f.choose(u"/w/first"_s);
  f.form->pickWorkspace();
  EXPECT_TRUE(f.form->picking());
  f.form->pickWorkspace();
  // One opening comes from choose and one from the first pickWorkspace; the call made while that
  // panel was still open adds none.
  EXPECT_EQ(f.panel.opened, 2);
  // An empty path stands for a cancelled panel. It ends the picking without touching the folder
  // and is not tracked as an error.
  f.panel.answer.resolve(QString());
  EXPECT_FALSE(f.form->picking());
  EXPECT_EQ(f.form->folder(), u"/w/first"_s);
  EXPECT_TRUE(f.tracker.exceptions.empty());
}

TEST(CaseCreateEditDialogTest, AFailingPanelIsTrackedAndShownAndTheFormStaysUsable) {
  Form f;
  f.form->pickWorkspace();
  f.panel.answer.fail(std::make_exception_ptr(std::runtime_error("portal unavailable")));
  ASSERT_EQ(f.tracker.exceptions.size(), 1u);
  const auto& reported = f.tracker.exceptions[0];
  EXPECT_EQ(reported.level, u"错误"_s);
  EXPECT_EQ(reported.message, u"portal unavailable"_s);
  EXPECT_EQ(reported.type, u"工作目录选择失败"_s);
  EXPECT_EQ(reported.pageName, u"vellomir_case_task"_s);
  EXPECT_TRUE(reported.hasCause);
  EXPECT_EQ(f.messages, QStringList{u"选择工作目录失败: portal unavailable"_s});
  EXPECT_FALSE(f.form->picking());
  // A second panel opens only because the failure path cleared picking_ as well; otherwise
  // pickWorkspace would return at once.
  f.choose(u"/w/b"_s);
  EXPECT_EQ(f.form->folder(), u"/w/b"_s);
}

// The form object still exists here but is closed, so a late folder is dropped. A late failure is
// still tracked, since that does not depend on the form, but no message is shown for it.
TEST(CaseCreateEditDialogTest, APanelAnsweringAfterTheFormClosedChangesNothingAndShowsNothing) {
  for (const bool fails : {false, true}) {
    Form f;
    f.form->pickWorkspace();
    f.form->dismiss();
    if (fails) {
      f.panel.answer.fail(std::make_exception_ptr(std::runtime_error("gone")));
    } else {
      f.panel.answer.resolve(u"/w/late"_s);
    }
    EXPECT_TRUE(f.form->folder().isEmpty());
    EXPECT_TRUE(f.messages.isEmpty());
    EXPECT_EQ(f.tracker.exceptions.size(), fails ? 1u : 0u);
  }
}

TEST(CaseDialogsTest, ShowAsksTheHostAndCompletesWithTheFormsAnswer) {
  GatedFolderPanel panel;
  testing::FakeEventTracker tracker;
  CaseHolders cases;
  CaseDialogs dialogs({.files = panel, .tracker = tracker, .showMessage = nullptr}, cases);
  // Becomes null by itself when the form is destroyed, which is how the last check sees the
  // release.
  QPointer<CaseCreateEditDialog> shown;
  QObject::connect(&dialogs, &CaseDialogs::dialogRequested, [&](CaseCreateEditDialog* form) { shown = form; });
  testing::RunningTask<std::optional<CaseDraft>> answer(dialogs.show(CaseDraft{.name = u"甲"_s, .folder = u"/w"_s}));
  // The request has been made by the time show returns its task, so the form can be checked
  // without running the event loop.
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->editMode());
  EXPECT_EQ(dialogs.openForms(), 1);
  shown->submit();
  ASSERT_TRUE(answer.finished());
  EXPECT_EQ(answer.outcome().result->value().name, u"甲"_s);
  EXPECT_EQ(dialogs.openForms(), 0);
  // The answer resumes the waiter while submit is still running on the form, so the form has to
  // outlive that call. Its release is checked only after pending events have run.
  testing::processEvents();
  EXPECT_FALSE(shown);  // released once answered
}

// While the stored cases cannot be read a new case could not be stored: the user is told why before filling the
// form in. Editing is not refused here (no case is listed to edit then).
TEST(CaseDialogsTest, NoFormForANewCaseWhileTheCasesFileCannotBeRead) {
  GatedFolderPanel panel;
  testing::FakeEventTracker tracker;
  CaseHolders cases;
  cases.setLoadFailed(u"file is not a database"_s, u"/home/u/.vellomir/vellomir_cases.db"_s);
  QStringList messages;
  CaseDialogs dialogs({.files = panel, .tracker = tracker,
                       .showMessage = [&messages](const QString& text) { messages.append(text); }},
                      cases);
  int requested = 0;
  QObject::connect(&dialogs, &CaseDialogs::dialogRequested, [&](CaseCreateEditDialog*) { ++requested; });
  // Called without a draft, show is asked for a new case. It finishes at once with nothing, no
  // form is requested, and the message names the path given to setLoadFailed.
  const auto answer = testing::runTask(dialogs.show());
  ASSERT_TRUE(answer.finished);
  EXPECT_FALSE(answer.value().has_value());
  EXPECT_EQ(requested, 0);
  EXPECT_EQ(messages, QStringList{u"无法新建案件：案件文件无法读取（/home/u/.vellomir/vellomir_cases.db）"_s});

  // With a draft the same holders do not stop the form: one request arrives and the message count
  // stays at one.
  testing::RunningTask<std::optional<CaseDraft>> editing(dialogs.show(CaseDraft{.name = u"甲"_s, .folder = u"/w"_s}));
  EXPECT_EQ(requested, 1);
  EXPECT_EQ(messages.size(), 1);
}

TEST(CaseDialogsTest, AFormStillOpenWhenTheServiceGoesAnswersNothing) {
  GatedFolderPanel panel;
  testing::FakeEventTracker tracker;
  CaseHolders cases;
  auto dialogs = std::make_unique<CaseDialogs>(
      CaseCreateEditDialog::Services{.files = panel, .tracker = tracker, .showMessage = nullptr}, cases);
  testing::RunningTask<std::optional<CaseDraft>> answer(dialogs->show());
  // The service goes while its form is unanswered. The waiter must still finish, with an empty
  // draft and not an exception, which is why the outer result is read directly.
  dialogs.reset();
  ASSERT_TRUE(answer.finished());
  EXPECT_FALSE(answer.outcome().result->has_value());
}

}  // namespace
}  // namespace dorvane
