/*
 * Builds the fixed sample answers of the detail paths as JSON. The values come only from an index
 * or the arguments, with no stored state or chance, so tests can count on exact numbers.
 * SampleCase is the source for the case side: CaseItems collects 25 of them, and the filter
 * counts, the case detail and the similar cases are derived from that list. The provision side
 * builds its own items and uses ChineseNumber for the article numbers.
 */
#include <array>
#include <string>

#include "detail_scripts.h"

namespace dorvane::standin::detail_samples {
namespace {

constexpr std::array<const char*, 5> kSampleParties = {"张某", "李某", "王某", "赵某", "陈某"};
constexpr std::array<const char*, 3> kSampleCauses = {"民间借贷纠纷", "买卖合同纠纷", "劳动争议"};
constexpr std::array<const char*, 2> kSamplePrograms = {"一审", "二审"};
constexpr std::array<const char*, 3> kSampleCourts = {"北京市朝阳区人民法院", "上海市浦东新区人民法院",
                                                      "广州市天河区人民法院"};
constexpr const char* kSampleLawId = "law-civil-code-contracts";
constexpr const char* kSampleLawName = "中华人民共和国民法典";

std::string SampleCaseId(int index) { return "case-" + std::to_string(index + 1); }

// Cycles through the lists above by index. Index 5 gives case-6 with cause 5 % 3 = 2 (劳动争议),
// program 5 / 3 % 2 = 1 (二审), the parties 张某 and 王某, and the date 2024-06-06. The program changes
// after each run of three causes, so every cause occurs with both programs.
nlohmann::json SampleCase(int index) {
  const std::string cause = kSampleCauses[index % kSampleCauses.size()];
  const std::string program = kSamplePrograms[(index / 3) % kSamplePrograms.size()];
  // The second party is two places further in a list of five, so nobody sues themselves.
  const std::string name = std::string(kSampleParties[index % kSampleParties.size()]) + "诉" +
                           kSampleParties[(index + 2) % kSampleParties.size()] + cause + "案（" +
                           std::to_string(index + 1) + "）";
  char date[16];
  // The day stays at 28 or below, which is valid in every month.
  std::snprintf(date, sizeof date, "2024-%02d-%02d", index % 12 + 1, index % 28 + 1);
  return {{"case_id", SampleCaseId(index)},
          {"case_name", name},
          {"court_name", kSampleCourts[index % kSampleCourts.size()]},
          {"judge_date", date},
          {"program", program},
          {"hit_paragraph", "本院认为，当事人之间的**" + cause + "**事实清楚，证据确实充分，依法应予支持。"},
          {"key_words", {cause, program, "合同"}},
          {"_facets", {{"案由", cause}, {"审理程序", program}}}};
}

}  // namespace

nlohmann::json CaseItems() {
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < 25; ++i) items.push_back(SampleCase(i));
  return items;
}

// Counts the samples per category: causes 9, 8 and 8, programs 13 and 12, each adding up to 25.
nlohmann::json CaseFilter() {
  // Starts as an object because value() throws on a null JSON value.
  nlohmann::json causes = nlohmann::json::object();
  nlohmann::json programs = nlohmann::json::object();
  for (const nlohmann::json& item : CaseItems()) {
    const std::string cause = item["_facets"]["案由"];
    const std::string program = item["_facets"]["审理程序"];
    causes[cause] = causes.value(cause, 0) + 1;
    programs[program] = programs.value(program, 0) + 1;
  }
  return {{"案由", causes}, {"审理程序", programs}};
}

nlohmann::json ProvisionItems() {
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < 12; ++i) {
    // True for i = 3, 7 and 11, so 3 of the 12 items are interpretations and 9 come from the
    // sample law.
    const bool interpretation = i % 4 == 3;
    const std::string name = interpretation ? "最高人民法院关于审理民间借贷案件适用法律若干问题的规定" : kSampleLawName;
    const std::string level = interpretation ? "司法解释" : "法律";
    // The article numbers follow i: the law starts at 577, and the first interpretation (i = 3)
    // gets 23.
    items.push_back({{"factId", interpretation ? "law-private-lending" : kSampleLawId},
                     {"factName", name},
                     {"factOrder", "第" + ChineseNumber(interpretation ? 20 + i : 577 + i) + "条"},
                     {"content", "当事人一方不履行合同义务或者履行合同义务不符合约定的，应当承担继续履行、采取补救措施"
                                 "或者赔偿损失等违约责任。"},
                     {"state", "现行有效"},
                     {"factLevel", level},
                     {"publishDepartment", interpretation ? "最高人民法院" : "全国人民代表大会"},
                     {"publishDate", interpretation ? "2020-12-29" : "2020-05-28"},
                     {"implementDate", "2021-01-01"},
                     {"_facets", {{"效力级别", level}, {"时效性", "现行有效"}}}});
  }
  return items;
}

nlohmann::json ProvisionFilter() {
  // These counts are written out and must be changed together with ProvisionItems, whose 12 items
  // split into 9 and 3.
  return {{"效力级别", {{"法律", 9}, {"司法解释", 3}}}, {"时效性", {{"现行有效", 12}}}};
}

nlohmann::json CaseDetail(const std::string& case_id) {
  nlohmann::json base;
  for (nlohmann::json item : CaseItems()) {
    if (item["case_id"] == case_id) base = std::move(item);
  }
  // An unknown id gets the first sample's content under the requested id, so the caller never
  // receives an empty detail.
  if (base.is_null()) {
    base = SampleCase(0);
    base["case_id"] = case_id;
  }
  // "detail" is a list of objects with one key each, the section title, which keeps the sections
  // in order.
  return {{"case_id", base["case_id"]},
          {"case_name", base["case_name"]},
          {"court_name", base["court_name"]},
          {"judge_date", base["judge_date"]},
          {"key_words", base["key_words"]},
          {"detail",
           {{{"基本案情",
              {{"content", "原告诉称，被告向原告借款人民币十万元，约定三个月内归还，到期后经多次催要未果。\n\n"
                           "被告辩称，借款已部分归还，剩余款项因经营困难暂无力偿还。"},
               {"summary", "借款到期未还，原告诉请归还本金及利息。"}}}},
            {{"裁判要旨",
              {{"content", "借贷关系成立且合法有效，借款人应当按照约定的期限返还借款。"},
               {"summary", "借款人应按约还款。"}}}},
            {{"裁判结果", {{"content", "被告于判决生效之日起十日内偿还原告借款本金及利息。"}, {"summary", ""}}}}}}};
}

// Takes the first three other cases in list order: case-1 gives case-2, case-3 and case-4, and an
// unknown id gives case-1 to case-3.
nlohmann::json SimilarCases(const std::string& case_id) {
  nlohmann::json similar = nlohmann::json::array();
  for (nlohmann::json item : CaseItems()) {
    if (item["case_id"] == case_id) continue;
    // Works on a copy of the item, cut down to the id, name, court, date and key words.
    item.erase("_facets");
    item.erase("hit_paragraph");
    item.erase("program");
    similar.push_back(std::move(item));
    if (similar.size() == 3) break;
  }
  return similar;
}

nlohmann::json LegalContent(const std::string& fact_id) {
  nlohmann::json articles = nlohmann::json::array();
  for (int i = 1; i <= 36; ++i) {
    articles.push_back({{"factOrder", "第" + ChineseNumber(i) + "条"},
                        {"content", i == 1 ? std::string("为了保护民事主体的合法权益，调整民事关系，维护社会和经济秩序，"
                                                         "适应中国特色社会主义发展要求，弘扬社会主义核心价值观，根据宪法，"
                                                         "制定本法。")
                                           : "依法成立的合同，对当事人具有法律约束力。当事人应当按照约定全面履行自己的"
                                             "义务（第" + ChineseNumber(i) + "条示例）。"}});
  }
  // Any other id gets the same text, with the id in brackets after the law's name to tell the
  // answers apart.
  return {{"factName", fact_id == kSampleLawId ? kSampleLawName : kSampleLawName + std::string("（") + fact_id + "）"},
          {"factLevel", "法律"},
          {"state", "现行有效"},
          {"publishDate", "2020-05-28"},
          {"implementDate", "2021-01-01"},
          {"publishDepartment", "全国人民代表大会"},
          {"data", std::move(articles)}};
}

nlohmann::json FactHover(const std::string& fact_name, const std::string& fact_cn_order) {
  // An empty name falls back to the sample law; the article number is returned as it was given.
  return {{"factName", fact_name.empty() ? kSampleLawName : fact_name},
          {"factCnOrder", fact_cn_order},
          {"content", "当事人一方不履行合同义务或者履行合同义务不符合约定的，应当承担继续履行、采取补救措施或者赔偿"
                      "损失等违约责任。"},
          {"state", "现行有效"},
          {"factLevel", "法律"},
          {"publishDepartment", "全国人民代表大会"},
          {"publishDate", "2020-05-28"},
          {"implementDate", "2021-01-01"}};
}

// Writes 1 to 9999 in Chinese numerals; zero and negative numbers give 零. The thousands digit is
// cut to one place, so larger numbers are outside its range.
std::string ChineseNumber(int number) {
  static constexpr std::array<const char*, 10> kDigits = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  if (number <= 0) return kDigits[0];
  std::string text;
  const int hundreds = number / 100 % 10;
  const int tens = number / 10 % 10;
  const int ones = number % 10;
  if (number >= 1000) text += std::string(kDigits[number / 1000 % 10]) + "千";
  if (hundreds > 0) {
    text += std::string(kDigits[hundreds]) + "百";
  } else if (number >= 1000 && (tens > 0 || ones > 0)) {
    // Stands for an empty hundreds place when something follows: 1005 becomes 一千零五, while 1000
    // stays 一千.
    text += kDigits[0];
  }
  if (tens > 0) {
    // Only 10 to 19 drop the leading 一: 15 is 十五, but 110 is 一百一十.
    if (!(number < 20 && tens == 1)) text += kDigits[tens];
    text += "十";
  } else if (hundreds > 0 && ones > 0) {
    // Fills an empty tens place, as in 101, 一百零一. With no hundreds, as in 1005, the 零 is already
    // there and must not be doubled.
    text += kDigits[0];
  }
  if (ones > 0) text += kDigits[ones];
  return text;
}

}  // namespace dorvane::standin::detail_samples
