/*
 * Finds a request's first header by name ignoring letter case, and its first query parameter by
 * exact name.
 */
#include "net/http_message.h"

#include <strings.h>

std::string HttpRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    // Empty both when no header matches and when the matching header's value is empty.
    return {};
}

std::string HttpRequest::param(const std::string& name) const {
    for (const auto& [key, value] : params) {
        if (key == name) {
            return value;
        }
    }
    return {};
}
