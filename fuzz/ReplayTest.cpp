// Runs a fuzz target over its stored corpus, the reproducers of faults found before included, so
// that the ordinary test run catches a regression. Built with the ordinary compiler: no fuzzing
// engine is needed to replay inputs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzCorpus, EveryStoredInputRunsCleanly) {
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(MORVANE_FUZZ_CORPUS))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_GE(inputs.size(), 5u) << "the corpus in " << MORVANE_FUZZ_CORPUS << " is missing";
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.filename().string());
        std::vector<uint8_t> bytes(static_cast<size_t>(std::filesystem::file_size(path)));
        std::ifstream(path, std::ios::binary)
            .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A failing input aborts the whole run; its name is printed first.
        std::fprintf(stderr, "%s (%zu bytes)\n", path.filename().c_str(), bytes.size());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    }
}
