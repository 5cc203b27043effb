/*
 * Ranks the text chunks of files against a query with BM25. putFile counts each chunk's terms and
 * adds them to running totals, forget takes the same amounts off again, and search turns the
 * totals into term weights before scoring. files_ and terms_ hold the same paths, and the n-th
 * entry of a path's terms belongs to its n-th chunk, so the two must change together.
 */
#include "chunk_index.h"

#include <algorithm>
#include <cmath>

#include "text_tokens.h"

namespace pellan {

namespace {

constexpr double kBm25K1 = 1.2;
constexpr double kBm25B = 0.75;

// The slash check keeps "docs2/a.txt" out of "docs". A folder is not below itself.
bool pathIsBelow(const std::string& candidate, const std::string& folder) {
  return candidate.size() > folder.size() && candidate.compare(0, folder.size(), folder) == 0 &&
         candidate[folder.size()] == '/';
}

}  // namespace

// Gives each term id once, in ascending order, which the binary search in search needs. Sorted ids
// 2, 5, 5 become (2, 1) and (5, 2) with length 3.
ChunkIndex::ChunkTerms ChunkIndex::countTerms(std::string_view text) {
  std::vector<uint32_t> ids;
  for (std::string& term : tokenizeText(text)) {
    // The next free id is the size of documentFrequency_, so a new term must get its slot at once.
    // The slot stays 0 here; putFile raises it.
    auto [it, added] = termIds_.try_emplace(std::move(term), static_cast<uint32_t>(documentFrequency_.size()));
    if (added) documentFrequency_.push_back(0);
    ids.push_back(it->second);
  }
  std::sort(ids.begin(), ids.end());
  ChunkTerms terms;
  terms.length = static_cast<uint32_t>(ids.size());
  for (uint32_t id : ids) {
    if (!terms.counts.empty() && terms.counts.back().first == id) {
      ++terms.counts.back().second;
    } else {
      terms.counts.emplace_back(id, 1);
    }
  }
  return terms;
}

// Reverses putFile for one path and does nothing for an unknown one. Term ids remain, possibly
// with a frequency of 0.
void ChunkIndex::forget(const std::string& path) {
  auto file = files_.find(path);
  if (file == files_.end()) return;
  if (!file->second.failed) --indexedFiles_;
  auto terms = terms_.find(path);
  if (terms != terms_.end()) {
    for (const ChunkTerms& chunk : terms->second) {
      for (const auto& [id, count] : chunk.counts) --documentFrequency_[id];
      totalLength_ -= chunk.length;
      --totalChunks_;
    }
    terms_.erase(terms);
  }
  files_.erase(file);
}

void ChunkIndex::putFile(const std::string& path, FileSnapshot snapshot) {
  // Has to come first, or replacing a file would count its old chunks as well as the new ones.
  forget(path);
  // A failed file stays findable but adds no chunks to the totals and does not count as indexed.
  if (snapshot.failed) {
    snapshot.chunks.clear();
  } else {
    ++indexedFiles_;
  }
  std::vector<ChunkTerms> chunkTerms;
  chunkTerms.reserve(snapshot.chunks.size());
  for (const DocumentChunk& chunk : snapshot.chunks) {
    ChunkTerms terms = countTerms(chunk.text);
    // Raised once per chunk, however often the term occurs in it.
    for (const auto& [id, count] : terms.counts) ++documentFrequency_[id];
    totalLength_ += terms.length;
    ++totalChunks_;
    chunkTerms.push_back(std::move(terms));
  }
  terms_[path] = std::move(chunkTerms);
  files_[path] = std::move(snapshot);
}

std::vector<std::string> ChunkIndex::removePath(const std::string& path) {
  std::vector<std::string> removed;
  // "a.txt" sorts between "a" and "a/b", so paths that merely share the beginning are stepped over
  // and the loop ends at the first one that does not.
  for (auto it = files_.lower_bound(path); it != files_.end(); ++it) {
    if (it->first == path || pathIsBelow(it->first, path)) {
      removed.push_back(it->first);
    } else if (it->first.compare(0, path.size(), path) != 0) {
      break;
    }
  }
  // Done after the loop, since erasing the current entry would invalidate its iterator.
  for (const std::string& gone : removed) forget(gone);
  return removed;
}

void ChunkIndex::clear() {
  files_.clear();
  terms_.clear();
  termIds_.clear();
  documentFrequency_.clear();
  totalChunks_ = 0;
  totalLength_ = 0;
  indexedFiles_ = 0;
}

const FileSnapshot* ChunkIndex::find(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

std::vector<SearchHit> ChunkIndex::search(std::string_view query, size_t limit, std::string_view pathPrefix) const {
  std::vector<std::pair<uint32_t, double>> queryTerms;  // id, idf
  for (const std::string& term : tokenizeText(query)) {
    auto it = termIds_.find(term);
    if (it == termIds_.end()) continue;
    const uint32_t id = it->second;
    // A word repeated in the query counts once.
    if (std::any_of(queryTerms.begin(), queryTerms.end(), [&](const auto& q) { return q.first == id; })) continue;
    const double df = documentFrequency_[id];
    if (df <= 0) continue;
    const double n = static_cast<double>(totalChunks_);
    // The added 1 keeps the weight positive even for a term found in every chunk: with n = 10, df
    // = 10 gives about 0.05 and df = 1 about 1.99.
    queryTerms.emplace_back(id, std::log(1.0 + (n - df + 0.5) / (df + 0.5)));
  }
  if (queryTerms.empty() || limit == 0 || totalChunks_ == 0) return {};
  // The lower bound of 1 avoids a division by zero when no chunk holds a term.
  const double averageLength = std::max(1.0, static_cast<double>(totalLength_) / static_cast<double>(totalChunks_));

  struct Scored {
    double score;
    const std::string* path;
    size_t chunk;
  };
  std::vector<Scored> scored;
  for (auto file = files_.lower_bound(std::string(pathPrefix)); file != files_.end(); ++file) {
    // A plain text prefix, unlike the folder rule in removePath: "docs" also admits "docs2/a.txt".
    if (file->first.compare(0, pathPrefix.size(), pathPrefix) != 0) break;
    auto terms = terms_.find(file->first);
    if (terms == terms_.end()) continue;
    for (size_t c = 0; c < terms->second.size(); ++c) {
      const ChunkTerms& chunk = terms->second[c];
      double score = 0;
      for (const auto& [id, idf] : queryTerms) {
        // Stored counts are at least 1, so (id, 0) sorts just before the term's own entry.
        auto hit = std::lower_bound(chunk.counts.begin(), chunk.counts.end(), std::make_pair(id, 0u));
        if (hit == chunk.counts.end() || hit->first != id) continue;
        const double tf = hit->second;
        // In a chunk of average length, one occurrence scores exactly idf and three score about
        // 1.57 times that; longer chunks score less.
        score += idf * tf * (kBm25K1 + 1) / (tf + kBm25K1 * (1 - kBm25B + kBm25B * chunk.length / averageLength));
      }
      if (score > 0) scored.push_back({score, &file->first, c});
    }
  }
  // Ties go by path, then chunk, so equal scores come out in a fixed order although partial_sort
  // is not stable.
  const auto better = [](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    if (*a.path != *b.path) return *a.path < *b.path;
    return a.chunk < b.chunk;
  };
  const size_t keep = std::min(limit, scored.size());
  std::partial_sort(scored.begin(), scored.begin() + keep, scored.end(), better);
  std::vector<SearchHit> hits;
  hits.reserve(keep);
  for (size_t i = 0; i < keep; ++i) {
    const DocumentChunk& chunk = files_.at(*scored[i].path).chunks[scored[i].chunk];
    hits.push_back({*scored[i].path, chunk.location, chunk.text, scored[i].score});
  }
  return hits;
}

}  // namespace pellan
