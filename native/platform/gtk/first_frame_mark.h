#pragma once

// Benchmark builds only: prints "first-frame" on standard output once the page has loaded,
// rendered its root (when it has one) and painted two animation frames, so that a benchmark
// can time launch to first frame from outside the process.

#include <webkit2/webkit2.h>

#include <cstdio>

namespace kilu::platform::gtk {

inline void report_first_frame_when_painted(WebKitWebView* web_view)
{
    g_signal_connect(web_view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
        if (event != WEBKIT_LOAD_FINISHED)
            return;
        static constexpr char const* body = R"JS(
            return await new Promise((resolve) => {
              const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)));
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
            [](GObject*, GAsyncResult*, gpointer) {
                std::fputs("first-frame\n", stdout);
                std::fflush(stdout);
            },
            nullptr);
    }),
        nullptr);
}

}
