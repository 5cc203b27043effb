#pragma once

// The working folder the knowledge-index benchmarks search: 2,000 mixed Chinese and Latin text files of about
// 10 KB each (about 20 MB) in 40 subfolders, as .txt, .md, .csv and .json (the JSON ones hold the text in a
// "text" member), made the same way on every run; and the queries both benchmarks ask.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace dorvane::bench {

inline constexpr int kLegalCorpusFileCount = 2000;
inline constexpr size_t kLegalCorpusBytesPerFile = 10 * 1024;

inline const char* const kLegalChineseWords[] = {
    "合同", "违约", "责任", "原告", "被告", "诉讼", "请求", "判决", "仲裁", "条款",
    "证据", "赔偿", "损失", "租赁", "买卖", "借款", "利息", "担保", "履行", "解除",
    "法院", "审理", "当事人", "权利", "义务", "期限", "送达", "管辖", "执行", "调解"};
inline const char* const kLegalLatinWords[] = {
    "contract", "breach", "liability", "plaintiff", "defendant", "claim", "judgment", "arbitration", "clause",
    "evidence", "damages", "lease", "loan", "interest", "guarantee", "termination", "court", "hearing", "party",
    "notice", "deadline", "Section", "Article", "Payment", "Delivery", "settlement", "appeal", "statute"};

// One document of about kLegalCorpusBytesPerFile bytes: sentences of twelve words, six in ten Chinese.
inline std::string makeLegalDocument(std::mt19937& random) {
  std::string text;
  std::uniform_int_distribution<size_t> chinese(0, std::size(kLegalChineseWords) - 1);
  std::uniform_int_distribution<size_t> latin(0, std::size(kLegalLatinWords) - 1);
  std::uniform_int_distribution<int> coin(0, 9);
  while (text.size() < kLegalCorpusBytesPerFile) {
    for (int i = 0; i < 12; ++i) {
      if (coin(random) < 6) {
        text += kLegalChineseWords[chinese(random)];
      } else {
        text += ' ';
        text += kLegalLatinWords[latin(random)];
        text += ' ';
      }
    }
    text += coin(random) < 3 ? "。\n" : "，";
  }
  return text;
}

// Writes the corpus into `folder` (created if missing); the bytes written.
inline std::uintmax_t writeLegalCorpus(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::mt19937 random(20261216);
  const char* const extensions[] = {".txt", ".md", ".csv", ".json"};
  std::uintmax_t totalBytes = 0;
  for (int i = 0; i < kLegalCorpusFileCount; ++i) {
    const std::filesystem::path file =
        folder / ("folder" + std::to_string(i % 40)) / ("doc" + std::to_string(i) + extensions[i % 4]);
    std::filesystem::create_directories(file.parent_path());
    std::string text = makeLegalDocument(random);
    if (i % 4 == 3) text = nlohmann::json{{"text", text}}.dump();
    std::ofstream(file, std::ios::binary) << text;
    totalBytes += text.size();
  }
  return totalBytes;
}

// Chinese, Latin and mixed queries, one word to several.
inline std::vector<std::string> legalCorpusQueries() {
  return {"违约责任", "arbitration clause", "原告 被告", "Termination notice",
          "借款利息", "court judgment appeal", "合同解除", "evidence",
          "租赁 lease", "当事人的权利义务", "settlement 调解", "statute"};
}

}  // namespace dorvane::bench
