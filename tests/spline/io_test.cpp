// The host core's file writer: links followed to the end of their chain, devices and pipes
// written in place, an existing file's mode kept, failures reported.
#include "io.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "error.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Writer : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(testing::TempDir()) / ("writer-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(Writer, LinksAreFollowedToTheEndOfTheirChain) {
    // a -> b -> target: the target is written, both links stay links.
    fs::create_symlink("b", dir_ / "a");
    fs::create_symlink("target", dir_ / "b");
    spline::write_file((dir_ / "a").string(), "one\n");
    EXPECT_TRUE(fs::is_symlink(dir_ / "a"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "b"));
    EXPECT_EQ(slurp(dir_ / "target"), "one\n");
    // An existing target is replaced through the link; its mode stays.
    fs::permissions(dir_ / "target", fs::perms(0640));
    spline::write_file((dir_ / "a").string(), "two\n");
    EXPECT_EQ(slurp(dir_ / "target"), "two\n");
    EXPECT_EQ(fs::status(dir_ / "target").permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_TRUE(fs::is_symlink(dir_ / "a"));
}

TEST_F(Writer, PipesAreWrittenInPlaceAndFailuresReported) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = slurp(fifo); });
    spline::write_file(fifo.string(), "through the pipe\n");
    reader.join();
    EXPECT_EQ(got, "through the pipe\n");
    EXPECT_TRUE(fs::is_fifo(fifo));

    EXPECT_THROW(spline::write_file(dir_.string(), "x"), spline::Error);  // a directory
    EXPECT_THROW(spline::write_file((dir_ / "none" / "f").string(), "x"), spline::Error);
    if (fs::exists("/dev/full")) {
        try {
            spline::write_file("/dev/full", "x");
            ADD_FAILURE() << "a full device accepted the text";
        } catch (const spline::Error& e) {
            EXPECT_NE(std::string(e.what()).find("/dev/full: cannot write"), std::string::npos);
        }
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}

}  // namespace
