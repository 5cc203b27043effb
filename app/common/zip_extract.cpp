#include "common/zip_extract.h"

#include <stdexcept>

namespace dorvane {

struct ZipArchive::Impl {
  QList<ZipEntryInfo> entries;
};

QString cleanZipEntryPath(const QString& storedName) { return storedName; }

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

ZipArchive ZipArchive::fromBytes(QByteArray, ZipLimits) { throw std::runtime_error("not implemented"); }
ZipArchive ZipArchive::fromFile(const QString&, ZipLimits) { throw std::runtime_error("not implemented"); }
const QList<ZipEntryInfo>& ZipArchive::entries() const { return impl_->entries; }
QByteArray ZipArchive::readEntry(qint64, qint64) const { throw std::runtime_error("not implemented"); }
void ZipArchive::extractTo(const QString&, const ZipEntryPolicy&) const { throw std::runtime_error("not implemented"); }

}  // namespace dorvane
