/*
 * Builds a zip archive in memory from uncompressed entries. One pass appends each entry's local
 * header, name and content to the archive and collects its central directory record in a second
 * string; the directory and an end record then close the file. An entry's two records must agree
 * on CRC, sizes and name.
 */
#include "zip_builder.h"

#include <zlib.h>

#include <cstdint>

namespace dorvane::standin {
namespace {

// Writes the lowest byte first on any machine: 0x04034b50 becomes 50 4b 03 04. Higher bits are cut
// off, so sizes and offsets must fit in 32 bits, and name lengths and the entry count in 16.
void PutLittleEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// 1 January 2026, 00:00, in MS-DOS form.
constexpr uint16_t kDosTime = 0;
// Years since 1980 start at bit 9, the month at bit 5, the day at bit 0: 46 * 512 + 32 + 1 =
// 23585.
constexpr uint16_t kDosDate = ((2026 - 1980) << 9) | (1 << 5) | 1;
// Version 2.0; general purpose flag bit 11: names are UTF-8.
constexpr uint16_t kVersion = 20;
constexpr uint16_t kUtf8Names = 1 << 11;

}  // namespace

std::string BuildStoredZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string archive;
  std::string directory;
  for (const auto& [name, content] : entries) {
    const uint32_t crc = static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    // Taken before the header is appended, as the directory must point at the header's start.
    // After a first entry with a 5-byte name and 10 bytes of content, the second starts at 30 + 5
    // + 10 = 45.
    const uint64_t offset = archive.size();
    PutLittleEndian(archive, 0x04034b50, 4);
    PutLittleEndian(archive, kVersion, 2);
    PutLittleEndian(archive, kUtf8Names, 2);
    PutLittleEndian(archive, 0, 2);  // stored
    PutLittleEndian(archive, kDosTime, 2);
    PutLittleEndian(archive, kDosDate, 2);
    PutLittleEndian(archive, crc, 4);
    // Compressed and plain size, equal because nothing is compressed.
    PutLittleEndian(archive, content.size(), 4);
    PutLittleEndian(archive, content.size(), 4);
    PutLittleEndian(archive, name.size(), 2);
    PutLittleEndian(archive, 0, 2);
    archive += name;
    archive += content;

    PutLittleEndian(directory, 0x02014b50, 4);
    PutLittleEndian(directory, (3 << 8) | kVersion, 2);  // made by: Unix
    PutLittleEndian(directory, kVersion, 2);
    PutLittleEndian(directory, kUtf8Names, 2);
    PutLittleEndian(directory, 0, 2);
    PutLittleEndian(directory, kDosTime, 2);
    PutLittleEndian(directory, kDosDate, 2);
    PutLittleEndian(directory, crc, 4);
    PutLittleEndian(directory, content.size(), 4);
    PutLittleEndian(directory, content.size(), 4);
    PutLittleEndian(directory, name.size(), 2);
    PutLittleEndian(directory, 0, 2);                        // extra
    PutLittleEndian(directory, 0, 2);                        // comment
    PutLittleEndian(directory, 0, 2);                        // disk
    PutLittleEndian(directory, 0, 2);                        // internal attributes
    // The Unix mode belongs in the upper 16 bits, and readers take it as such because of the "made
    // by" value above.
    PutLittleEndian(directory, uint64_t(0100644) << 16, 4);  // a regular file, rw-r--r--
    PutLittleEndian(directory, offset, 4);
    directory += name;
  }
  const uint64_t directory_offset = archive.size();
  archive += directory;
  // Written even without entries, which gives a valid empty archive of 22 bytes.
  PutLittleEndian(archive, 0x06054b50, 4);
  PutLittleEndian(archive, 0, 2);
  PutLittleEndian(archive, 0, 2);
  PutLittleEndian(archive, entries.size(), 2);
  PutLittleEndian(archive, entries.size(), 2);
  PutLittleEndian(archive, directory.size(), 4);
  PutLittleEndian(archive, directory_offset, 4);
  PutLittleEndian(archive, 0, 2);
  return archive;
}

}  // namespace dorvane::standin
