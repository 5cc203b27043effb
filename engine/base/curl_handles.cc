/*
 * Gives each libcurl easy handle and string list a single owner that frees it with the matching
 * libcurl call. A move releases the pointer from the source and resets the target with it, so the
 * two never hold it together.
 */
#include "base/curl_handles.h"

#include <curl/curl.h>

#include <new>
#include <utility>

namespace borvik {

CurlHandle::~CurlHandle() { reset(); }

CurlHandle& CurlHandle::operator=(CurlHandle&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

CURL* CurlHandle::release() { return std::exchange(handle_, nullptr); }

void CurlHandle::reset(CURL* handle) {
  CURL* old = std::exchange(handle_, handle);
  if (old != nullptr) curl_easy_cleanup(old);
}

CurlSlist::~CurlSlist() { reset(); }

CurlSlist& CurlSlist::operator=(CurlSlist&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void CurlSlist::Append(const std::string& line) {
  curl_slist* appended = curl_slist_append(list_, line.c_str());
  // On failure libcurl leaves the existing list as it was, so `list_` is assigned only after this
  // check and the destructor can still free it.
  if (appended == nullptr) throw std::bad_alloc();
  list_ = appended;
}

curl_slist* CurlSlist::release() { return std::exchange(list_, nullptr); }

void CurlSlist::reset(curl_slist* list) {
  curl_slist* old = std::exchange(list_, list);
  if (old != nullptr) curl_slist_free_all(old);
}

}  // namespace borvik
