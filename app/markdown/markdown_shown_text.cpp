#include "markdown/markdown_shown_text.h"

#include <QStringList>

#include "markdown/markdown_block_parser.h"
#include "markdown/markdown_web_pictures.h"

namespace dorvane {

QString markdownShownText(const QString& markdown) {
  QStringList texts;
  // A web picture that has arrived is the one character its text item shows in place of its placeholder.
  MarkdownBlockOptions options;
  options.loadedImages = MarkdownWebPictures::shared().shown();
  for (const MarkdownBlock& block : parseMarkdownBlocks(markdown, options)) {
    switch (block.kind) {
      case MarkdownBlock::Kind::Heading:
      case MarkdownBlock::Kind::Paragraph:
      case MarkdownBlock::Kind::ListItem:
      case MarkdownBlock::Kind::TaskItem:
        // A piece of a long text goes on on the same line.
        if (block.continuation && !texts.isEmpty()) {
          texts.last() += block.content.plain;
        } else {
          texts << block.content.plain;
        }
        break;
      default: break;
    }
  }
  return texts.join(QLatin1Char('\n'));
}

}  // namespace dorvane
