// The front matter of a SKILL.md, in the small YAML subset that skill authors and the application write.
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "extensions/skill_loader.h"

namespace borvik {
namespace {

// The tree is built from nodes of its own rather than JSON values, so that open maps and a map's last list can
// be held by address while siblings are added, and a replaced value can be told apart from a live one.
struct Node {
  // The kind tells which field counts: text for kText, flag for kBool, members for kMap, items for
  // kList.
  enum class Kind { kText, kBool, kMap, kList };

  static std::unique_ptr<Node> Text(std::string text) {
    auto node = std::make_unique<Node>(Kind::kText);
    node->text = std::move(text);
    return node;
  }
  static std::unique_ptr<Node> Bool(bool value) {
    auto node = std::make_unique<Node>(Kind::kBool);
    node->flag = value;
    return node;
  }

  explicit Node(Kind kind) : kind(kind) {}

  Kind kind;
  std::string text;
  bool flag = false;
  std::map<std::string, std::unique_ptr<Node>> members;
  std::vector<std::unique_ptr<Node>> items;
  Node* last_list = nullptr;  // the list member stored last, for the "- item" lines that follow
};

// Stores `value` under `key`; a later value for a key replaces the earlier one.
Node* Store(Node& map, const std::string& key, std::unique_ptr<Node> value) {
  std::unique_ptr<Node>& slot = map.members[key];
  // The old list is destroyed by the assignment below, so its address must be dropped first. After
  // "a: [x]" and "a: text", a line "- y" then finds no list instead of a dead one.
  if (slot && map.last_list == slot.get()) map.last_list = nullptr;
  slot = std::move(value);
  if (slot->kind == Node::Kind::kList) map.last_list = slot.get();
  return slot.get();
}

// Recurses through the tree and copies it into JSON. Items keep their order; last_list serves
// parsing only and is not carried over.
nlohmann::json ToJson(const Node& node) {
  switch (node.kind) {
    case Node::Kind::kText:
      return node.text;
    case Node::Kind::kBool:
      return node.flag;
    case Node::Kind::kList: {
      nlohmann::json list = nlohmann::json::array();
      for (const auto& item : node.items) list.push_back(ToJson(*item));
      return list;
    }
    case Node::Kind::kMap:
      break;
  }
  nlohmann::json map = nlohmann::json::object();
  for (const auto& [key, value] : node.members) map[key] = ToJson(*value);
  return map;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Takes off one pair of double quotes. The size test keeps a lone quote as text, where front and
// back are the same character.
std::string_view StripQuotes(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

// "key: value" inside a list entry: a plain identifier, then a colon that ends the text or is followed by a blank.
bool IsMapEntry(std::string_view entry, std::size_t colon) {
  if (colon == std::string_view::npos || colon == 0) return false;
  if (colon + 1 < entry.size() && !IsBlank(entry[colon + 1])) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    // std::isalnum is undefined for negative values, which bytes above 127 would give where char
    // is signed.
    const unsigned char c = static_cast<unsigned char>(entry[i]);
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

std::unique_ptr<Node> InlineList(std::string_view inner) {
  auto list = std::make_unique<Node>(Node::Kind::kList);
  std::size_t start = 0;
  // The bound is inclusive so that an empty inner text or a trailing comma ends normally. For
  // "a,b", start goes 0, 2, 4, and 4 is past the size of 3.
  while (start <= inner.size()) {
    std::size_t comma = inner.find(',', start);
    if (comma == std::string_view::npos) comma = inner.size();
    std::string_view piece = inner.substr(start, comma - start);
    while (!piece.empty() && (IsBlank(piece.front()) || piece.front() == '"')) piece.remove_prefix(1);
    while (!piece.empty() && (IsBlank(piece.back()) || piece.back() == '"')) piece.remove_suffix(1);
    // Pieces of only blanks and quotes are dropped, so "a, ,b" gives two items.
    if (!piece.empty()) list->items.push_back(Node::Text(std::string(piece)));
    start = comma + 1;
  }
  return list;
}

std::unique_ptr<Node> ScalarValue(std::string_view value) {
  // Compared before the quotes come off, so "true" in quotes stays text.
  if (value == "true") return Node::Bool(true);
  if (value == "false") return Node::Bool(false);
  return Node::Text(std::string(StripQuotes(value)));
}

}  // namespace

// Goes through the text once, line by line, with a stack of open maps ordered by indentation. A
// key without a value waits in `pending`, because only the next non-blank line shows whether it
// holds a list, a map or nothing.
nlohmann::json SkillLoader::parse_yaml_frontmatter(const std::string& text) const {
  Node root(Node::Kind::kMap);
  struct OpenMap {
    Node* map;
    int indent;
  };
  // The root's indent of -1 is below that of every line, so the root stays open to the end.
  std::vector<OpenMap> open{{&root, -1}};
  struct PendingKey {
    std::string key;
    int indent;
    Node* map;
  };
  std::unique_ptr<PendingKey> pending;

  std::size_t line_start = 0;
  while (line_start <= text.size()) {
    std::size_t line_end = text.find('\n', line_start);
    if (line_end == std::string::npos) line_end = text.size();
    const std::string_view line(text.data() + line_start, line_end - line_start);
    line_start = line_end + 1;

    // Skipped before `pending` is looked at, so blank lines leave a key waiting. It also ensures
    // that `content` is not empty when front() is called below.
    if (line.find_first_not_of(" \t\r\n") == std::string_view::npos) continue;

    int indent = 0;
    std::size_t first = 0;
    for (; first < line.size() && IsBlank(line[first]); ++first) indent += line[first] == '\t' ? 2 : 1;
    std::string_view content = line.substr(first);
    while (!content.empty() && (IsBlank(content.back()) || content.back() == '\r' || content.back() == '\n')) {
      content.remove_suffix(1);
    }

    while (open.size() > 1 && open.back().indent > indent) open.pop_back();

    if (pending) {
      if (indent > pending->indent) {
        if (content.front() == '-') {
          Store(*pending->map, pending->key, std::make_unique<Node>(Node::Kind::kList));
        } else {
          Node* map = Store(*pending->map, pending->key, std::make_unique<Node>(Node::Kind::kMap));
          // The map takes the indentation of its first line; a later line indented less closes it.
          open.push_back({map, indent});
        }
      } else {
        Store(*pending->map, pending->key, Node::Text(""));
      }
      pending.reset();
    }

    // Taken only now, since resolving the pending key may have opened the very map this line
    // belongs to.
    Node& current = *open.back().map;

    if (content.front() == '-') {
      std::string_view entry = content.substr(1);
      while (!entry.empty() && IsBlank(entry.front())) entry.remove_prefix(1);
      if (entry.empty()) continue;
      entry = StripQuotes(entry);
      // An entry joins the list last stored in the current map, whatever its own indentation.
      // Without such a list it is passed over.
      Node* target = current.last_list;
      if (target == nullptr) continue;
      const std::size_t colon = entry.find(':');
      if (IsMapEntry(entry, colon)) {
        target->items.push_back(std::make_unique<Node>(Node::Kind::kMap));
        Node* item = target->items.back().get();
        const std::string_view value = StripQuotes(TrimBlanks(entry.substr(colon + 1)));
        if (!value.empty()) Store(*item, std::string(entry.substr(0, colon)), Node::Text(std::string(value)));
        // One more than the dash's indentation: for "  - kind: brew" the item opens at 3, so "
        // formula: jq" at 4 goes into it, and the next dash at 2 closes it.
        open.push_back({item, indent + 1});
      } else {
        target->items.push_back(Node::Text(std::string(entry)));
      }
      continue;
    }

    const std::size_t colon = content.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = content.substr(0, colon);
    while (!key.empty() && IsBlank(key.back())) key.remove_suffix(1);
    const std::string_view value = TrimBlanks(content.substr(colon + 1));
    if (value.empty()) {
      // The map's address stays valid while siblings are added, as nodes are held by pointer.
      pending = std::make_unique<PendingKey>(PendingKey{std::string(key), indent, &current});
    } else if (value.front() == '[' && value.back() == ']') {
      Store(current, std::string(key), InlineList(value.substr(1, value.size() - 2)));
    } else {
      Store(current, std::string(key), ScalarValue(value));
    }
  }
  // No line followed to decide the last key's value, so it becomes empty text.
  if (pending) Store(*pending->map, pending->key, Node::Text(""));
  return ToJson(root);
}

}  // namespace borvik
