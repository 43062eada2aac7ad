/*
 * Builds the JSON records that name a file, in a form that stays valid JSON text even when the
 * name is not UTF-8.
 */
#include "zunhost/json_records.h"

#include "zunhost/names.h"
#include "zunhost/utf8_text.h"

namespace zunhost {

// With the replace handler, invalid UTF-8 comes out as U+FFFD; the default handler would throw.
std::string dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

nlohmann::json fileRecord(const std::string& file) {
    nlohmann::json j;
    j["schema"] = kJsonSchema;
    bool valid = true;
    j["file"] = jsonSafeName(file, &valid);
    if (!valid) {
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        // Two digits a byte, high half first: 0xFF gives "ff". The escaped name alone is
        // ambiguous, as a name may itself hold the text "\xff".
        for (unsigned char c : file) {
            hex.push_back(digits[c >> 4]);
            hex.push_back(digits[c & 15]);
        }
        j["fileHex"] = hex;
    }
    return j;
}

nlohmann::json errorJson(const std::string& file, const Error& e, const std::string& message) {
    nlohmann::json j = fileRecord(file);
    j["error"] = message.empty() ? std::string(e.what()) : message;
    j["code"] = errorCodeName(e.code());
    j["status"] = exitStatusOf(e.kind());
    return j;
}

}  // namespace zunhost
