#include "detail_scripts.h"

#include <algorithm>

#include "body_fields.h"
#include "envelope.h"

namespace dorvane::standin {
namespace {

// Appends the parsed answers to `out` and returns "" or the error text. On an error `out` may
// already hold the earlier entries, so callers must discard it, as Set does with its local script.
std::string ReadScriptedAnswers(const nlohmann::json& description, std::deque<DetailAnswer>& out) {
  if (!description.contains("answers")) return "";
  const nlohmann::json& answers = description["answers"];
  if (!answers.is_array()) return "answers must be an array";
  for (const nlohmann::json& answer : answers) {
    if (!answer.is_object()) return "each answer must be an object";
    DetailAnswer scripted;
    if (answer.contains("httpStatus")) {
      const std::optional<int64_t> status = IntegerField(answer, "httpStatus");
      // The range is checked on the 64-bit value, before the cast to int could change it.
      if (!status || *status < 100 || *status > 599) return "httpStatus must be an HTTP status";
      scripted.http_status = static_cast<int>(*status);
    }
    // An explicit envelope wins whatever the status. Without one, {"httpStatus": 403} gets the
    // expired-login body and {"httpStatus": 500} a failure envelope with code "500". An empty
    // object keeps the default status 200 and is refused, because a success has no body that could
    // be made up.
    if (answer.contains("envelope")) {
      scripted.envelope = answer["envelope"];
    } else if (scripted.http_status == 403) {
      scripted.envelope = ExpiredLoginBody();
    } else if (scripted.http_status == 200) {
      return "an answer needs an envelope or an httpStatus";
    } else {
      scripted.envelope = FailureEnvelope(std::to_string(scripted.http_status), "服务异常");
    }
    out.push_back(std::move(scripted));
  }
  return "";
}

// Whether an item's "_facets" satisfy every condition: for each category, the item's value is one of the values.
bool DetailItemMatches(const nlohmann::json& item, const nlohmann::json& conditions) {
  if (!conditions.is_array()) return true;
  const nlohmann::json facets = item.is_object() && item.contains("_facets") ? item["_facets"] : nlohmann::json();
  for (const nlohmann::json& condition : conditions) {
    if (!condition.is_object()) continue;
    for (const auto& [category, values] : condition.items()) {
      // An empty or non-array value list puts no restriction on its category.
      if (!values.is_array() || values.empty()) continue;
      const std::string own = facets.is_object() ? TextField(facets, category) : "";
      // Values within a category are alternatives, while categories add up: {"a": ["1", "2"], "b":
      // ["3"]} needs a to be "1" or "2" and also b to be "3". Entries that are not strings match
      // nothing.
      if (std::none_of(values.begin(), values.end(),
                       [&](const nlohmann::json& value) { return value.is_string() && value == own; })) {
        return false;
      }
    }
  }
  return true;
}

// Works on its own copy, so the stored item keeps the "_facets" that later requests are matched
// against.
nlohmann::json WithoutFacets(nlohmann::json item) {
  if (item.is_object()) item.erase("_facets");
  return item;
}

}  // namespace

// Builds the new script in a local variable and moves it into its map only once the whole
// description has been read. A rejected description therefore leaves the previous script in force,
// and an accepted one starts with a request count of zero.
std::string DetailScripts::Set(const nlohmann::json& description) {
  const std::string kind = TextField(description, "kind");
  std::lock_guard lock(mutex_);
  if (kind == "caseSearch" || kind == "provisionSearch") {
    const std::string id = TextField(description, "id");
    TaskScript task;
    if (description.contains("statuses")) {
      const nlohmann::json& statuses = description["statuses"];
      if (!statuses.is_array()) return "statuses must be an array";
      for (const nlohmann::json& status : statuses) {
        // A status that is not a string is kept as its JSON text, so the number 3 becomes "3".
        task.statuses.push_back(status.is_string() ? status.get<std::string>() : status.dump());
      }
    }
    // Without "items" the script has an empty list; the samples are not mixed into a scripted
    // task.
    if (description.contains("items")) {
      if (!description["items"].is_array()) return "items must be an array";
      task.items = description["items"];
    }
    if (description.contains("filter")) task.filter = description["filter"];
    if (description.contains("total")) task.total = description["total"];
    if (description.contains("isEnd")) task.is_end = description["isEnd"];
    if (std::string error = ReadScriptedAnswers(description, task.answers); !error.empty()) return error;
    (kind == "caseSearch" ? case_tasks_ : provision_tasks_)[id] = std::move(task);
    return "";
  }
  std::map<std::string, DataScript>* scripts = nullptr;
  std::string key = TextField(description, "id");
  if (kind == "caseDetail") {
    scripts = &case_details_;
  } else if (kind == "similarCases") {
    scripts = &similar_cases_;
  } else if (kind == "legalContent") {
    scripts = &legal_contents_;
  } else if (kind == "factHover") {
    scripts = &fact_hovers_;
    // A cited article is identified by two fields, joined by a line feed. FactHover must build its
    // lookup key in the same way, or scripts would not be found.
    key = TextField(description, "factName") + "\n" + TextField(description, "factCnOrder");
  } else {
    return "kind must be caseSearch, provisionSearch, caseDetail, similarCases, legalContent or factHover";
  }
  DataScript script;
  // A script without "data" answers with null data, not with the sample.
  script.data = description.contains("data") ? description["data"] : nlohmann::json();
  if (std::string error = ReadScriptedAnswers(description, script.answers); !error.empty()) return error;
  (*scripts)[key] = std::move(script);
  return "";
}

void DetailScripts::Clear() {
  std::lock_guard lock(mutex_);
  case_tasks_.clear();
  provision_tasks_.clear();
  case_details_.clear();
  similar_cases_.clear();
  legal_contents_.clear();
  fact_hovers_.clear();
}

// Reading the list changes nothing: request counts stay and pending answers are only counted, not
// taken. Items too appear as a number.
nlohmann::json DetailScripts::List() const {
  std::lock_guard lock(mutex_);
  auto tasks = [](const std::map<std::string, TaskScript>& from) {
    nlohmann::json list = nlohmann::json::object();
    for (const auto& [id, task] : from) {
      list[id] = {{"statuses", task.statuses},
                  {"requests", task.requests},
                  {"items", task.items.size()},
                  {"pendingAnswers", task.answers.size()}};
    }
    return list;
  };
  auto data = [](const std::map<std::string, DataScript>& from) {
    nlohmann::json list = nlohmann::json::object();
    for (const auto& [id, script] : from) list[id] = {{"pendingAnswers", script.answers.size()}};
    return list;
  };
  return {{"caseSearch", tasks(case_tasks_)},        {"provisionSearch", tasks(provision_tasks_)},
          {"caseDetail", data(case_details_)},       {"similarCases", data(similar_cases_)},
          {"legalContent", data(legal_contents_)},   {"factHover", data(fact_hovers_)}};
}

std::optional<DetailAnswer> DetailScripts::TakeAnswer(std::deque<DetailAnswer>& answers) {
  if (answers.empty()) return std::nullopt;
  // The answer is moved out before pop_front destroys the element it came from.
  DetailAnswer answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

// Answers one request of a search task; the caller holds the mutex. `sample` matters only for an
// id that has no entry yet, and `camel_case` selects the naming of the total.
DetailAnswer DetailScripts::Page(std::map<std::string, TaskScript>& tasks, const std::string& id,
                                 const TaskScript& sample, int64_t page, int64_t size,
                                 const nlohmann::json& conditions, bool camel_case) {
  auto found = tasks.find(id);
  // An unknown id gets a stored entry, so that its request count carries over to the next call.
  // Such tasks also show up in List.
  if (found == tasks.end()) found = tasks.emplace(id, sample).first;
  TaskScript& task = found->second;
  // Counted before the queued answers are looked at, so a queued answer uses up a status position
  // as well. With one answer and statuses RUNNING, RUNNING, SUCCEEDED, the second request reports
  // the second status.
  const size_t request = task.requests++;
  if (std::optional<DetailAnswer> scripted = TakeAnswer(task.answers)) return *scripted;

  // The index stops at the last status: with three statuses, request index 5 becomes min(5, 2) =
  // 2. The empty case is handled first because size() - 1 would wrap around.
  const std::string status =
      task.statuses.empty() ? "SUCCEEDED" : task.statuses[std::min(request, task.statuses.size() - 1)];
  nlohmann::json data = {{"status", status}};
  nlohmann::json items = nlohmann::json::array();
  int64_t matching = 0;
  // Pages below 1 are treated as page 1. Page 3 of size 10 starts at index 20, so of 25 matches it
  // returns indices 20 to 24.
  const int64_t first = (std::max<int64_t>(page, 1) - 1) * size;
  for (const nlohmann::json& item : task.items) {
    if (!DetailItemMatches(item, conditions)) continue;
    if (matching >= first && matching < first + size) items.push_back(WithoutFacets(item));
    // Matches outside the page are counted too, because the total and the end flag need the full
    // number.
    ++matching;
  }
  const bool succeeded = status == "SUCCEEDED";
  // Until the status is SUCCEEDED the items and the filter stay empty and the computed total is 0,
  // as for a task still running. A scripted total is sent regardless.
  data["data"] = succeeded ? items : nlohmann::json::array();
  data["filter"] = succeeded ? task.filter : nlohmann::json::object();
  const nlohmann::json total = task.total ? *task.total : nlohmann::json(succeeded ? matching : 0);
  if (camel_case) {
    data["totalNum"] = total;
  } else {
    data["total_num"] = total;
    // With 25 matches and size 10, page 2 gives 20 >= 25, so not the end; page 3 gives 30 >= 25,
    // the end.
    data["is_end"] = task.is_end ? *task.is_end : nlohmann::json(succeeded && first + size >= matching);
  }
  return {200, SuccessEnvelope(std::move(data))};
}

DetailAnswer DetailScripts::Data(std::map<std::string, DataScript>& scripts, const std::string& key,
                                 nlohmann::json sample) {
  auto found = scripts.find(key);
  // Unlike Page, this stores nothing for an unknown key, as there is no request count to keep.
  if (found == scripts.end()) return {200, SuccessEnvelope(std::move(sample))};
  if (std::optional<DetailAnswer> scripted = TakeAnswer(found->second.answers)) return *scripted;
  return {200, SuccessEnvelope(found->second.data)};
}

DetailAnswer DetailScripts::CaseSearch(const std::string& fetch_id, int64_t page, int64_t size,
                                       const nlohmann::json& conditions) {
  std::lock_guard lock(mutex_);
  TaskScript sample;
  // The samples are built only for a fetch_id not seen before; afterwards Page ignores the empty
  // `sample`.
  if (case_tasks_.find(fetch_id) == case_tasks_.end()) {
    sample.items = detail_samples::CaseItems();
    sample.filter = detail_samples::CaseFilter();
  }
  return Page(case_tasks_, fetch_id, sample, page, size, conditions, false);
}

DetailAnswer DetailScripts::ProvisionSearch(const std::string& task_id, int64_t page, int64_t size,
                                            const nlohmann::json& conditions) {
  std::lock_guard lock(mutex_);
  TaskScript sample;
  if (provision_tasks_.find(task_id) == provision_tasks_.end()) {
    sample.items = detail_samples::ProvisionItems();
    sample.filter = detail_samples::ProvisionFilter();
  }
  return Page(provision_tasks_, task_id, sample, page, size, conditions, true);
}

DetailAnswer DetailScripts::CaseDetail(const std::string& case_id) {
  std::lock_guard lock(mutex_);
  // The sample is an argument, so it is built on each call, even when a script then replaces it.
  return Data(case_details_, case_id, detail_samples::CaseDetail(case_id));
}

DetailAnswer DetailScripts::SimilarCases(const std::string& case_id) {
  std::lock_guard lock(mutex_);
  return Data(similar_cases_, case_id, detail_samples::SimilarCases(case_id));
}

DetailAnswer DetailScripts::LegalContent(const std::string& fact_id) {
  std::lock_guard lock(mutex_);
  return Data(legal_contents_, fact_id, detail_samples::LegalContent(fact_id));
}

DetailAnswer DetailScripts::FactHover(const std::string& fact_name, const std::string& fact_cn_order) {
  std::lock_guard lock(mutex_);
  return Data(fact_hovers_, fact_name + "\n" + fact_cn_order, detail_samples::FactHover(fact_name, fact_cn_order));
}

}  // namespace dorvane::standin
