#pragma once

// Owners of libcurl's easy handles and header lists. libcurl's own header stays out of here: these types travel
// in interfaces (a provider's request headers) that many files include and few of them call libcurl.

#include <string>

// As libcurl declares them.
typedef void CURL;
struct curl_slist;

namespace borvik {

// Owns one libcurl easy handle (which may be null) and cleans it up on destruction.
class CurlHandle {
 public:
  CurlHandle() = default;
  explicit CurlHandle(CURL* handle) : handle_(handle) {}
  ~CurlHandle();
  CurlHandle(CurlHandle&& other) noexcept : handle_(other.release()) {}
  CurlHandle& operator=(CurlHandle&& other) noexcept;
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  CURL* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Gives up ownership without cleaning up.
  CURL* release();
  // Cleans up the current handle and takes `handle` instead.
  void reset(CURL* handle = nullptr);

 private:
  CURL* handle_ = nullptr;
};

// Owns one libcurl header list (which may be null) and frees the whole list on destruction.
class CurlSlist {
 public:
  CurlSlist() = default;
  explicit CurlSlist(curl_slist* list) : list_(list) {}
  ~CurlSlist();
  CurlSlist(CurlSlist&& other) noexcept : list_(other.release()) {}
  CurlSlist& operator=(CurlSlist&& other) noexcept;
  CurlSlist(const CurlSlist&) = delete;
  CurlSlist& operator=(const CurlSlist&) = delete;

  // Appends one header line ("Name: value"); throws std::bad_alloc when libcurl cannot copy it, leaving the list
  // as it was.
  void Append(const std::string& line);

  curl_slist* get() const { return list_; }
  explicit operator bool() const { return list_ != nullptr; }
  curl_slist* release();
  void reset(curl_slist* list = nullptr);

 private:
  curl_slist* list_ = nullptr;
};

}  // namespace borvik
