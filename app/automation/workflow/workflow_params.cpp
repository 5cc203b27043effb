/*
 * Reads and copies the JSON object behind a node's parameters. Copies share one block of constant
 * data, and withText clones that block before changing it, so earlier copies keep their values.
 * Both constructors fall back to a single shared empty block instead of null, which is why the
 * accessors dereference without a check.
 */
#include "automation/workflow/workflow_params.h"

#include "automation/workflow/workflow_params_data.h"

namespace dorvane {
namespace {

const std::shared_ptr<const WorkflowParams::Data>& emptyWorkflowParamsData() {
  static const auto kEmpty = std::make_shared<const WorkflowParams::Data>();
  return kEmpty;
}

}  // namespace

WorkflowParams::WorkflowParams() : data_(emptyWorkflowParamsData()) {}

WorkflowParams::WorkflowParams(std::shared_ptr<const Data> data) : data_(data ? std::move(data) : emptyWorkflowParamsData()) {}

bool WorkflowParams::isEmpty() const { return data_->object.empty(); }

int WorkflowParams::size() const { return static_cast<int>(data_->object.size()); }

bool WorkflowParams::contains(const QString& key) const { return data_->object.contains(utf8(key)); }

QStringList WorkflowParams::keys() const {
  QStringList keys;
  for (const auto& [key, value] : data_->object.items()) keys.append(fromUtf8(key));
  return keys;
}

QString WorkflowParams::text(const QString& key) const { return textOf(member(data_->object, utf8(key).c_str())); }

QVariant WorkflowParams::value(const QString& key) const {
  // Uses find so that a missing key gives an invalid QVariant, apart from a key holding null.
  const auto it = data_->object.find(utf8(key));
  if (it == data_->object.end()) return {};
  return jsonToVariantValue(*it);
}

WorkflowParams WorkflowParams::withText(const QString& key, const QString& text) const {
  auto data = std::make_shared<Data>(*data_);
  data->object[utf8(key)] = utf8(text);
  return WorkflowParams(std::move(data));
}

bool operator==(const WorkflowParams& a, const WorkflowParams& b) {
  // Shared data is equal at once; only separate blocks need the deep comparison.
  return a.data_ == b.data_ || a.data_->object == b.data_->object;
}

}  // namespace dorvane
