#include "markdown/markdown_reader.h"

#include <QTextDocumentFragment>

#include "markdown/markdown_math_dollars.h"

namespace dorvane {
namespace {

MarkdownEvents& eventsOf(void* userdata) { return *static_cast<MarkdownEvents*>(userdata); }

}  // namespace

void readMarkdown(const QString& markdown, MarkdownEvents& events) {
  const QByteArray utf8 = escapeNonMathDollars(markdown.toUtf8());
  MD_PARSER parser{};
  parser.abi_version = 0;
  parser.flags = kMarkdownParserFlags;
  parser.enter_block = [](MD_BLOCKTYPE type, void* detail, void* userdata) {
    eventsOf(userdata).enterBlock(type, detail);
    return 0;
  };
  parser.leave_block = [](MD_BLOCKTYPE type, void* detail, void* userdata) {
    eventsOf(userdata).leaveBlock(type, detail);
    return 0;
  };
  parser.enter_span = [](MD_SPANTYPE type, void* detail, void* userdata) {
    eventsOf(userdata).enterSpan(type, detail);
    return 0;
  };
  parser.leave_span = [](MD_SPANTYPE type, void* detail, void* userdata) {
    eventsOf(userdata).leaveSpan(type, detail);
    return 0;
  };
  parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* userdata) {
    // Read from UTF-8, a text gets a character of room a byte; a run of Chinese uses a third of it, and the run
    // usually becomes its block's text, kept as long as the reply is shown. The room is given back in place.
    QString run = QString::fromUtf8(text, static_cast<qsizetype>(size));
    if (run.capacity() > run.size()) run.squeeze();
    eventsOf(userdata).text(type, run);
    return 0;
  };
  md_parse(utf8.constData(), static_cast<MD_SIZE>(utf8.size()), &parser, &events);
}

QString decodeMarkdownEntity(const QString& entity) {
  // Qt's HTML reader knows the named entities and the numeric forms.
  const QString decoded = QTextDocumentFragment::fromHtml(entity).toPlainText();
  return decoded.isEmpty() ? entity : decoded;
}

QString markdownAttributeText(const MD_ATTRIBUTE& attribute) {
  if (attribute.text == nullptr || attribute.size == 0) return {};
  QString out;
  for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
    const MD_OFFSET begin = attribute.substr_offsets[i];
    const MD_OFFSET end = attribute.substr_offsets[i + 1];
    const QString piece = QString::fromUtf8(attribute.text + begin, static_cast<qsizetype>(end - begin));
    switch (attribute.substr_types[i]) {
      case MD_TEXT_ENTITY: out += decodeMarkdownEntity(piece); break;
      case MD_TEXT_NULLCHAR: out += QChar(0xFFFD); break;
      default: out += piece;
    }
  }
  return out;
}

}  // namespace dorvane
