/*
 * Turns a folder into a named volume. `MountTable::describe` reads the process's mount table whole
 * and passes the text to the free `describe`, which parses it, picks the mount at that folder and
 * asks a callback for its identity. In the real lookup the callback is `identify_device`, which
 * matches device numbers against the links in the disk directory and turns to libblkid only when
 * no UUID link matched. Nothing is kept between calls, and parsing and choosing touch no file
 * themselves, so they work on any text with any callback.
 */
#include "mounts.hpp"

#include <blkid/blkid.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace volumes::mounts {
namespace {

// The kernel writes space, tab, newline and backslash in names as three octal digits.
std::string unescape_octal(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto octal = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '7'; };
        // All three digits must be there, else the backslash is copied as it stands. "\040" gives
        // 0 * 64 + 4 * 8 + 0 = 32, a space.
        if (text[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// udev writes unsafe bytes of a label or UUID link name as "\xHH".
std::string unescape_hex(std::string_view text) {
    std::string out;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "\x20" gives 2 * 16 + 0 = 32, a space; a cut-off or malformed escape is copied
        // unchanged.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) >= 0 &&
            hex(text[i + 3]) >= 0) {
            out += static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3]));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The views point into `line`, so they hold only while its text lives. A run of spaces separates
// once and gives no empty field.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        auto start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos) break;
        auto end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        fields.push_back(line.substr(start, end - start));
        at = end;
    }
    return fields;
}

// "/media/dive/" gives "dive" and "tmpfs" gives itself, but "/" gives an empty string, which
// `describe` relies on to fall back to the source.
std::string last_component(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The device a mount's identity belongs to: its source's when that is a block device (a
// btrfs mount reports an anonymous number of its own), else the number the table gives.
dev_t device_of(const Mount& mount) {
    // `st_rdev` is the number of the device the node stands for; `st_dev` would be that of the
    // file system holding the node.
    struct stat info {};
    if (mount.source.starts_with("/dev/") && ::stat(mount.source.c_str(), &info) == 0 && S_ISBLK(info.st_mode))
        return info.st_rdev;
    return makedev(mount.major, mount.minor);
}

// The name of the link in `dir` that leads to the block device `device`.
std::optional<std::string> link_to(const std::string& dir, dev_t device) {
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
    if (!listing) return std::nullopt;
    while (auto* entry = ::readdir(listing.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        // `stat` follows the link to the device node, so a dangling link fails here and is passed
        // over.
        if (::stat((dir + "/" + name).c_str(), &info) == 0 && S_ISBLK(info.st_mode) && info.st_rdev == device)
            return unescape_hex(name);
    }
    return std::nullopt;
}

// Reads the superblock itself: needs read access to the device, which a diver's own
// removable disks usually grant and system disks do not.
Identity probe_superblock(const std::string& device) {
    Identity identity;
    blkid_probe probe = blkid_new_probe_from_filename(device.c_str());
    if (!probe) return identity;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
    // Only 0 means one clear result; nothing found, an ambivalent result and an error all leave
    // the identity empty.
    if (blkid_do_safeprobe(probe) == 0) {
        // The values belong to the probe, so they are copied into the identity before the probe is
        // freed.
        const char* value = nullptr;
        if (blkid_probe_lookup_value(probe, "UUID", &value, nullptr) == 0 && value) identity.uuid = value;
        if (blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0 && value) identity.label = value;
    }
    blkid_free_probe(probe);
    return identity;
}

}  // namespace

std::vector<Mount> parse_mountinfo(std::string_view text) {
    std::vector<Mount> mounts;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        auto fields = fields_of(text.substr(at, end - at));
        // Moves on before any `continue`, or a skipped line would be read again forever.
        at = end + 1;
        // id, parent, major:minor, root, mount point, options, optional fields…, "-", type, source, …
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") ++separator;
        // The optional fields vary in number, so type and source are found from the "-". In "36 35
        // 8:1 / /media/dive rw shared:1 - ext4 /dev/sda1 rw" it is field 7, the type 8 and the
        // source 9. Without a "-" the search ends at the field count and the line is skipped.
        if (fields.size() < 6 || separator + 2 >= fields.size()) continue;
        auto colon = fields[2].find(':');
        if (colon == std::string_view::npos) continue;
        Mount mount;
        // `stoul` throws on text that is no number or is out of range; that costs this line, not
        // the table.
        try {
            mount.major = static_cast<unsigned>(std::stoul(std::string(fields[2].substr(0, colon))));
            mount.minor = static_cast<unsigned>(std::stoul(std::string(fields[2].substr(colon + 1))));
        } catch (...) {
            continue;
        }
        // Names are unescaped only after the split, since a decoded space would have cut the field
        // in two.
        mount.mount_point = unescape_octal(fields[4]);
        mount.type = unescape_octal(fields[separator + 1]);
        mount.source = unescape_octal(fields[separator + 2]);
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

std::optional<Description> describe(std::string_view mountinfo, const std::string& root, const Identify& identify) {
    // Whole strings are compared, and the search runs to the end so that a later match replaces an
    // earlier one.
    std::optional<Mount> found;
    for (auto& mount : parse_mountinfo(mountinfo))
        if (mount.mount_point == root) found = std::move(mount);
    if (!found) return std::nullopt;
    auto identity = identify(*found);
    if (!identity.uuid || identity.uuid->empty()) return std::nullopt;
    // An empty label counts as none. With no label, "/" mounted from "/dev/sda1" is named "sda1".
    std::string name = identity.label.value_or("");
    if (name.empty()) name = last_component(found->mount_point);
    if (name.empty() || name == "/") name = last_component(found->source);
    return Description{std::move(name), std::move(identity.uuid)};
}

Identity identify_device(const Mount& mount, const std::string& disk_dir) {
    dev_t device = device_of(mount);
    // Anonymous devices (major 0: tmpfs, overlay, network file systems) have no identity.
    if (major(device) == 0) return {};
    Identity identity{link_to(disk_dir + "/by-uuid", device), link_to(disk_dir + "/by-label", device)};
    // The probe's answer replaces the whole identity, including a label that a link gave.
    if (!identity.uuid && mount.source.starts_with("/dev/")) return probe_superblock(mount.source);
    return identity;
}

std::optional<Description> MountTable::describe(const std::string& root) const {
    std::ifstream file("/proc/self/mountinfo");
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    // The lambda lets `identify_device` use its default directory, as the callback takes only the
    // mount.
    return mounts::describe(text.str(), root, [](const Mount& mount) { return identify_device(mount); });
}

}  // namespace volumes::mounts
