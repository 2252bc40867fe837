#pragma once

// Benchmark builds only: prints "first-frame" on standard output once the page has loaded,
// rendered its root (when it has one) and painted two animation frames, so that a benchmark
// can time launch to first frame from outside the process. A second line, "page-timing"
// followed by JSON, gives the page's own clock at that moment and its navigation, paint,
// script and mark timings, for the start-up breakdown. When the page then shows Home's
// figures (a signed-in start), "home-interactive" follows once they are painted.

#include <webkit2/webkit2.h>

#include <cstdio>

namespace kilu::platform::gtk {

inline void report_home_when_painted(WebKitWebView* web_view)
{
    // Home's overview list holds its figures only once the home snapshot has been read.
    static constexpr char const* body = R"JS(
        return await new Promise((resolve) => {
          if (!document.getElementById('root')) return resolve(false);
          const until = performance.now() + 60000;
          const look = () => {
            if (document.querySelector('ul[aria-label="Your overview"] li'))
              requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)));
            else if (performance.now() < until) setTimeout(look, 5);
            else resolve(false);
          };
          look();
        });
    )JS";
    webkit_web_view_call_async_javascript_function(
        web_view, body, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer) {
            auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
            if (!value)
                return;
            if (jsc_value_to_boolean(value)) {
                std::fputs("home-interactive\n", stdout);
                std::fflush(stdout);
            }
            g_object_unref(value);
        },
        nullptr);
}

inline void report_first_frame_when_painted(WebKitWebView* web_view)
{
    g_signal_connect(web_view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
        if (event != WEBKIT_LOAD_FINISHED)
            return;
        static constexpr char const* body = R"JS(
            return await new Promise((resolve) => {
              const timing = () => {
                const navigation = performance.getEntriesByType('navigation')[0];
                const entries = performance.getEntries()
                  .filter((entry) => entry.entryType !== 'navigation')
                  .map((entry) => ({
                    type: entry.entryType,
                    name: entry.name.replace(/^[a-z]+:\/\/[^/]+/, ''),
                    start: Math.round(entry.startTime),
                    end: Math.round(entry.responseEnd ?? entry.startTime + entry.duration),
                  }));
                return JSON.stringify({
                  ...marks,
                  now: Math.round(performance.now()),
                  responseEnd: navigation && Math.round(navigation.responseEnd),
                  domInteractive: navigation && Math.round(navigation.domInteractive),
                  domContentLoaded: navigation && Math.round(navigation.domContentLoadedEventEnd),
                  loadEnd: navigation && Math.round(navigation.loadEventEnd),
                  entries,
                });
              };
              const marks = {};
              const painted = () => {
                marks.ready = Math.round(performance.now());
                requestAnimationFrame(() => {
                  marks.frame = Math.round(performance.now());
                  requestAnimationFrame(() => resolve(timing()));
                });
              };
              const ready = () => {
                const root = document.getElementById('root');
                if (document.readyState === 'complete' && (!root || root.firstElementChild)) painted();
                else setTimeout(ready, 1);
              };
              ready();
            });
        )JS";
        webkit_web_view_call_async_javascript_function(
            view, body, -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* object, GAsyncResult* result, gpointer) {
                std::fputs("first-frame\n", stdout);
                std::fflush(stdout);
                auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
                if (!value)
                    return;
                if (jsc_value_is_string(value)) {
                    auto* text = jsc_value_to_string(value);
                    std::printf("page-timing %s\n", text);
                    std::fflush(stdout);
                    g_free(text);
                }
                g_object_unref(value);
                report_home_when_painted(WEBKIT_WEB_VIEW(object));
            },
            nullptr);
    }),
        nullptr);
}

}
