/*
 * Pins the exact text of the shell's content security policies and marker scripts, along with the
 * main window, updater and deep link settings. The application policy is followed in stages: the
 * builder given its origins directly, the finished text carried by the application configuration,
 * then the policy the platform layer picks for a given asset path. The tests share no fixture and
 * build their values afresh, so they can run in any order. Because whole strings are compared, a
 * deliberate change to a directive has to be made here too.
 */
#include "shell/app.h"
#include "shell/web_content.h"

#include <gtest/gtest.h>

#include <array>

using namespace kilu;

TEST(WebContent, ContentSecurityPolicyHasEveryDirectiveInOrder)
{
    // The three origins land in connect-src alone, after 'self' and in the order given. 'self'
    // does not cover another scheme or port, so each has to be spelled out.
    EXPECT_EQ(shell::content_security_policy({ "kilu-ipc://localhost", "http://kilu-ipc.localhost", "http://127.0.0.1:3001" }),
        "default-src 'self'; worker-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
        "font-src 'self' data:; media-src 'self' blob:; connect-src 'self' kilu-ipc://localhost http://kilu-ipc.localhost "
        "http://127.0.0.1:3001; frame-src 'self' blob:; object-src 'none'; base-uri 'self'; form-action 'none'; "
        "frame-ancestors 'none'");
    // With no extra origins the directive must close straight after 'self', without a stray space
    // before the semicolon.
    EXPECT_NE(shell::content_security_policy({}).find("; connect-src 'self'; frame-src 'self' blob:; "), std::string::npos);
}

TEST(WebContent, ApplicationPolicyNamesTheBridgeAndTheApiOrigin)
{
    auto policy = shell::app_config().content_security_policy;
    // The semicolons at both ends of the searched text make it match the whole directive: one more
    // origin after port 3001 would fail.
    EXPECT_NE(policy.find("; connect-src 'self' kilu-ipc://localhost http://kilu-ipc.localhost http://127.0.0.1:3001; "), std::string::npos)
        << policy;
    // No hash or nonce ever joins style-src: it would switch 'unsafe-inline' off.
    EXPECT_NE(policy.find("; style-src 'self' 'unsafe-inline'; "), std::string::npos);
}

TEST(WebContent, MarkerScriptsAreExact)
{
    // Properties defined with only a value are read-only and cannot be redefined, so later page
    // code cannot change these markers.
    EXPECT_EQ(shell::desktop_marker_script("0.1.6", true),
        "Object.defineProperties(window, {__KILU_CLIENT_DESKTOP__: {value: true}, __KILU_CLIENT_DESKTOP_VERSION__: {value: \"0.1.6\"}, "
        "__KILU_CLIENT_DESKTOP_UPDATES__: {value: true}});");
    // The version sits inside a JavaScript string literal, so a quote, backslash or line break
    // must arrive escaped. U+2028 counts as a line break in older engines.
    EXPECT_EQ(shell::desktop_marker_script("1.0 \"beta\"\\\n\u2028", false),
        "Object.defineProperties(window, {__KILU_CLIENT_DESKTOP__: {value: true}, __KILU_CLIENT_DESKTOP_VERSION__: {value: "
        "\"1.0 \\\"beta\\\"\\\\\\n\\u2028\"}, __KILU_CLIENT_DESKTOP_UPDATES__: {value: false}});");
    EXPECT_EQ(shell::window_controls_script(), "window.__KILU_CLIENT_WINDOW_CONTROLS__ = true;");
}

TEST(WebContent, MainWindowEntry)
{
    auto config = shell::app_config();
    // A fatal check, because front() on an empty list is undefined.
    ASSERT_EQ(config.windows.size(), 1u);
    auto const& main = config.windows.front();
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.page, "index.html");
    EXPECT_EQ(main.title, "Kilu Rezurod");
    EXPECT_EQ(std::make_pair(main.width, main.height), std::make_pair(1440, 940));
    EXPECT_EQ(std::make_pair(main.min_width, main.min_height), std::make_pair(1280, 800));
    EXPECT_EQ(main.title_bar, platform::TitleBar::Overlay);
    EXPECT_EQ(main.appearance, platform::Appearance::Light);
    EXPECT_EQ((std::array<int, 4> { main.background.red, main.background.green, main.background.blue, main.background.alpha }),
        (std::array<int, 4> { 86, 106, 116, 255 }));
    // A version bump must change this line; the same number in the marker test is just an
    // argument.
    EXPECT_EQ(config.metadata.version, "0.1.6");
    EXPECT_EQ(config.updater.endpoints.size(), 1u);
    EXPECT_TRUE(config.updater.endpoints[0].ends_with("/rezurod-updates"));
    EXPECT_TRUE(config.updater.require_signed_version);
    EXPECT_EQ(config.deep_links.schemes, std::vector<std::string> { "kilu-client" });
}

TEST(WebContent, ReaderPolicyIsThePagePolicyFramedOnlyByTheApplication)
{
    // base-uri, form-action and frame-ancestors do not fall back to default-src, so they are
    // written out. Media, frames and objects are not listed and therefore get 'none'.
    EXPECT_EQ(shell::reader_content_security_policy(),
        "default-src 'none'; script-src 'self' kilu://localhost; style-src 'self' kilu://localhost; worker-src 'self' blob:; "
        "connect-src 'self' kilu://localhost; font-src 'self' kilu://localhost; img-src 'self' data: blob:; base-uri 'none'; "
        "form-action 'none'; frame-ancestors 'self'");
}

TEST(WebContent, ReaderFilesGetTheReaderPolicyAndOpaqueReadersAndEverythingElseTheApplicationPolicy)
{
    auto config = shell::app_config();
    auto const& app = config.content_security_policy;
    auto const reader = shell::reader_content_security_policy();
    // The reader policy says frame-ancestors 'self', so this proves the two policies differ; if
    // they were equal, the loop could not tell which one a path received.
    ASSERT_NE(app.find("frame-ancestors 'none'"), std::string::npos);

    struct Case {
        char const* path;
        bool reader;
    };
    // Only paths below a top-level pdf-reader folder count. The near misses cover the bare name, a
    // longer name with the same start, the folder nested under another, and the empty path.
    for (auto const& [path, is_reader] : {
             Case { "pdf-reader/index.html", true },
             Case { "pdf-reader/reader.js", true },
             Case { "pdf-reader/vendor/pdf.worker.js", true },
             Case { "pdf-reader/vendor/cmaps/UniJIS-UTF16-H.bcmap", true },
             Case { "index.html", false },
             Case { "static/js/index-abc.js", false },
             Case { "pdf-reader", false },
             Case { "pdf-reader.html", false },
             Case { "pdf-readers/index.html", false },
             Case { "static/pdf-reader/index.html", false },
             Case { "", false },
         }) {
        EXPECT_EQ(platform::asset_content_security_policy(config, path), is_reader ? reader : app) << path;
        // Only the reader's own files may be read by its sandboxed frame's opaque origin.
        EXPECT_EQ(platform::asset_cross_origin_reader(config, path), is_reader ? "null" : "") << path;
    }
}
