/*
 * Makes one HTTP request per call on a libcurl handle of its own and returns what the tests
 * compare as a plain Reply. A failed transfer shows in result, while an HTTP error such as 404
 * still gives CURLE_OK with its number in status.
 */
#pragma once
// A plain libcurl fetch, to see the update service's answers as any client would.
#include <curl/curl.h>

#include <string>

namespace qx::test {

struct Reply {
  CURLcode result = CURLE_OK;
  long status = 0;
  std::string body;
  std::string contentRange;
  std::string location;
  std::string contentType;
  std::string retryAfter;
  curl_off_t contentLength = -1;
};

// libcurl aborts the transfer when this returns another count than it was given.
inline std::size_t Collect(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// Request -1 means the last one, so after redirects the final answer's field is read. The value
// belongs to the handle and is copied out before cleanup.
inline std::string Header(CURL* curl, const char* name) {
  curl_header* header = nullptr;
  if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return {};
  return header->value;
}

inline Reply Fetch(const std::string& url, const std::string& range = {}, bool head = false, bool follow = false,
            long timeout = 10, const std::string& userAgent = {}) {
  Reply reply;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  if (!range.empty()) headers = curl_slist_append(headers, ("Range: " + range).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (!userAgent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Keeps "../" in the path, which libcurl would otherwise resolve before sending.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_NOBODY, head ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  reply.result = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &reply.contentLength);
  reply.contentRange = Header(curl, "Content-Range");
  reply.location = Header(curl, "Location");
  reply.contentType = Header(curl, "Content-Type");
  reply.retryAfter = Header(curl, "Retry-After");
  // The handle refers to this list during the transfer, so it is freed only afterwards.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

}  // namespace qx::test
