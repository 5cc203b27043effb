#pragma once

// The free-form parameters of a workflow node: a JSON object whose keys keep their order. The JSON value lives
// behind a shared pointer so that this header (included by the canvas and the screen) stays free of the JSON
// library; workflow_graph_json.h converts to and from nlohmann::ordered_json.
//
// Keys the application reads or writes: "value" (input text, set by the properties panel), "subtitle",
// "code", "prompt", "model", "duration", "status", "output", "readonlyGenerated". Others are carried unchanged.
#include <memory>

#include <QString>
#include <QStringList>
#include <QVariant>

namespace dorvane {

class WorkflowParams {
 public:
  struct Data;  // holds the JSON object; defined in workflow_params_data.h

  WorkflowParams();  // no parameters
  explicit WorkflowParams(std::shared_ptr<const Data> data);

  bool isEmpty() const;
  int size() const;
  bool contains(const QString& key) const;
  // In their order.
  QStringList keys() const;
  // The text form of a value: the empty text when the key is missing or null, a text as it is, anything else its
  // compact JSON (the number 5 gives "5", true gives "true").
  QString text(const QString& key) const;
  // The value as a QVariant (null, bool, number, QString, QVariantList, QVariantMap); invalid when missing.
  QVariant value(const QString& key) const;

  // A copy with `key` set to the text (replaced where it stands, or added at the end).
  WorkflowParams withText(const QString& key, const QString& text) const;

  const Data& data() const { return *data_; }
  // The same object (not just equal values).
  bool sameAs(const WorkflowParams& other) const { return data_ == other.data_; }
  friend bool operator==(const WorkflowParams& a, const WorkflowParams& b);

 private:
  std::shared_ptr<const Data> data_;
};

}  // namespace dorvane
