/*
 * Issues and checks login tokens of three dot-separated Base64 parts: header, payload and an
 * HMAC-SHA256 over the first two. Checking looks at the shape and the header's algorithm first,
 * then the signature, and reads the payload and its expiry only once the signature matches. The
 * signing and checking functions take the key as an argument; issue_token and verify_token fetch
 * it from the setting for each call and read the clock. A refused token gives an empty optional
 * without a reason.
 */
#include "auth/token.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "auth/base64.h"
#include "auth/crypto.h"
#include "auth/secret_key.h"
#include "util/json.h"
#include "util/json_text.h"

namespace tbn {
namespace {

constexpr std::string_view kHeader = R"({"typ":"JWT","alg":"HS256"})";
constexpr int kMaxDepth = 16;

// Thrown from the parse callback to abandon a text at once, both for a repeated key and for
// nesting beyond kMaxDepth.
struct DuplicateKey {};

std::string encode_part(std::string_view bytes) {
    return base64_encode(bytes, Base64Alphabet::url_safe, Base64Padding::unpadded);
}

std::optional<std::string> decode_part(std::string_view text) {
    return base64_decode(text, Base64Alphabet::url_safe, Base64Padding::unpadded);
}

// A JSON object whose objects hold each key once; anything else is none.
std::optional<nlohmann::json> parse_strict_object(std::string_view text) {
    // Holds the keys of each object still open, innermost last, so a key may recur in a different
    // object: {"a":{"a":1}} passes and {"a":1,"a":2} does not. The library alone would accept the
    // second and keep just one of the values.
    std::vector<std::set<std::string>> seen;
    const auto callback = [&](int depth, nlohmann::json::parse_event_t event,
                              nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (depth > kMaxDepth) throw DuplicateKey{};
        if (event == Event::object_start) seen.emplace_back();
        if (event == Event::object_end) seen.pop_back();
        if (event == Event::key && !seen.back().insert(parsed.get<std::string>()).second) {
            throw DuplicateKey{};
        }
        // True keeps the value in the result; the callback only watches.
        return true;
    };
    try {
        auto value = nlohmann::json::parse(text.begin(), text.end(), callback);
        if (value.is_object()) return value;
    } catch (const DuplicateKey&) {
    } catch (const nlohmann::json::exception&) {
    }
    return std::nullopt;
}

std::optional<Claims> read_claims(std::string_view payload_text) {
    const auto payload = parse_strict_object(payload_text);
    if (!payload) return std::nullopt;
    // Both claims are required, and sub must be a string. Other members are ignored.
    const auto sub = payload->find("sub");
    const auto exp = payload->find("exp");
    if (sub == payload->end() || !sub->is_string() || exp == payload->end()) return std::nullopt;
    const auto expiry = json_int64(*exp);
    if (!expiry) return std::nullopt;
    return Claims{sub->get<std::string>(), *expiry};
}

// The algorithm is fixed in the code and the header merely has to agree, so a token that names
// another one, such as "none", is refused before any MAC is computed.
bool header_is_hs256(std::string_view header_part) {
    const auto text = decode_part(header_part);
    if (!text) return false;
    const auto header = parse_strict_object(*text);
    if (!header) return false;
    const auto alg = header->find("alg");
    return alg != header->end() && alg->is_string() && *alg == "HS256";
}

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string sign_token(std::string_view header_json, std::string_view payload_json,
                       std::string_view key) {
    // The MAC covers the encoded text rather than the JSON, so a check can run over the received
    // characters without serialising anything again.
    std::string signing_input = encode_part(header_json) + "." + encode_part(payload_json);
    const auto signature = hmac_sha256(key, signing_input);
    return signing_input + "." + encode_part(signature);
}

std::string make_token(const Claims& claims, std::string_view key) {
    // The ordered type keeps sub before exp; the plain one would sort the keys by name.
    nlohmann::ordered_json payload;
    payload["sub"] = claims.sub;
    payload["exp"] = claims.exp;
    return sign_token(kHeader, json_dump(payload), key);
}

std::optional<Claims> check_token(std::string_view token, std::string_view key, std::int64_t now) {
    const auto first_dot = token.find('.');
    const auto last_dot = token.rfind('.');
    // Equal positions mean a single dot, as in "a.b". With more than two, as in "a.b.c.d", the
    // middle part becomes "b.c" and is refused by its own dot below.
    if (first_dot == std::string_view::npos || first_dot == last_dot) return std::nullopt;
    const auto header_part = token.substr(0, first_dot);
    const auto payload_part = token.substr(first_dot + 1, last_dot - first_dot - 1);
    if (payload_part.find('.') != std::string_view::npos) return std::nullopt;
    if (!header_is_hs256(header_part)) return std::nullopt;

    const auto signature = decode_part(token.substr(last_dot + 1));
    if (!signature ||
        !constant_time_equal(hmac_sha256(key, token.substr(0, last_dot)), *signature)) {
        return std::nullopt;
    }
    const auto payload_text = decode_part(payload_part);
    if (!payload_text) return std::nullopt;
    auto claims = read_claims(*payload_text);
    // The leeway extends the life of a token: with an expiry of 1000 and a leeway of 10, it would
    // pass up to and including second 1010.
    if (!claims || claims->exp < now - kTokenLeewaySeconds) return std::nullopt;
    return claims;
}

Result<std::string> issue_token(std::string_view subject) {
    const auto exp = now_seconds() + kTokenLifetimeSeconds;
    const auto key = secret_key_setting();
    if (!key) return fail(missing_secret_key_message());
    return make_token(Claims{std::string(subject), exp}, *key);
}

// Without a usable key every token is refused, and the setting logs the reason.
std::optional<Claims> verify_token(std::string_view token) {
    const auto key = secret_key_setting();
    return key ? check_token(token, *key, now_seconds()) : std::nullopt;
}

}  // namespace tbn
