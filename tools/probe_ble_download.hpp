// quorvel-probe ble … download ID: the simulated computer's download through the real
// protocol library over the Bluetooth library's public handles, on whatever platform
// they run (the radio, or BlueZ on the system bus). Prints what `dc download` prints but
// the computer's requests, which only the computer's side knows.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bluetooth/api/central.hpp"

namespace probe_ble_download {

// The peripheral is connected. The model is the one its advertised name stands for unless
// given. Returns the exit status.
int run(lunwick::api::Central& central, const std::shared_ptr<lunwick::api::Peripheral>& peripheral,
        const std::string& local_name, std::optional<unsigned> model, bool without_response);

}  // namespace probe_ble_download
