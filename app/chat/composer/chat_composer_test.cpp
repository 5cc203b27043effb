/*
 * Checks how typed text and attachment paths become a send payload, and how the composer guards,
 * limits, stores and restores them. The composer tests build a ComposerFixture, whose fakes record
 * what the composer does to its draft store, message bar and send callback. A gate can be closed
 * to hold a draft load or a send halfway, so a test can act in between. A stored draft or a closed
 * draft gate has to be set before create(), because create() also starts the composer.
 */
#include "chat/composer/chat_composer.h"

#include <string>

#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include "conversation/chat_attachment_utils.h"
#include "common/fake_clipboard.h"
#include "common/fake_file_picker.h"
#include "common/message_bar_service.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"
#include "testing/task_gate.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

// Dumps the blocks to one string. ordered_json keeps keys in insertion order, so comparing strings
// pins the order of keys as well as of blocks.
QString blocksJson(const ChatInputPayload& payload) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const BorvikContentBlock& block : payload.blocks) array.push_back(block.toJson());
  return QString::fromStdString(array.dump());
}

TEST(ChatInputPayloadTest, BlocksInOrder) {
  QTemporaryDir dir;
  // A real directory with an image extension, to show that the extension alone does not decide how
  // a path is sent.
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));
  const QString folder = dir.filePath("folder.png");

  EXPECT_FALSE(buildChatInputPayload("   ", {}));
  // The attachment comes before the trimmed text, and the upper-case extension still gives
  // image/png.
  const auto payload = buildChatInputPayload("  hello  ", {"/a/b.PNG"});
  ASSERT_TRUE(payload);
  EXPECT_EQ(blocksJson(*payload),
            R"([{"type":"image_blob_ref","blob_path":"/a/b.PNG","mime":"image/png","original_filename":"b.PNG"},)"
            R"({"type":"text","text":"hello"}])");
  EXPECT_EQ(payload->text, "hello");
  EXPECT_EQ(payload->parts, (QList<UserMessagePart>{UserMessagePart::ofAttachment({"/a/b.PNG", AttachmentKind::image}),
                                                    UserMessagePart::ofText("hello")}));

  // Without text there is no text block. The directory and the HEIC photo go as input_file, the
  // SVG as an image, and its name v.svg is cut from a path with backslashes.
  const auto files = buildChatInputPayload("", {folder, "/x/photo.heic", "C:\\d\\v.svg"});
  EXPECT_EQ(blocksJson(*files), QString(R"([{"type":"input_file","file_path":"%1"},)"
                                        R"({"type":"input_file","file_path":"/x/photo.heic"},)"
                                        R"({"type":"image_blob_ref","blob_path":"C:\\d\\v.svg","mime":"image/svg+xml","original_filename":"v.svg"}])")
                                    .arg(folder));
  EXPECT_EQ(files->text, "");
}

// Icon and sending mode are separate decisions: a HEIC file has the image icon but is sent as a
// file, while an SVG is sent as an image with the default icon. Of several dots the last one
// counts, so /r.final.DOCX gets the Word icon.
TEST(ChatInputPayloadTest, MimeAndIconTables) {
  struct Case {
    const char* path;
    const char* mime;  // "" when sent as a file
    const char* icon;
  };
  const Case cases[] = {
      {"/a.jpg", "image/jpeg", "img"},   {"/a.JPEG", "image/jpeg", "img"}, {"/a.gif", "image/gif", "img"},
      {"/a.webp", "image/webp", "img"},  {"/a.bmp", "image/bmp", "img"},   {"/a.svg", "image/svg+xml", "default"},
      {"/a.heic", "", "img"},            {"/a.tiff", "", "img"},           {"/r.final.DOCX", "", "word"},
      {"/a.rtf", "", "word"},            {"/a.csv", "", "excel"},          {"/a.7z", "", "zip"},
      {"/a.pdf", "", "pdf"},             {"/a.", "", "default"},           {"/noext", "", "default"},
  };
  for (const Case& c : cases) {
    const auto payload = buildChatInputPayload("", {c.path});
    const BorvikContentBlock& block = payload->blocks.first();
    EXPECT_EQ(block.mime.value_or(""), QString(c.mime)) << c.path;
    EXPECT_EQ(block.type, QString(*c.mime ? "image_blob_ref" : "input_file")) << c.path;
    EXPECT_EQ(attachmentIconName(c.path), c.icon) << c.path;
  }
  QTemporaryDir dir;
  EXPECT_EQ(iconAssetForPath(dir.path()), "assets/img/chat/folder.png");
  EXPECT_FALSE(isImageAttachment(dir.path()));
  EXPECT_FALSE(isDirectoryAttachment("  "));
}

// Draft store in memory whose log shows the writes, as "upsert:hello|/a.txt" or "remove". Tests
// seed `drafts` directly, which leaves the log empty, so an empty log means the composer wrote
// nothing.
class FakeDrafts final : public ComposerDraftStore {
 public:
  QCoro::Task<void> loadForCurrentUser() override { co_await gate.pass(); }
  std::optional<ChatInputDraft> getDraft(const QString& key) const override {
    const auto it = drafts.find(key);
    return it == drafts.end() ? std::nullopt : std::optional(*it);
  }
  void upsert(const QString& key, const ChatInputDraft& draft) override {
    drafts[key] = draft;
    log << "upsert:" + draft.text + "|" + draft.attachments.join(",");
  }
  void remove(const QString& key) override {
    drafts.remove(key);
    log << "remove";
  }

  testing::TaskGate gate;
  QMap<QString, ChatInputDraft> drafts;
  QStringList log;
};


// Declaration order matters: messages takes the clock and clipboard takes systemClipboard, so
// those come first. The composer is last and is therefore destroyed first, while the fakes its
// ports point to still exist.
struct ComposerFixture {
  testing::VirtualClock clock;
  MessageBarService messages{clock};
  FakeDrafts drafts;
  FakeClipboard systemClipboard;
  ChatClipboard clipboard{systemClipboard};
  testing::TaskGate sendGate;
  bool sendAnswer = true;
  QList<ChatInputPayload> sent;
  QList<QStringList> added;
  std::unique_ptr<ChatComposer> composer;

  void create(ChatComposer::Config config) {
    ChatComposer::Ports ports;
    ports.drafts = &drafts;
    ports.clipboard = &clipboard;
    ports.messages = &messages;
    // The payload is recorded before the gate, so a test sees it while the send is pending;
    // sendAnswer is read after the gate, so it may change until then.
    ports.onSend = [this](ChatInputPayload payload) -> QCoro::Task<bool> {
      sent << payload;
      co_await sendGate.pass();
      co_return sendAnswer;
    };
    ports.onAttachmentsAdded = [this](QStringList paths) { added << paths; };
    composer = std::make_unique<ChatComposer>(ports, config);
    composer->start();
  }
};

ChatComposer::Config ready(bool supportsImage = true) {
  ChatComposer::Config config;
  config.canSend = true;
  config.supportsImage = supportsImage;
  config.draftKey = "__draft__";
  return config;
}

TEST(ChatComposerTest, AttachmentLimitAndImageRefusal) {
  ComposerFixture f;
  f.create(ready(false));
  f.composer->appendAttachments({"/a.pdf", "/b.JPG", "/c.txt"});
  EXPECT_EQ(f.composer->attachments(), QStringList({"/a.pdf", "/c.txt"}));
  EXPECT_EQ(f.added, (QList<QStringList>{{"/a.pdf", "/c.txt"}}));
  EXPECT_EQ(f.messages.text(), ChatComposer::kImageRefusedText);

  QStringList twelve;
  for (int i = 0; i < 12; ++i) twelve << QString("/f%1.txt").arg(i);
  // Two paths are held and the limit is ten, so eight of the twelve fit: /f0.txt to /f7.txt.
  f.composer->appendAttachments(twelve);
  EXPECT_EQ(f.composer->attachments().size(), 10);
  EXPECT_EQ(f.composer->attachments().last(), "/f7.txt");
  EXPECT_FALSE(f.composer->canAddAttachments());
  f.added.clear();
  f.composer->appendAttachments({"/more.txt"});
  EXPECT_TRUE(f.added.isEmpty());
  // Ten items have indices 0 to 9, so -1 and 10 change nothing; removing index 0 takes out /a.pdf.
  f.composer->removeAttachmentAt(-1);
  f.composer->removeAttachmentAt(10);
  f.composer->removeAttachmentAt(0);
  EXPECT_EQ(f.composer->attachments().first(), "/c.txt");
}

// The limit is 4000 UTF-16 units after the selection is replaced. With 4000 units and 0 to 5
// selected, removing the selection leaves room for 5, so "hello!" goes in as "hello" and the caret
// stands at 5. A caret of -1 means nothing was pasted and the text is unchanged.
TEST(ChatComposerTest, PasteRoomWithSelections) {
  struct Case {
    const char* name;
    int textLength;
    int selStart, selEnd;
    QString clipboard;
    int expectedLength;
    int expectedCaret;
  };
  // One character stored as two UTF-16 units. At 3999 units there is room for one, and half a pair
  // would be invalid text.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  // A reversed selection is put in order: 8 to 2 covers six units, so 10 - 6 + 1 gives 5, with the
  // caret at 2 + 1. Positions past the end, 50 and 60, are taken as 10.
  const Case cases[] = {
      {"fits", 10, 2, 2, "abc", 13, 5},
      {"cut to the room", 3998, 3998, 3998, "xyz", 4000, 4000},
      {"selection gives room", 4000, 0, 5, "hello!", 4000, 5},
      {"reversed selection", 10, 8, 2, "Z", 5, 3},
      {"no selection: at the end", 10, -1, -1, "Z", 11, 11},
      {"full: nothing", 4000, 4000, 4000, "x", 4000, -1},
      {"never half a pair", 3999, 3999, 3999, emoji, 3999, -1},
      {"clamped", 10, 50, 60, "Q", 11, 11},
  };
  for (const Case& c : cases) {
    ComposerFixture f;
    f.create(ready());
    f.composer->setText(QString(c.textLength, 'a'));
    EXPECT_EQ(f.composer->pastePlainText(c.clipboard, c.selStart, c.selEnd), c.expectedCaret) << c.name;
    EXPECT_EQ(f.composer->text().size(), c.expectedLength) << c.name;
  }
  // The typed limit holds too, and never splits a pair.
  ComposerFixture f;
  f.create(ready());
  // 3999 + 2 is one unit over, and cutting at 4000 would keep half of the emoji, so all of it
  // goes.
  f.composer->setText(QString(3999, 'a') + emoji);
  EXPECT_EQ(f.composer->text().size(), 3999);
  // The paste shortcut pastes text (the clipboard never gives paths here), also while busy.
  f.systemClipboard.setText("pasted");
  ChatComposer::Config busy = ready();
  busy.isBusy = true;
  f.composer->setConfig(busy);
  f.composer->setText("x");
  EXPECT_EQ(testing::runTask(f.composer->handlePasteShortcut(1, 1)).value(), 7);
  EXPECT_EQ(f.composer->text(), "xpasted");
}

TEST(ChatComposerTest, DraftBootstrapAndFlags) {
  ComposerFixture f;
  // Closed before create(), so that loading is still pending when the text is typed.
  f.drafts.gate.close();
  f.drafts.drafts["__draft__"] = {"stored", {}};
  f.create(ready());
  f.composer->setText("typed before the drafts loaded");
  EXPECT_TRUE(f.drafts.log.isEmpty()) << "no draft is written before it is ready";
  f.drafts.gate.open();
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.composer->isDraftReady());
  EXPECT_EQ(f.composer->text(), "typed before the drafts loaded");  // content kept

  ComposerFixture g;
  g.drafts.drafts["__draft__"] = {"stored", {"/x.txt"}};
  g.create(ready());
  QCoreApplication::processEvents();
  EXPECT_EQ(g.composer->text(), "stored");
  EXPECT_EQ(g.composer->attachments(), QStringList({"/x.txt"}));
  EXPECT_TRUE(g.drafts.log.isEmpty()) << "restoring writes nothing";
  // Blank text beside an attachment is still a draft and is stored untrimmed. Once the attachment
  // goes too, the entry is removed.
  g.composer->setText("  ");
  EXPECT_EQ(g.drafts.log.last(), "upsert:  |/x.txt");
  g.composer->removeAttachmentAt(0);
  EXPECT_EQ(g.drafts.log.last(), "remove");

  // A new initial text from the host replaces the text and drops every attachment.
  g.composer->appendAttachments({"/y.txt"});
  ChatComposer::Config config = ready();
  config.initialText = "from chip";
  g.composer->setConfig(config);
  EXPECT_EQ(g.composer->text(), "from chip");
  EXPECT_TRUE(g.composer->attachments().isEmpty());
  EXPECT_EQ(g.drafts.log.last(), "upsert:from chip|");

  // No draft key: nothing stored.
  ComposerFixture h;
  ChatComposer::Config noKey = ready();
  noKey.draftKey.reset();
  h.create(noKey);
  QCoreApplication::processEvents();
  h.composer->setText("x");
  EXPECT_TRUE(h.drafts.log.isEmpty());
}

TEST(ChatComposerTest, RefusedSendRestoresExactly) {
  ComposerFixture f;
  f.create(ready());
  // The draft must be ready before typing, or the writes checked below would not happen.
  QCoreApplication::processEvents();
  f.composer->setText("  hello  ");
  f.composer->appendAttachments({"/a.txt"});
  f.sendGate.close();
  f.sendAnswer = false;
  f.drafts.log.clear();
  // The task runs up to the closed gate, by which time the composer has been emptied and its draft
  // removed.
  testing::RunningTask<void> send(f.composer->send());
  EXPECT_EQ(f.composer->text(), "");
  EXPECT_TRUE(f.composer->attachments().isEmpty());
  EXPECT_EQ(f.drafts.log, QStringList({"remove"}));
  // Text typed now is accepted but not stored, and the refusal then overwrites it with the content
  // that was sent.
  f.composer->setText("typed meanwhile");
  EXPECT_EQ(f.drafts.log, QStringList({"remove"})) << "suppressed while the send is out";
  f.sendGate.open();
  send.wait();
  // What comes back is the text as typed, spaces included, although the payload carried the
  // trimmed "hello".
  EXPECT_EQ(f.composer->text(), "  hello  ");
  EXPECT_EQ(f.composer->attachments(), QStringList({"/a.txt"}));
  EXPECT_EQ(f.drafts.log.last(), "upsert:  hello  |/a.txt");
  ASSERT_EQ(f.sent.size(), 1);
  EXPECT_EQ(f.sent[0].text, "hello");

  // Accepted: stays empty.
  f.sendAnswer = true;
  testing::runTask(f.composer->send());
  EXPECT_EQ(f.composer->text(), "");
}

TEST(ChatComposerTest, SendGuards) {
  ComposerFixture f;
  f.create(ready(false));
  f.composer->setText("   ");
  testing::runTask(f.composer->send());
  EXPECT_TRUE(f.sent.isEmpty()) << "blank text, no attachment";

  // An image slipped in under a model that reads images, then the model changed: refused at send.
  ChatComposer::Config images = ready(true);
  f.composer->setConfig(images);
  f.composer->appendAttachments({"/p.png"});
  f.composer->setConfig(ready(false));
  testing::runTask(f.composer->send());
  EXPECT_TRUE(f.sent.isEmpty());
  EXPECT_EQ(f.composer->attachments(), QStringList({"/p.png"}));

  ChatComposer::Config busy = ready(true);
  busy.isBusy = true;
  f.composer->setConfig(busy);
  EXPECT_FALSE(f.composer->canSendNow());
  EXPECT_EQ(f.composer->placeholder(), "正在生成，点击停止可中断");
  // The one attachment counted below is the earlier /p.png; the dropped file was not added.
  f.composer->appendDroppedPaths({"/d.txt"});
  EXPECT_EQ(f.composer->attachments().size(), 1) << "drops wait while busy";
  // Busy and replaying are both set here, and the replay text wins.
  busy.replaying = true;
  f.composer->setConfig(busy);
  EXPECT_EQ(f.composer->placeholder(), "正在重放历史消息");
  ChatComposer::Config hinted = ready(false);
  hinted.hintText = "让Dorvane帮你快速翻遍法规，精准有据";
  f.composer->setConfig(hinted);
  EXPECT_EQ(f.composer->placeholder(), "让Dorvane帮你快速翻遍法规，精准有据");
  EXPECT_EQ(f.composer->attachTooltip(), "添加文件或文件夹（当前模型不支持图片）");
}


// The panels go through the application's file picker: files picked are attached, a cancelled folder panel
// attaches nothing.
TEST(ChatComposerTest, PanelsThroughTheFilePicker) {
  ComposerFixture f;
  FakeFilePicker files;
  ChatFilePicker picker(files);
  f.create(ready());
  // The fixture's own ports have no picker, so its composer is replaced by one that has.
  f.composer.reset();
  ChatComposer::Ports ports;
  ports.drafts = &f.drafts;
  ports.picker = &picker;
  ports.messages = &f.messages;
  f.composer = std::make_unique<ChatComposer>(ports, ready());
  f.composer->start();
  files.filesAnswer = {"/cases/a.pdf", "/cases/b.docx"};
  ASSERT_TRUE(testing::runTask(f.composer->pickFiles()).finished);
  ASSERT_EQ(files.openRequests.size(), 1);
  EXPECT_TRUE(files.openRequests[0].multiple);
  // No folderAnswer is set yet, so the panel counts as cancelled: the request is recorded but
  // nothing is attached.
  ASSERT_TRUE(testing::runTask(f.composer->pickFolder()).finished);
  EXPECT_EQ(files.folderRequests.size(), 1);
  files.folderAnswer = "/cases/folder";
  ASSERT_TRUE(testing::runTask(f.composer->pickFolder()).finished);
  EXPECT_EQ(f.composer->attachments(), (QStringList{"/cases/a.pdf", "/cases/b.docx", "/cases/folder"}));
}

// The text field's keys go through the composer's key table: Enter sends, Shift+Enter and the keypad's Enter
// break the line, Control+V pastes; while a run is busy Enter breaks the line too.
TEST(ChatComposerTest, TheTextFieldsKeysGoThroughTheComposer) {
  ComposerFixture f;
  f.create(ready());
  f.systemClipboard.setText("粘贴的内容");
  auto view = testing::RenderedScreen::load(
      "ChatInputBar", {.size = {900, 200}, .properties = {{"composer", QVariant::fromValue<QObject*>(f.composer.get())}}});
  ASSERT_TRUE(view->isReady());
  QQuickWindow* window = view->window();
  view->item("composerField")->forceActiveFocus();

  // A std::string yields just the two letters; looping over the literal would also send its
  // terminating zero.
  for (const char key : std::string("ab")) QTest::keyClick(window, key);
  QTest::keyClick(window, Qt::Key_Return, Qt::ShiftModifier);
  // Qt names the main key Key_Return and the keypad's Key_Enter, so the two are tested apart.
  QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
  QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.composer->text(), "ab\n\n粘贴的内容");
  EXPECT_TRUE(f.sent.isEmpty());

  QTest::keyClick(window, Qt::Key_Return);
  QCoreApplication::processEvents();
  ASSERT_EQ(f.sent.size(), 1);
  EXPECT_EQ(f.sent[0].text, "ab\n\n粘贴的内容");
  f.sendGate.open();
  QCoreApplication::processEvents();

  ChatComposer::Config busy = ready();
  busy.isBusy = true;
  f.composer->setConfig(busy);
  f.composer->setText("c");
  // Moves the cursor behind "c", so the line break lands after it.
  QTest::keyClick(window, Qt::Key_End);
  QTest::keyClick(window, Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.sent.size(), 1) << "no send while busy";
  EXPECT_EQ(f.composer->text(), "c\n");
}

// Dropped URLs become the local files' paths, escapes decoded; other schemes and blank paths are left out.
TEST(ChatComposerTest, DroppedUrlsBecomeLocalPaths) {
  ComposerFixture f;
  f.create(ready());
  // Of five URLs three remain. %20 becomes a space and %25 a percent sign, while fromLocalFile
  // keeps the # as part of the path instead of starting a fragment.
  f.composer->appendDroppedUrls({QUrl("file:///tmp/%E5%90%88%E5%90%8C%20v2.docx"), QUrl("https://example.test/a.pdf"),
                                 QUrl::fromLocalFile("/tmp/a#b.txt"), QUrl("file:///tmp/100%25.pdf"), QUrl()});
  EXPECT_EQ(f.composer->attachments(), QStringList({"/tmp/合同 v2.docx", "/tmp/a#b.txt", "/tmp/100%.pdf"}));
}

}  // namespace
}  // namespace dorvane
