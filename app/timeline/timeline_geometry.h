#pragma once

// Where the timeline's parts are once laid out, read by the scroll coordination and the search after a frame.
#include <optional>

#include <QRectF>
#include <QString>

namespace dorvane {

class EntryItemRegistry;

class TimelineGeometry {
 public:
  virtual ~TimelineGeometry() = default;
  // The box, in scene coordinates, of what is registered under the key; none while it is not built, not shown
  // or has no height.
  virtual std::optional<QRectF> boxOf(const QString& key) const = 0;
};

// The geometry of the items an EntryItemRegistry holds. A key registered with a text position gives the box of
// that position's line (TextEdit.positionToRectangle).
class RegisteredItemGeometry final : public TimelineGeometry {
 public:
  explicit RegisteredItemGeometry(const EntryItemRegistry& registry) : registry_(registry) {}

  std::optional<QRectF> boxOf(const QString& key) const override;

 private:
  const EntryItemRegistry& registry_;
};

}  // namespace dorvane
