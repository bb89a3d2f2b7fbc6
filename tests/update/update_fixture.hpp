#pragma once
// A private temporary directory per test, used as TMPDIR, and requests for the update
// commands against a FakeApp with a registered download slot, with their data encoded.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "src/main/download_slot.hpp"
#include "src/main/update.hpp"
#include "tests/support/fake_app.hpp"

namespace ovela::shell::test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Standard base64 with padding, written independently of the decoder under test.
inline std::string encode_base64(const std::string& bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    unsigned acc = 0;
    int bits = 0;
    for (unsigned char b : bytes) {
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            text += alphabet[(acc >> bits) & 63];
        }
    }
    if (bits > 0) text += alphabet[(acc << (6 - bits)) & 63];
    while (text.size() % 4 != 0) text += '=';
    return text;
}

inline void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class UpdateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ovela-update-test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        tmp = root / "tmp";
        fs::create_directories(tmp);
        if (const char* old = ::getenv("TMPDIR")) old_tmpdir = old;
        ::setenv("TMPDIR", tmp.c_str(), 1);
        app.state().add_if_absent<DownloadSlot>();
    }
    void TearDown() override {
        if (old_tmpdir)
            ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fw::Request request(std::string name, fw::Json args = fw::Json::object()) {
        fw::Request r;
        r.name = std::move(name);
        r.payload = std::move(args);
        r.app = &app;
        return r;
    }
    fw::CommandResult begin(const std::string& filename, fw::Json total = nullptr) {
        fw::Json args{{"filename", filename}};
        if (!total.is_null()) args["total"] = total;
        return ovela_update_begin(request("ovela_update_begin", args));
    }
    fw::CommandResult chunk(const std::string& data) {
        return ovela_update_chunk(request("ovela_update_chunk", {{"data", data}}));
    }
    fw::CommandResult install() { return ovela_update_install(request("ovela_update_install")); }

    DownloadSlot& slot() { return *app.state().get<DownloadSlot>(); }
    fs::path folder() const { return tmp / "ovela-update"; }

    fs::path root, tmp;
    std::optional<std::string> old_tmpdir;
    testing::FakeApp app;
};

}  // namespace ovela::shell::test
