// Runs a fuzz target once over each input file, without fuzzing, for builds whose compiler
// has no libFuzzer. Arguments are files or folders; a folder's files are run in name order.
// Names that begin with "." (such as a .gitkeep) are not inputs. A run that finds no input at
// all fails, so that a corpus moved elsewhere is noticed instead of silently replaying nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);

namespace fs = std::filesystem;

static bool run_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Named before it runs: a failing input stops the process, and this line says which.
    std::fprintf(stderr, "replay %s\n", path.c_str());
    // A fresh allocation of exactly the input's size, as libFuzzer gives, so that a read past
    // the end is caught by the address sanitizer.
    auto* copy = new std::uint8_t[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), copy);
    LLVMFuzzerTestOneInput(copy, bytes.size());
    delete[] copy;
    return true;
}

int main(int argc, char** argv)
{
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        fs::path const argument(argv[i]);
        std::vector<fs::path> files;
        if (fs::is_directory(argument)) {
            for (auto const& entry : fs::recursive_directory_iterator(argument)) {
                if (entry.is_regular_file() && !entry.path().filename().string().starts_with("."))
                    files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
        } else if (fs::exists(argument)) {
            files.push_back(argument);
        } else {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 1;
        }
        for (auto const& file : files) {
            if (!run_file(file))
                return 1;
            ++count;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    std::fprintf(stderr, "replayed %zu inputs\n", count);
    return 0;
}
