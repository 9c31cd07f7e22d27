// A stand-in for libFuzzer's driver in builds without it (the gcc sanitizer build): runs the
// target once on every file named, and on every file under every folder named, the way libFuzzer's
// -runs=0 replays a corpus. Options (arguments starting with '-') are libFuzzer's and are ignored.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool RunFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<uint8_t> bytes(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    size_t runs = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-')
            continue;
        const fs::path root = argv[i];
        std::error_code error;
        if (fs::is_directory(root, error)) {
            std::vector<fs::path> files;
            for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
                 it.increment(error))
                if (it->is_regular_file())
                    files.push_back(it->path());
            // A fixed order, so that a failure replays the same way every time.
            std::sort(files.begin(), files.end());
            for (const fs::path& file : files)
                ok = RunFile(file) && ok, ++runs;
        } else if (fs::is_regular_file(root, error)) {
            ok = RunFile(root) && ok;
            ++runs;
        } else {
            std::fprintf(stderr, "replay: no such file or folder: %s\n", root.c_str());
            ok = false;
        }
        if (error) {
            std::fprintf(
                stderr, "replay: cannot list %s: %s\n", root.c_str(), error.message().c_str());
            ok = false;
        }
    }
    std::fprintf(stderr, "replay: %zu inputs\n", runs);
    return ok ? 0 : 1;
}
