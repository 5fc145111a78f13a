// Volumes on Linux: the file system mounted exactly at a folder, read from the process's
// mount table, with its UUID and label from /dev/disk/by-uuid and by-label, or from the
// file system itself through libblkid when udev made no links. No program is started.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "volumes.hpp"

namespace volumes::mounts {

// One line of /proc/self/mountinfo, with the escapes of its names undone.
struct Mount {
    unsigned major = 0, minor = 0;  // the file system's device as the kernel numbers it
    std::string mount_point;
    std::string type;
    std::string source;  // "/dev/sda1", "tmpfs", "overlay", …
};

// The lines that read as mounts; others are skipped.
[[nodiscard]] std::vector<Mount> parse_mountinfo(std::string_view text);

// The UUID and label a file system carries, none of either when it has none.
struct Identity {
    std::optional<std::string> uuid, label;
};
using Identify = std::function<Identity(const Mount&)>;

// The volume mounted at `root` in the table (the last mount there, which hides those
// below it): its label, else the mount point's last component, else the source's last
// component, as the name. Unknown when nothing is mounted exactly there or it has no UUID.
[[nodiscard]] std::optional<Description> describe(std::string_view mountinfo, const std::string& root,
                                                  const Identify& identify);

// The identity of a mount's block device: the links of `disk_dir` ("/dev/disk") first,
// then the superblock when the device can be read.
[[nodiscard]] Identity identify_device(const Mount& mount, const std::string& disk_dir = "/dev/disk");

// The real lookup: the mount table read afresh at every call.
class MountTable final : public Provider {
public:
    std::optional<Description> describe(const std::string& root) const override;
};

}  // namespace volumes::mounts
