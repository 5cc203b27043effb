#pragma once

// The one markdown parser of the application: md4c with GitHub's extensions (tables, strike-through, task lists,
// permissive autolinks of URLs, www addresses and e-mail addresses) and LaTeX math spans ($…$ and $$…$$). Raw
// HTML is read as text, so nothing in a reply can become markup of its own. The block model and
// markdownToPlainText both read through it.
#include <QByteArray>
#include <QString>

#include <md4c.h>

namespace dorvane {

// The md4c dialect every reader of the application parses with.
inline constexpr unsigned kMarkdownParserFlags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS |
                                                 MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_LATEXMATHSPANS | MD_FLAG_NOHTML;

class MarkdownEvents {
 public:
  virtual ~MarkdownEvents() = default;
  virtual void enterBlock(MD_BLOCKTYPE type, void* detail) = 0;
  virtual void leaveBlock(MD_BLOCKTYPE type, void* detail) = 0;
  virtual void enterSpan(MD_SPANTYPE type, void* detail) = 0;
  virtual void leaveSpan(MD_SPANTYPE type, void* detail) = 0;
  virtual void text(MD_TEXTTYPE type, const QString& text) = 0;
};

// Reads `markdown` and reports its structure to `events`, in document order.
void readMarkdown(const QString& markdown, MarkdownEvents& events);

// The value of an attribute of a span (a link's target, an image's source), entities resolved.
QString markdownAttributeText(const MD_ATTRIBUTE& attribute);

// The character an entity such as "&amp;", "&#20013;" or "&copy;" stands for; the entity itself when unknown.
QString decodeMarkdownEntity(const QString& entity);

}  // namespace dorvane
