/*
 * Checks which device folders count as offering a GPU, and which environment settings follow from
 * that answer. The fixture makes a temporary folder and removes it afterwards, and the table test
 * rebuilds a "dri" folder inside it for every case. Links to /dev/null serve as character devices,
 * since creating a real device node needs privileges.
 */
#include "platform/web_painting.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using namespace kilu::platform;

namespace {

class DeviceFolder : public testing::Test {
protected:
    void SetUp() override
    {
        // `mkdtemp` replaces the X's in place, so it needs a writable buffer, and `pattern` holds
        // the real name only after the call.
        auto pattern = (fs::temp_directory_path() / "kilu-dri-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

}

TEST_F(DeviceFolder, OnlyAnOpenableCharacterDeviceNamedAsARenderNodeCounts)
{
    struct Case {
        char const* what;
        std::function<void(fs::path const&)> make;
        bool available;
    };
    Case const cases[] = {
        { "no folder", [](fs::path const& at) { fs::remove(at); }, false },
        { "an empty folder", [](fs::path const&) {}, false },
        { "a regular file with a render node's name",
            [](fs::path const& at) {
                std::ofstream(at / "renderD128") << "not a device";
                // Full permissions leave the file type as the only reason to refuse this entry.
                fs::permissions(at / "renderD128", fs::perms::all);
            },
            false },
        { "a character device with a display card's name", [](fs::path const& at) { fs::create_symlink("/dev/null", at / "card0"); },
            false },
        { "a character device with a render node's name",
            [](fs::path const& at) {
                fs::create_symlink("/dev/null", at / "card0");
                fs::create_symlink("/dev/null", at / "renderD128");
            },
            true },
        { "a render node name that leads nowhere", [](fs::path const& at) { fs::create_symlink(at / "missing", at / "renderD129"); },
            false },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.what);
        auto at = folder / "dri";
        // Clears what the previous case left behind. The "no folder" case then removes the fresh,
        // still empty folder itself.
        fs::remove_all(at);
        fs::create_directory(at);
        entry.make(at);
        EXPECT_EQ(gpu_render_node_available(at), entry.available);
    }
}

TEST(WebPainting, CompositingIsLeftOnOnlyWhereThereIsAGpu)
{
    using Defaults = std::vector<std::pair<std::string, std::string>>;
    // CPU rendering is set either way; only the compositing switch depends on the GPU. Comparing
    // vectors fixes the order of the pairs too.
    EXPECT_EQ(web_painting_defaults(true), (Defaults { { "WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1" } }));
    EXPECT_EQ(web_painting_defaults(false),
        (Defaults { { "WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1" }, { "WEBKIT_DISABLE_COMPOSITING_MODE", "1" } }));
}
