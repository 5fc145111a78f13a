// The write recorder as callers see it: the dive-computer code starts a recording on a
// peripheral, samples readiness and reads the summary, and knows nothing of the back end.
#pragma once

#include "bluetooth/common/write_diagnostics.hpp"

namespace lunwick::api {
namespace write_diagnostics = common::write_diagnostics;
}  // namespace lunwick::api
