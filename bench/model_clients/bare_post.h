// The bare peer of the client benchmarks: one POST through libcurl's easy
// interface as the client's transport makes it (a fresh handle, proxies
// off), for the time a request costs with nothing of ours around it.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>

namespace mardotel::bench {

inline std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The reply's body, or empty when the request failed or was not answered 200.
inline std::string BarePost(const std::string& url, const std::string& body, curl_slist* headers) {
    CURL* e = curl_easy_init();
    std::string out;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &out);
    long status = 0;
    if (curl_easy_perform(e) != CURLE_OK) out.clear();
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(e);
    return status == 200 ? out : std::string();
}

}  // namespace mardotel::bench
