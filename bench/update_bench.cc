// Update benchmark: installing a real update package (verify the signature, unpack, check the
// program, stage beside the target, flush, rename over it, flush the folder) beside its baseline
// in the same run and the same folder: a bare write of the same unpacked bytes to a new file,
// flushed, renamed into place and the folder flushed. Prints the medians and the ratio.
//
// usage: kilu-bench-update <public key, base64> <package.gz> <signature file> <version> <platform> <folder> [runs]

#include "median.h"
#include "platform/fd.h"
#include "updater/install.h"
#include "updater/minisign.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace kilu;
namespace fs = std::filesystem;

[[noreturn]] static void fail(std::string const& what)
{
    std::fprintf(stderr, "update bench: %s\n", what.c_str());
    std::exit(1);
}

static std::vector<std::uint8_t> read_all(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path.string());
    return { std::istreambuf_iterator<char>(in), {} };
}

static void write_whole(fs::path const& path, std::vector<std::uint8_t> const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        fail("cannot write " + path.string());
}

// The baseline: the bytes to a new file in the folder, flushed, renamed over the target, the
// folder flushed.
static void copy_and_flush(fs::path const& folder, fs::path const& target, std::vector<std::uint8_t> const& bytes)
{
    auto staging = folder / ".baseline-staging";
    int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0)
        fail("cannot create the baseline file");
    std::size_t written = 0;
    while (written < bytes.size()) {
        auto step = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (step <= 0)
            fail("cannot write the baseline file");
        written += static_cast<std::size_t>(step);
    }
    if (::fsync(fd) != 0)
        fail("cannot flush the baseline file");
    ::close(fd);
    if (::rename(staging.c_str(), target.c_str()) != 0)
        fail("cannot rename the baseline file");
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0)
        fail("cannot flush the folder");
    ::close(dir);
}

int main(int argc, char** argv)
{
    if (argc < 7)
        fail("usage: kilu-bench-update <public key> <package.gz> <signature> <version> <platform> <folder> [runs]");
    auto key = updater::parse_public_key(argv[1]);
    if (key.is_error())
        fail(key.error().message);
    auto package = read_all(argv[2]);
    auto signature_bytes = read_all(argv[3]);
    std::string signature(signature_bytes.begin(), signature_bytes.end());
    std::string comment = updater::signed_version_comment(argv[4], argv[5]);
    fs::path folder = argv[6];
    int runs = argc > 7 ? std::max(3, std::atoi(argv[7])) : 7;

    auto unpacked = updater::unpack_package(package, 512u * 1024 * 1024);
    if (unpacked.is_error())
        fail(unpacked.error().message);
    auto const& program = unpacked.value();

    auto target = folder / "kilu-clients-desktop";
    auto baseline_target = folder / "kilu-clients-desktop-baseline";
    write_whole(target, program);
    write_whole(baseline_target, program);
    fs::permissions(target, fs::perms(0755));

    double install = median_ms(runs, [&] {
        // Each round replaces the file the last one put there, as a real update replaces the
        // running program.
        auto identity = updater::executable_at(target);
        if (identity.is_error())
            fail(identity.error().message);
        auto verified = updater::verify(key.value(), signature, package, comment);
        if (verified.is_error())
            fail(verified.error().message);
        if (auto done = updater::install_package(identity.value(), package); done.is_error())
            fail(done.error().message);
    });
    double baseline = median_ms(runs, [&] { copy_and_flush(folder, baseline_target, program); });
    // Where the install's time goes, step by step.
    double verify_only = median_ms(runs, [&] {
        if (updater::verify(key.value(), signature, package, comment).is_error())
            fail("verify");
    });
    double unpack_only = median_ms(runs, [&] {
        if (updater::unpack_package(package, 512u * 1024 * 1024).is_error())
            fail("unpack");
    });

    std::printf("update: %.1f MiB package, %.1f MiB program, %d runs\n", package.size() / 1048576.0, program.size() / 1048576.0, runs);
    std::printf("  install (verify, unpack, stage, flush, rename): %.1f ms\n", install);
    std::printf("  baseline (write the same bytes, flush, rename): %.1f ms\n", baseline);
    std::printf("  ratio: %.2fx\n", install / baseline);
    std::printf("  of the install: verify %.1f ms, unpack %.1f ms\n", verify_only, unpack_only);
    return 0;
}
