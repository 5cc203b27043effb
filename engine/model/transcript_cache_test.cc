/*
 * Checks that TranscriptCache hands each entry out once and evicts in the order of keeping under
 * both limits. Parsed makes a transcript of a given text size through Read, which sets length and
 * digest together.
 */
#include "model/transcript_cache.h"

#include <gtest/gtest.h>

namespace borvik {
namespace {

std::unique_ptr<ParsedTranscript> Parsed(std::size_t bytes) {
  auto parsed = std::make_unique<ParsedTranscript>();
  parsed->Read(std::string(bytes, 'x'));
  return parsed;
}

TEST(TranscriptCacheTest, HandsOutWhatWasKeptOnce) {
  TranscriptCache cache;
  EXPECT_EQ(cache.Take("a"), nullptr);
  cache.Keep("a", Parsed(3));
  auto taken = cache.Take("a");
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->length, 3u);
  Sha256 xxx;
  // Parsed(3) read the same three bytes, so equal digests show that the digest came through the
  // cache along with the length.
  xxx.Update("xxx");
  EXPECT_EQ(taken->digest.Current(), xxx.Current());
  EXPECT_EQ(cache.Take("a"), nullptr) << "two readers never share one copy";
}

TEST(TranscriptCacheTest, TheLeastRecentlyKeptGoFirst) {
  struct Case {
    const char* name;
    std::size_t max_bytes;
    std::size_t max_transcripts;
    std::vector<std::pair<std::string, std::size_t>> kept;  // path and text size, in the order kept
    std::vector<std::string> left;
  };
  // With 25 bytes allowed, a third transcript of 10 would make 30, so a goes. Keeping a again puts
  // it after b, so c then pushes out b. The refused one of 26 bytes evicts nothing, and a stays.
  const std::vector<Case> cases = {
      {"within both limits", 100, 3, {{"a", 10}, {"b", 10}, {"c", 10}}, {"a", "b", "c"}},
      {"one transcript too many", 100, 2, {{"a", 10}, {"b", 10}, {"c", 10}}, {"b", "c"}},
      {"too many bytes", 25, 5, {{"a", 10}, {"b", 10}, {"c", 10}}, {"b", "c"}},
      {"kept again counts as new", 100, 2, {{"a", 10}, {"b", 10}, {"a", 10}, {"c", 10}}, {"a", "c"}},
      {"one larger than the whole budget is never kept", 25, 5, {{"a", 10}, {"big", 26}}, {"a"}},
      {"nothing kept without room for one", 100, 0, {{"a", 10}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TranscriptCache cache(c.max_bytes, c.max_transcripts);
    for (const auto& [path, bytes] : c.kept) cache.Keep(path, Parsed(bytes));
    std::vector<std::string> left;
    // Take removes what it finds, so each path is asked for once, and this fixed order is also the
    // order of left.
    for (const std::string path : {"a", "b", "c", "big"}) {
      if (cache.Take(path) != nullptr) left.push_back(path);
    }
    EXPECT_EQ(left, c.left);
  }
}

}  // namespace
}  // namespace borvik
