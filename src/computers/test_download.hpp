// `test_computer_download`: the bounded test of the whole download road for one Teric,
// answered as its report and saved beside the other diagnostics; the library is not touched.
#pragma once

#include <string>

#include "computers/computers.hpp"
#include "computers/diagnostics.hpp"
#include "support/error.hpp"
#include "support/reply.hpp"

namespace app { class App; }

namespace computers {

// Fails only before the run: another operation, the computer list, an unknown id or
// another model. Everything later is the report's.
[[nodiscard]] support::Result<support::Reply> test_computer_download(app::App& app, Computers& computers,
                                                                     const std::string& id,
                                                                     diagnostics::WriteMode mode);

}  // namespace computers
