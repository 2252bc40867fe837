#pragma once

// How the web view paints, chosen once at start-up from the environment and the machine.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kilu::platform {

// Whether `folder` (the system's /dev/dri) holds a DRM render node, a character device named
// "renderD<n>", that this user can open for reading and writing. Without one there is no GPU
// driver the web view could use, and every frame goes through a software GL.
bool gpu_render_node_available(std::filesystem::path const& folder);

// The environment variables the web engine is to be started with, as (name, value) pairs; each
// is set only where the environment does not already name it, so that packagers and users can
// choose either way.
//   - Web content is painted on the CPU: the GPU path costs the first frame with text,
//     gradients and the web font seconds of shader compiling on a software GL, and earns
//     nothing on the app's screens of text and forms.
//   - Without a render node, the page is not composited either: the compositor draws every
//     frame through a software GL, which compiles its shaders with LLVM on the first frames
//     (about half a second each on this kind of machine) and holds a GL context in every web
//     process. Pages of text and forms need none of it.
std::vector<std::pair<std::string, std::string>> web_painting_defaults(bool gpu_render_node);

}
