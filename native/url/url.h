#pragma once

// URLs as the WHATWG URL Standard parses and serialises them. Every decision the native
// program takes about an address (which page the window may show, which deep link becomes a
// route, which outside address may reach the browser) reads the parsed record, never the
// caller's text.
//
// Input is UTF-8; a byte sequence that is not valid UTF-8 is read as U+FFFD, as a page's
// own parser would see it after decoding. Parsing never throws and never stops the process.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kilu::url {

enum class HostKind {
    // A domain after domain-to-ASCII: ASCII lower case.
    Domain,
    // Serialised in dotted-decimal form.
    Ipv4,
    // Serialised in compressed form inside square brackets.
    Ipv6,
    // The host of a URL with a non-special scheme, percent-encoded.
    Opaque,
    // The empty host ("file:///x", "sc://").
    Empty,
};

struct Host {
    HostKind kind { HostKind::Empty };
    // The host's serialisation: "example.com", "192.168.0.1", "[::1]", "" for the empty host.
    std::string serialized;
};

struct Url {
    // ASCII lower case, without the trailing ":".
    std::string scheme;
    // Percent-encoded as stored; empty when absent.
    std::string username;
    std::string password;
    std::optional<Host> host;
    // Absent when the URL names no port or names its scheme's default port.
    std::optional<std::uint16_t> port;
    // A URL with an opaque path ("mailto:a@b", "data:,x") keeps it whole in `opaque_path`;
    // every other URL has a list of segments.
    bool has_opaque_path { false };
    std::string opaque_path;
    std::vector<std::string> path;
    // Without the leading "?" / "#"; absent and empty differ ("a?" has an empty query).
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool is_special() const;
    bool has_credentials() const { return !username.empty() || !password.empty(); }

    // The URL serialiser, fragment included.
    std::string href() const;
    // The accessors of the URL interface of the standard, spelled as it spells them.
    std::string protocol() const; // "https:"
    std::string host_text() const; // hostname, then ":" and the port when there is one
    std::string hostname() const;
    std::string port_text() const; // "" or the decimal port
    std::string pathname() const;
    std::string search() const; // "" when the query is absent or empty, else "?" + query
    std::string hash() const; // "" when the fragment is absent or empty, else "#" + fragment
    // The ASCII serialisation of the URL's origin; "null" for an opaque origin.
    std::string origin() const;
};

// The basic URL parser, without and with a base URL. Answers nothing on failure.
std::optional<Url> parse(std::string_view input);
std::optional<Url> parse(std::string_view input, Url const& base);
// Parses `base` first; a base that does not parse makes the whole parse fail.
std::optional<Url> parse(std::string_view input, std::string_view base);

// The host parser for a special scheme: domain-to-ASCII (UTS #46 through libidn2), IPv4 in all
// its forms and IPv6. Answers nothing for a host the standard refuses.
std::optional<Host> parse_host(std::string_view input);

// application/x-www-form-urlencoded parsing: "&"-separated pairs, "+" as space,
// percent-decoding, then UTF-8 decoding with U+FFFD for invalid sequences. Empty pieces are
// skipped; a piece without "=" has an empty value.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);

}
