// What the dispatcher hands the code of one request kind, once the common steps have run:
// the account with a live session, the library unlocked, the request, and what the
// steps read from the library (the active account logbook, the publishing binding).
#pragma once

#include <optional>
#include <string>

#include "account/account.hpp"
#include "account/request.hpp"
#include "library/library.hpp"
#include "logbooks/logbooks.hpp"
#include "sync_storage.hpp"

namespace account {

inline constexpr const char* not_built = "This part of Quorvel is not built yet.";

using Answer = AccountResult<support::Reply>;

struct Frame {
    Account& account;
    // Unlocked: a kind locks it only while it reads or writes, never across a cloud call
    // unless its own rules say so.
    ManagedLibrary& library;
    // The kind's request; for the request nested in accountInventory, the nested one. A kind
    // may take its large fields out of it (Request::take).
    Request& request;
    // The active account logbook, for the kinds the frame reads it for (8 to 58 and the
    // nested inventory request).
    std::optional<logbooks::LocalLogbook> account_logbook;
    // The library's publishing binding, for the site-bound kinds: always there for them
    // except under accountInventory, whose target is the account logbook.
    std::optional<sync_storage::Binding> binding;
    // The accountInventory request while its nested request is served: its userId,
    // logbookId and activation have passed the account-logbook check.
    const Request* account_inventory = nullptr;

    // The bound site of a site-bound kind.
    [[nodiscard]] const std::string& site_id() const { return binding->site_id; }
};

}  // namespace account
