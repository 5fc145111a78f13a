// The icons the manifest lists: each file is in the repository and holds images of the
// sizes it is meant to, each decoding at the size it claims; the window gets the PNGs.
#include "window_icons.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "manifest.hpp"

namespace {

struct Image {
    int size;              // the width and height the file says it holds
    std::string_view data;  // PNG, or a bitmap inside an .ico
};

std::uint32_t little(std::string_view b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b.at(at + i));
    return v;
}
std::uint32_t big(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b.at(at + i));
    return v;
}

// The directory of an .ico: a count, then 16-byte entries (width, height: 0 means 256).
std::vector<Image> ico_images(std::string_view file) {
    std::vector<Image> images;
    for (std::uint32_t i = 0, count = little(file, 4, 2); i < count; ++i) {
        std::size_t entry = 6 + 16 * i;
        int width = little(file, entry, 1) ? static_cast<int>(little(file, entry, 1)) : 256;
        images.push_back({width, file.substr(little(file, entry + 12, 4), little(file, entry + 8, 4))});
    }
    return images;
}

// An .icns: "icns" and its length, then (type, length with header, data) entries.
std::vector<Image> icns_images(std::string_view file) {
    static const std::map<std::string, int> sizes = {{"icp4", 16}, {"icp5", 32}, {"icp6", 64}, {"ic07", 128},
                                                     {"ic08", 256}, {"ic09", 512}, {"ic10", 1024}};
    std::vector<Image> images;
    EXPECT_EQ(file.substr(0, 4), "icns");
    EXPECT_EQ(big(file, 4), file.size());
    for (std::size_t at = 8; at + 8 <= file.size(); at += big(file, at + 4)) {
        auto type = sizes.find(std::string(file.substr(at, 4)));
        EXPECT_NE(type, sizes.end()) << "entry type " << file.substr(at, 4);
        if (type == sizes.end() || big(file, at + 4) < 8) break;
        images.push_back({type->second, file.substr(at + 8, big(file, at + 4) - 8)});
    }
    return images;
}

// The width and height an encoded image decodes to.
std::optional<std::pair<int, int>> decoded(std::string_view data) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(data.data()), data.size(), nullptr) &&
              gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<std::pair<int, int>> size;
    if (pixbuf) size = {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
    g_object_unref(loader);
    return size;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(WindowIconsTest, EveryListedIconHoldsItsSizesAndDecodes) {
    const std::map<std::string, std::vector<int>> expected = {
        {"icons/32x32.png", {32}},
        {"icons/128x128.png", {128}},
        {"icons/128x128@2x.png", {256}},
        {"icons/icon.icns", {32, 128, 256, 512}},
        {"icons/icon.ico", {16, 32, 48, 256}},
    };
    auto manifest = manifest::build();
    ASSERT_TRUE(manifest);
    ASSERT_EQ(manifest->icons.size(), expected.size());
    for (const auto& name : manifest->icons) {
        SCOPED_TRACE(name);
        auto sizes = expected.find(name);
        ASSERT_NE(sizes, expected.end()) << "listed but not expected here";
        std::string file = read_file(std::string(QUORVEL_SOURCE_DIR) + "/" + name);
        ASSERT_FALSE(file.empty()) << "missing";
        std::vector<Image> images;
        if (name.ends_with(".ico")) images = ico_images(file);
        else if (name.ends_with(".icns")) images = icns_images(file);
        else images = {{sizes->second.front(), file}};
        std::vector<int> held;
        for (const auto& image : images) {
            held.push_back(image.size);
            if (image.data.starts_with("\x89PNG")) {
                EXPECT_EQ(decoded(image.data), std::pair(image.size, image.size));
            } else {  // an .ico bitmap: its header's width, and twice the height (image and mask)
                EXPECT_EQ(little(image.data, 4, 4), static_cast<std::uint32_t>(image.size));
                EXPECT_EQ(little(image.data, 8, 4), static_cast<std::uint32_t>(2 * image.size));
            }
        }
        std::sort(held.begin(), held.end());
        EXPECT_EQ(held, sizes->second);
        EXPECT_TRUE(decoded(file)) << "the whole file does not decode";
    }
}

// The window's icons come from the copies built into the program, the PNGs only, in
// list order; the 32 × 32 one is the default icon's 4,096 bytes of RGBA.
TEST(WindowIconsTest, TheWindowGetsTheListedPngsFromTheProgram) {
    auto manifest = manifest::build();
    ASSERT_TRUE(manifest);
    auto icons = shell::window_icons(manifest->icons);
    ASSERT_TRUE(icons) << icons.error().message;
    std::vector<int> widths;
    for (const auto& icon : *icons) {
        EXPECT_EQ(gdk_pixbuf_get_width(icon.get()), gdk_pixbuf_get_height(icon.get()));
        widths.push_back(gdk_pixbuf_get_width(icon.get()));
    }
    EXPECT_EQ(widths, (std::vector<int>{32, 128, 256}));
    GdkPixbuf* small = (*icons)[0].get();
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(small));
    EXPECT_EQ(gdk_pixbuf_get_n_channels(small) * gdk_pixbuf_get_bits_per_sample(small) / 8 * 32 * 32, 4096);
}

TEST(WindowIconsTest, AnIconNotBuiltInIsNamed) {
    auto icons = shell::window_icons({"icons/32x32.png", "icons/64x64.png"});
    ASSERT_FALSE(icons);
    EXPECT_NE(icons.error().message.find("icons/64x64.png"), std::string::npos) << icons.error().message;
}

}  // namespace
