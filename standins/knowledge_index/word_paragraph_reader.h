#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pellan {

// The paragraphs of a Word document's main part (word/document.xml), read as its bytes arrive: entities decoded,
// tabs and breaks kept, empty paragraphs passed on as empty texts so that numbering follows the document. A small
// archive can hold a very large main part, so what is passed on is bounded: at most `textLimit` bytes counting one
// separator per paragraph (a paragraph that crosses the limit is cut there, on a character boundary), and of a tag
// only as much is kept as its name needs.
class WordParagraphReader {
 public:
  using Sink = std::function<void(std::string_view paragraph)>;

  WordParagraphReader(uint64_t textLimit, Sink sink);

  // Reads the next bytes; false once the limit is reached (nothing after that is needed).
  bool feed(std::string_view bytes);
  bool full() const { return full_; }

 private:
  void readText(std::string_view raw);
  void decodePending(bool runEnded);
  void append(std::string_view text);
  void endTag();
  void emit(std::string_view paragraph);

  const uint64_t textLimit_;
  const Sink sink_;
  uint64_t used_ = 0;  // bytes passed on, separators included
  bool full_ = false;

  bool inTag_ = false;
  std::string tagHead_;  // the first bytes of the tag being read
  char tagLast_ = 0;     // its last byte so far
  bool inParagraph_ = false;
  bool inText_ = false;
  std::string pendingRaw_;  // text not decoded yet (an entity may go on in the next bytes)
  std::string paragraph_;
};

}  // namespace pellan
