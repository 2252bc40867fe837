/*
 * Runs the URL parser against two JSON case files and against hand-written tables. The JSON tests
 * load an array, skip its bare strings, turn every other entry into a problem text that is empty
 * on success, and gather those texts so that one assertion at the end reports all failing cases
 * together. The table tests pin form decoding, accessors, ports, credentials, base resolution and
 * host kinds, and the last test feeds in very long inputs. Most failure messages carry the input,
 * because many cases share one assertion.
 */
#include "url/url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace kilu;
using url::Url;

namespace {

nlohmann::json load_wpt_data(char const* name)
{
    // The folder comes from a macro that the build has to define. Binary mode hands the file's
    // bytes to the JSON parser unchanged.
    std::ifstream file(std::string(KILU_WPT_URL_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file.is_open()) << "cannot open " << name;
    // With exceptions off, bad JSON gives a discarded value instead of a throw. A file that did
    // not open ends the same way, since the check above records a failure but does not return. A
    // discarded value is not an array, so the callers' `is_array` assertion stops the test there.
    return nlohmann::json::parse(file, nullptr, false);
}

// Quotes a value for a failure message; a stray byte shows as U+FFFD instead of throwing.
std::string quote_for_message(std::string const& text)
{
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string describe_case(nlohmann::json const& entry)
{
    std::string text = "input " + entry.at("input").dump();
    // `contains` has to come first because `at` throws on a missing key. Both JSON tests use this
    // function, and an entry without a base or with a null one is described by its input alone.
    if (entry.contains("base") && !entry.at("base").is_null())
        text += " base " + entry.at("base").dump();
    return text;
}

// Ties a key of the JSON case to the way its actual value is read from a parsed URL. A null `read`
// means that the value is a plain data member, which `read_accessor` picks by name.
struct Accessor {
    char const* name;
    std::string (Url::*read)() const;
};

// The names must match the JSON keys exactly: `check_url_case` skips a name that the entry lacks,
// so a misspelt row would compare nothing and still pass. `username` and `password` are data
// members of `Url`, so no member function pointer can stand for them.
constexpr Accessor accessors[] = {
    { "href", &Url::href },
    { "protocol", &Url::protocol },
    { "username", nullptr },
    { "password", nullptr },
    { "host", &Url::host_text },
    { "hostname", &Url::hostname },
    { "port", &Url::port_text },
    { "pathname", &Url::pathname },
    { "search", &Url::search },
    { "hash", &Url::hash },
    { "origin", &Url::origin },
};

std::string read_accessor(Url const& parsed, Accessor const& accessor)
{
    if (accessor.read)
        return (parsed.*accessor.read)();
    // The `string_view` compares the characters, where two `char const*` would compare addresses.
    // Every null row other than "username" reads the password, so another data member in the table
    // needs its own branch here.
    return std::string_view(accessor.name) == "username" ? parsed.username : parsed.password;
}

// Everything wrong with one case of urltestdata.json, or nothing when it passes.
std::string check_url_case(nlohmann::json const& entry)
{
    std::string input = entry.at("input").get<std::string>();
    // `at` makes the key mandatory, and a case without a base must say so with null. Null selects
    // the one-argument parse, which is not the same as passing an empty base text.
    nlohmann::json const& base = entry.at("base");
    auto parsed = base.is_null() ? url::parse(input) : url::parse(input, base.get<std::string>());
    // A missing "failure" key counts as false. When failure is expected, a refused parse is the
    // pass and returns the empty string; the accessors are not looked at in either outcome.
    if (entry.value("failure", false))
        return parsed ? "parsed as " + parsed->href() + " but must fail" : std::string();
    if (!parsed)
        return "failed to parse";
    std::string problems;
    for (auto const& accessor : accessors) {
        // An entry need not list every component; only the keys it holds are compared.
        if (!entry.contains(accessor.name))
            continue;
        std::string expected = entry.at(accessor.name).get<std::string>();
        std::string actual = read_accessor(*parsed, accessor);
        // Mismatches are added up instead of returning at the first, so one case can report
        // several. A wrong port would add: port is "80", expected "";
        if (actual != expected)
            problems
                += std::string(accessor.name) + " is " + quote_for_message(actual) + ", expected " + quote_for_message(expected) + "; ";
    }
    return problems;
}

}

TEST(UrlConformance, EveryCaseOfUrlTestDataPasses)
{
    auto cases = load_wpt_data("urltestdata.json");
    ASSERT_TRUE(cases.is_array());
    std::size_t total = 0;
    std::size_t passed = 0;
    std::ostringstream failures;
    for (auto const& entry : cases) {
        // A bare string in the array carries no case, and `at("input")` would throw on it. It is
        // left out of `total` as well, so it cannot upset the final comparison.
        if (entry.is_string())
            continue;
        ++total;
        std::string problem = check_url_case(entry);
        if (problem.empty())
            ++passed;
        else
            failures << describe_case(entry) << ": " << problem << "\n";
    }
    std::printf("urltestdata.json: %zu of %zu cases pass\n", passed, total);
    // Without this floor an empty array would pass, since zero of zero cases is also "all".
    // Exactly 800 cases are still too few.
    EXPECT_GT(total, 800u) << "the data file lost most of its cases";
    EXPECT_EQ(passed, total) << failures.str();
}

TEST(UrlConformance, EveryCaseOfToAsciiPasses)
{
    auto cases = load_wpt_data("toascii.json");
    ASSERT_TRUE(cases.is_array());
    std::size_t total = 0;
    std::size_t passed = 0;
    std::ostringstream failures;
    for (auto const& entry : cases) {
        // Strings are skipped before counting, as in the test above.
        if (entry.is_string())
            continue;
        ++total;
        std::string input = entry.at("input").get<std::string>();
        // The input is placed where the host belongs, with a known path behind it. The path shows
        // whether the input stayed inside the host: "a/b" would give the host "a" and the path
        // "/b/x".
        auto parsed = url::parse("https://" + input + "/x");
        nlohmann::json const& output = entry.at("output");
        std::string problem;
        // A null output means that the host has to be refused, so here a successful parse is the
        // problem.
        if (output.is_null()) {
            if (parsed)
                problem = "host " + parsed->host_text() + " but must be refused";
        } else if (!parsed) {
            problem = "refused, expected " + output.get<std::string>();
        } else {
            // `host_text` includes a port that is not the scheme's default, so an input that
            // slipped a port in would differ here too.
            if (parsed->host_text() != output.get<std::string>())
                problem = "host " + parsed->host_text() + ", expected " + output.get<std::string>();
            else if (parsed->pathname() != "/x")
                problem = "path " + parsed->pathname();
        }
        if (problem.empty())
            ++passed;
        else
            failures << describe_case(entry) << ": " << problem << "\n";
    }
    std::printf("toascii.json: %zu of %zu cases pass\n", passed, total);
    EXPECT_GT(total, 80u) << "the data file lost most of its cases";
    EXPECT_EQ(passed, total) << failures.str();
}

TEST(UrlFormUrlencoded, DecodesPairsAsFormsSendThem)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        char const* input;
        Pairs expected;
    };
    // The text is split before it is decoded, so "%2B=%26" is one pair, "+" and "&", and its
    // escaped "&" separates nothing. A plain "+" becomes a space but a decoded one stays. Only the
    // first "=" splits a pair, empty pieces between "&" signs give no pair, and a "%" without two
    // hex digits stays as written.
    Case const cases[] = {
        { "a+b=c+d", { { "a b", "c d" } } },
        { "%2D=%2d", { { "-", "-" } } },
        { "a=b&&c", { { "a", "b" }, { "c", "" } } },
        { "&&", {} },
        { "", {} },
        { "name", { { "name", "" } } },
        { "=value", { { "", "value" } } },
        { "a=b=c", { { "a", "b=c" } } },
        { "a=%zz&%4=%", { { "a", "%zz" }, { "%4", "%" } } },
        { "%2B=%26", { { "+", "&" } } },
        { "k=%C3%A9%E2%82%AC", { { "k", "\xC3\xA9\xE2\x82\xAC" } } },
        // A lone continuation byte and a truncated sequence each read as U+FFFD.
        { "k=%80&%E2%82=v", { { "k", "\xEF\xBF\xBD" }, { "\xEF\xBF\xBD", "v" } } },
        { "k=\xFF", { { "k", "\xEF\xBF\xBD" } } },
    };
    for (auto const& test : cases)
        EXPECT_EQ(url::parse_form_urlencoded(test.input), test.expected) << "input " << test.input;
}

TEST(UrlAccessors, EmptyAndAbsentPartsReadAlike)
{
    auto empty_query = url::parse("https://h/?#");
    ASSERT_TRUE(empty_query);
    ASSERT_TRUE(empty_query->query.has_value());
    EXPECT_EQ(*empty_query->query, "");
    EXPECT_EQ(empty_query->search(), "");
    ASSERT_TRUE(empty_query->fragment.has_value());
    EXPECT_EQ(empty_query->hash(), "");
    EXPECT_EQ(empty_query->href(), "https://h/?#");

    auto no_query = url::parse("https://h/");
    ASSERT_TRUE(no_query);
    EXPECT_FALSE(no_query->query.has_value());
    EXPECT_FALSE(no_query->fragment.has_value());
    EXPECT_EQ(no_query->href(), "https://h/");
}

TEST(UrlAccessors, DefaultPortsAreDroppedAndOthersKept)
{
    struct Case {
        char const* input;
        std::optional<std::uint16_t> port;
        char const* host;
        char const* href;
    };
    // The port is compared as a number, so "0443" is 443 and is dropped for https. The same 443 is
    // kept for http, whose default differs, and "sc" has no default, so its 80 stays. A colon with
    // no digits after it means no port.
    Case const cases[] = {
        { "https://h:443/", std::nullopt, "h", "https://h/" },
        { "https://h:0443/", std::nullopt, "h", "https://h/" },
        { "https://h:8443/", 8443, "h:8443", "https://h:8443/" },
        { "http://h:443/", 443, "h:443", "http://h:443/" },
        { "wss://h:443", std::nullopt, "h", "wss://h/" },
        { "ftp://h:21/", std::nullopt, "h", "ftp://h/" },
        { "sc://h:80/", 80, "h:80", "sc://h:80/" },
        { "https://h:/", std::nullopt, "h", "https://h/" },
    };
    for (auto const& test : cases) {
        auto parsed = url::parse(test.input);
        ASSERT_TRUE(parsed) << test.input;
        EXPECT_EQ(parsed->port, test.port) << test.input;
        EXPECT_EQ(parsed->host_text(), test.host) << test.input;
        EXPECT_EQ(parsed->href(), test.href) << test.input;
    }
    // 65535 is the largest port, so this is the first value refused. The next one, just under
    // 10^20, does not fit in 64 bits either, so a plain running total would wrap before a check at
    // the end could see it.
    EXPECT_FALSE(url::parse("https://h:65536/"));
    EXPECT_FALSE(url::parse("https://h:99999999999999999999/"));
}

TEST(UrlAccessors, CredentialsAreSeenWhicheverHalfIsPresent)
{
    struct Case {
        char const* input;
        bool credentials;
        char const* username;
        char const* password;
    };
    // An "@" or ":@" with nothing around it leaves both halves empty and does not count as
    // credentials. In "a@b@h" the last "@" ends the user information, and the earlier one becomes
    // part of the user name as "%40".
    Case const cases[] = {
        { "https://user:pw@h/", true, "user", "pw" },
        { "https://user@h/", true, "user", "" },
        { "https://:pw@h/", true, "", "pw" },
        { "https://@h/", false, "", "" },
        { "https://:@h/", false, "", "" },
        { "https://h/", false, "", "" },
        { "https://a@b@h/", true, "a%40b", "" },
    };
    for (auto const& test : cases) {
        auto parsed = url::parse(test.input);
        ASSERT_TRUE(parsed) << test.input;
        EXPECT_EQ(parsed->has_credentials(), test.credentials) << test.input;
        EXPECT_EQ(parsed->username, test.username) << test.input;
        EXPECT_EQ(parsed->password, test.password) << test.input;
    }
}

TEST(UrlAccessors, AParsedBaseServesLikeItsText)
{
    auto base = url::parse("https://example.com/a/b?q#f");
    ASSERT_TRUE(base);
    struct Case {
        char const* input;
        char const* href;
    };
    // From "/a/b" the reference "../../../c" first loses "b", then "a", and the remaining ".." has
    // nothing left to remove, which gives "/c". An empty reference keeps the base's path and query
    // but drops its fragment.
    Case const cases[] = {
        { "c", "https://example.com/a/c" },
        { "../../../c", "https://example.com/c" },
        { "?x", "https://example.com/a/b?x" },
        { "#g", "https://example.com/a/b?q#g" },
        { "//other/", "https://other/" },
        { "", "https://example.com/a/b?q" },
    };
    for (auto const& test : cases) {
        // The two overloads, one taking a parsed record and one taking text, must agree on every
        // reference.
        auto from_record = url::parse(test.input, *base);
        auto from_text = url::parse(test.input, "https://example.com/a/b?q#f");
        ASSERT_TRUE(from_record && from_text) << test.input;
        EXPECT_EQ(from_record->href(), test.href) << test.input;
        EXPECT_EQ(from_text->href(), test.href) << test.input;
    }
    EXPECT_FALSE(url::parse("x", "not a base")) << "a base that does not parse fails the parse";
    EXPECT_FALSE(url::parse("x", *url::parse("mailto:a@b"))) << "an opaque path cannot be a base";
}

TEST(UrlHost, ParsesEachKindOfHost)
{
    struct Case {
        char const* input;
        url::HostKind kind;
        char const* serialized;
    };
    Case const cases[] = {
        { "EXAMPLE.com", url::HostKind::Domain, "example.com" },
        { "b\xC3\xBC"
          "cher.de",
            url::HostKind::Domain, "xn--bcher-kva.de" },
        { "0x7f.1", url::HostKind::Ipv4, "127.0.0.1" },
        { "0300.0250.0.01", url::HostKind::Ipv4, "192.168.0.1" },
        { "4294967295", url::HostKind::Ipv4, "255.255.255.255" },
        { "1.2.3.4.", url::HostKind::Ipv4, "1.2.3.4" },
        { "0x", url::HostKind::Ipv4, "0.0.0.0" },
        { "[0:0:0:0:0:0:0:1]", url::HostKind::Ipv6, "[::1]" },
        { "[1:0:0:2:0:0:0:3]", url::HostKind::Ipv6, "[1:0:0:2::3]" },
        { "[1:0::2:3:4:5:6]", url::HostKind::Ipv6, "[1::2:3:4:5:6]" },
        { "[::ffff:192.168.0.1]", url::HostKind::Ipv6, "[::ffff:c0a8:1]" },
        { "ex%41mple.com", url::HostKind::Domain, "example.com" },
    };
    for (auto const& test : cases) {
        auto host = url::parse_host(test.input);
        ASSERT_TRUE(host) << test.input;
        EXPECT_EQ(host->kind, test.kind) << test.input;
        EXPECT_EQ(host->serialized, test.serialized) << test.input;
    }
    // 4294967296 is 2^32, one past the last address, and with four parts each may hold one byte,
    // so 256 is too large. "a%2Fb" is refused because the host is percent-decoded before its
    // characters are checked, and a "/" cannot stand in a host.
    for (char const* refused :
        { "", "4294967296", "1.2.3.256", "1.2.3.4.5", "[::1", "[1::2::3]", "a b", "a%2Fb", "%zz%", "xn--a.\xC3\x9F" })
        EXPECT_FALSE(url::parse_host(refused)) << refused;
}

TEST(UrlHost, UnicodeDomainsFollowTheJoinerDirectionAndNormalisationRules)
{
    struct Case {
        char const* input;
        char const* host;
    };
    Case const accepted[] = {
        // A non-joiner between letters that join, also across a transparent vowel mark.
        { "\u0628\u200C\u0627", "xn--mgbb899q" },
        { "\u0628\u064E\u200C\u0627", "xn--mgbb8i611i" },
        // Joiners after a virama.
        { "\u0915\u094D\u200C\u0937", "xn--11b2ezcs70k" },
        { "\u0915\u094D\u200D\u0937", "xn--11b2ezcw70k" },
        // Composition, with marks given in either order, and Hangul jamo.
        { "e\u0301", "xn--9ca" },
        { "e\u0323\u0302", "xn--qlg" },
        { "e\u0302\u0323", "xn--qlg" },
        { "\u1100\u1161\u11A8", "xn--p39a" },
        { "\u00DF\u0301", "xn--zca60i" },
        // A Georgian capital maps to its small letter.
        { "\u10A0", "xn--rkj" },
        // Right-to-left labels beside left-to-right ones, ending in a digit or a mark.
        { "\u05D0.a", "xn--4db.a" },
        { "a.\u05D0", "a.xn--4db" },
        { "\u05D0\u0661", "xn--4db40a" },
        { "\u05D0\u05B7", "xn--fdb3c" },
        { "a\u05B7", "xn--a-lgc" },
    };
    // Both orders of the two marks on "e" must end in the same label, because the text is
    // normalised before it is encoded.
    for (auto const& test : accepted) {
        auto host = url::parse_host(test.input);
        ASSERT_TRUE(host) << test.input;
        EXPECT_EQ(host->serialized, test.host) << test.input;
    }
    char const* const refused[] = {
        "a\u200Cb", // the letters around the non-joiner do not join
        "\u0627\u200C\u0628", // ALEF joins only to the letter before it
        "\u0915\u200D\u0937", // a joiner without a virama
        "\u0301a", // a label starting with a mark
        "1.\u05D0", // in a right-to-left domain every label must start with a letter
        "\u05D01\u0661", // European and Arabic digits in one right-to-left label
        "\u05D0-", // a right-to-left label ending in a neutral character
        "xn--zca\u00E9.com", // an A-label may not carry non-ASCII text
    };
    // EXPECT rather than ASSERT lets the remaining inputs run after one of them fails.
    for (char const* input : refused)
        EXPECT_FALSE(url::parse_host(input)) << input;
}

TEST(UrlHost, ADomainEndingInANumberMustBeAnAddress)
{
    // The last label decides: a number there makes the whole host an IPv4 address or nothing.
    EXPECT_FALSE(url::parse("http://example.1/"));
    // A bare "0x" counts as a number, just as it does as a whole host, where it reads as 0.0.0.0.
    EXPECT_FALSE(url::parse("http://example.0x/"));
    auto letters = url::parse("http://1.example/");
    ASSERT_TRUE(letters);
    EXPECT_EQ(letters->host->kind, url::HostKind::Domain);
    // The empty label after a trailing dot is not taken as the last one, so this is still an
    // address, and the dot is gone from the hostname.
    auto trailing_dot = url::parse("http://1.2.3.4./");
    ASSERT_TRUE(trailing_dot);
    EXPECT_EQ(trailing_dot->hostname(), "1.2.3.4");
}

TEST(UrlRobustness, HostileInputsEndInAnAnswer)
{
    // Megabyte-long parts must come back (as a URL or as a refusal) without exhausting the stack
    // or the sanitizers' patience; the answers are checked so that nothing is silently dropped.
    std::string many_segments = "https://h/";
    // Each round adds a segment and takes it away again, so 600,000 bytes of path must collapse to
    // the bare root.
    for (int i = 0; i < 100000; ++i)
        many_segments += "a/../";
    auto collapsed = url::parse(many_segments);
    ASSERT_TRUE(collapsed);
    EXPECT_EQ(collapsed->href(), "https://h/");

    std::string long_label;
    // Even steps add a three-byte character and odd steps a two-byte one, which makes a single
    // label of 200,000 characters and 500,000 bytes.
    for (int i = 0; i < 200000; ++i)
        long_label += i % 2 ? "\xC3\xA9" : "\xE2\x82\xAC";
    auto unicode_host = url::parse("https://" + long_label + "/");
    ASSERT_TRUE(unicode_host);
    std::string const& host = unicode_host->host->serialized;
    // The message shows only the first 40 characters, since the whole host would flood the log.
    EXPECT_TRUE(host.starts_with("xn--")) << host.substr(0, 40);
    // The A-label reads back as the same host.
    auto again = url::parse("https://" + host + ".\xC3\xA9/");
    ASSERT_TRUE(again);
    // The second label makes the host non-ASCII again. The long label, already encoded, must come
    // through unchanged beside the new one.
    EXPECT_EQ(again->hostname(), host + ".xn--9ca");

    std::string invalid_bytes(1 << 20, '\xFF');
    auto replaced = url::parse("sc:" + invalid_bytes);
    ASSERT_TRUE(replaced);
    // Each invalid byte becomes U+FFFD, which is three bytes in UTF-8 and is written as
    // "%EF%BF%BD", nine characters for one byte of input.
    EXPECT_EQ(replaced->opaque_path.size(), invalid_bytes.size() * 9);

    // An address may hold only one "::", as "[1::2::3]" shows above, so this long run of colons
    // has to be refused.
    std::string deep_brackets = "http://[" + std::string(100000, ':') + "]/";
    EXPECT_FALSE(url::parse(deep_brackets));
}
