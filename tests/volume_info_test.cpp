// The volume lookup on Linux: which mount of the table is the volume at a root, its name and
// its UUID, from mountinfo texts as the kernel writes them; and the table a test names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/volumes/mounts.hpp"
#include "platform/volumes/test_table.hpp"
#include "temp_dir.hpp"

namespace {

using volumes::mounts::Identity;
using volumes::mounts::Mount;

// A root file system, a labelled card, an unlabelled card whose mount point holds a space,
// a tmpfs, and a second mount stacked over the first card.
constexpr const char* table =
    "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
    "40 22 8:17 / /media/diver/CARD rw,nosuid shared:30 - vfat /dev/sdb1 rw,fmask=0022\n"
    "41 22 8:33 / /media/diver/My\\040Disk rw,nosuid shared:31 master:2 - exfat /dev/sdc1 rw\n"
    "42 22 0:45 / /run/user/1000 rw,nosuid shared:32 - tmpfs tmpfs rw,size=3260k\n"
    "43 22 8:49 / /mnt/stack rw - ext4 /dev/sdd1 rw\n"
    "44 43 8:65 / /mnt/stack rw - ext4 /dev/sde1 rw\n"
    "not a mount line\n";

// Identities by the kernel's device numbers, as udev's links would give them.
Identity identify(const Mount& mount) {
    auto device = std::to_string(mount.major) + ":" + std::to_string(mount.minor);
    if (device == "259:2") return {"6f1c-root", std::nullopt};
    if (device == "8:17") return {"0A1B-2C3D", "CARD LABEL"};
    if (device == "8:33") return {"1111-2222", std::nullopt};
    if (device == "8:49") return {"lower", "Lower"};
    if (device == "8:65") return {"upper", "Upper"};
    return {};
}

TEST(VolumeInfo, TheMountAtTheRootNamesTheVolume) {
    struct Case {
        const char* root;
        const char* name;  // nullptr: an unknown volume
        const char* uuid;
    };
    const Case cases[] = {
        {"/media/diver/CARD", "CARD LABEL", "0A1B-2C3D"},       // the label
        {"/media/diver/My Disk", "My Disk", "1111-2222"},       // no label: the mount point's last component
        {"/", "nvme0n1p2", "6f1c-root"},                        // no label, no component: the device
        {"/mnt/stack", "Upper", "upper"},                       // the last mount hides the one below
        {"/run/user/1000", nullptr, nullptr},                   // no UUID
        {"/media/diver", nullptr, nullptr},                     // no mount exactly there
        {"/media/diver/CARD/DCIM", nullptr, nullptr},           // inside a volume is not its root
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        auto volume = volumes::mounts::describe(table, c.root, identify);
        if (!c.name) {
            EXPECT_FALSE(volume);
            continue;
        }
        ASSERT_TRUE(volume);
        EXPECT_EQ(volume->name, c.name);
        EXPECT_EQ(volume->uuid, c.uuid);
    }
}

TEST(VolumeInfo, MountinfoLinesReadWithTheirEscapesUndone) {
    auto mounts = volumes::mounts::parse_mountinfo(table);
    ASSERT_EQ(mounts.size(), 6u);  // the line that is no mount is skipped
    EXPECT_EQ(mounts[2].mount_point, "/media/diver/My Disk");
    EXPECT_EQ(mounts[2].type, "exfat");  // after the optional fields
    EXPECT_EQ(mounts[2].source, "/dev/sdc1");
    EXPECT_EQ(mounts[3].major, 0u);
    EXPECT_EQ(mounts[3].minor, 45u);
    EXPECT_TRUE(volumes::mounts::parse_mountinfo("").empty());
}

TEST(VolumeInfo, AnEmptyUuidIsAnUnknownVolume) {
    auto blank = [](const Mount&) { return Identity{"", "Card"}; };
    EXPECT_FALSE(volumes::mounts::describe(table, "/media/diver/CARD", blank));
}

TEST(VolumeInfo, AnonymousDevicesHaveNoIdentity) {
    Mount tmpfs{0, 45, "/run/user/1000", "tmpfs", "tmpfs"};
    auto identity = volumes::mounts::identify_device(tmpfs, "/nonexistent");
    EXPECT_FALSE(identity.uuid);
    EXPECT_FALSE(identity.label);
}

TEST(VolumeInfo, ATestTableAnswersInPlaceOfTheMountTable) {
    fixtures::TempDir dir;
    auto file = dir.file("volumes.json");
    std::ofstream(file) << R"({"/":{"name":"TestDisk","uuid":"u-1"},"/mnt/old":{"name":"Old","uuid":null},"/x":3})";
    volumes::test_table::TestTable volumes(file);
    auto root = volumes.describe("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "TestDisk");
    EXPECT_EQ(root->uuid, "u-1");
    auto old = volumes.describe("/mnt/old");
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->uuid);
    EXPECT_FALSE(volumes.describe("/x"));
    EXPECT_FALSE(volumes.describe("/media"));
    // Read at every lookup: a check can unplug a disk while the program runs.
    std::ofstream(file) << "{}";
    EXPECT_FALSE(volumes.describe("/"));
    EXPECT_FALSE(volumes::test_table::TestTable(dir.file("missing.json")).describe("/"));
}

}  // namespace
