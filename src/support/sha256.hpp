// SHA-256 as 64 lower-case hexadecimal digits, for names the program derives from outside
// identifiers (a stored key must not be the identifier itself), and a running digest for
// data that arrives in pieces.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace support {

[[nodiscard]] std::string sha256_hex(std::string_view bytes);

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::string_view bytes);
    // The digest of everything so far; the running state is kept.
    [[nodiscard]] std::string hex() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace support
