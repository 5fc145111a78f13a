// The native open, save and folder dialogs as the commands see them, and opening a
// link or folder with the default application. Every call blocks its caller until the
// user answers: call only from the pools, and never while holding a registered lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dialogs {

struct Filter {
    std::string name;                     // "Quorvel backup"
    std::vector<std::string> extensions;  // without the dot: "quorvel-backup"
};

struct Request {
    std::string title;
    std::vector<Filter> filters;
    std::string suggested_name;  // save dialogs only
    bool multiple = false;       // open dialogs only
};

class Provider {
public:
    virtual ~Provider() = default;
    // Empty when the user cancelled.
    virtual std::vector<std::filesystem::path> open(const Request& request) = 0;
    virtual std::optional<std::filesystem::path> save(const Request& request) = 0;
    virtual std::optional<std::filesystem::path> folder(const Request& request) = 0;
};

// A dialog item as a local path: a path as it is, a "file:" URL with no host or
// "localhost" as the path it names (percent-decoded); anything else, such as a network
// location the dialog offers without a local path, is none.
[[nodiscard]] std::optional<std::filesystem::path> local_path(const std::filesystem::path& item);

// A host without dialogs (the probe, unit tests): every dialog is cancelled.
class Unavailable final : public Provider {
public:
    std::vector<std::filesystem::path> open(const Request&) override { return {}; }
    std::optional<std::filesystem::path> save(const Request&) override { return std::nullopt; }
    std::optional<std::filesystem::path> folder(const Request&) override { return std::nullopt; }
};

}  // namespace dialogs
