// The dive-computer state and the cancel request.
// The running operation sees the flag at its next check; the next operation clears it.
#include "computers/computers.hpp"

namespace computers {

void request_cancel(Computers& computers) { computers.cancel->store(true, std::memory_order_seq_cst); }

}  // namespace computers
