// The dive-computer state and the cancel request.
// The running operation sees the flag at its next check; the next operation clears it.
#include "computers/computers.hpp"

namespace computers {

support::Result<OperationGuard> enter(Computers& computers) {
    bool idle = false;
    if (!computers.running->compare_exchange_strong(idle, true, std::memory_order_seq_cst))
        return support::fail(already_running);
    OperationGuard guard(computers.running);
    computers.cancel->store(false, std::memory_order_seq_cst);
    return guard;
}

void request_cancel(Computers& computers) { computers.cancel->store(true, std::memory_order_seq_cst); }

support::Result<std::optional<SelectedComputer>> look_up(Computers& computers, const std::string& id) {
    auto selection = computers.selected.lock(list_busy);
    if (!selection) return std::unexpected(selection.error());
    auto found = (*selection)->find(id);
    if (found == (*selection)->end()) return std::optional<SelectedComputer>();
    return std::optional<SelectedComputer>(found->second);
}

}  // namespace computers
