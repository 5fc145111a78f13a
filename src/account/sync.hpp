// The request kinds of the site sync round: manifest, downloads, uploads and commit.
// Each runs once the dispatcher's common steps have passed (account/frame.hpp).
#pragma once

#include "account/frame.hpp"

namespace account::kinds {

[[nodiscard]] Answer manifest(Frame& frame);  // 53 manifest
[[nodiscard]] Answer download(Frame& frame);  // 54 download
[[nodiscard]] Answer downloads(Frame& frame);  // 55 downloads
[[nodiscard]] Answer upload(Frame& frame);  // 56 upload
[[nodiscard]] Answer uploads(Frame& frame);  // 57 uploads
[[nodiscard]] Answer commit(Frame& frame);  // 58 commit

}  // namespace account::kinds
