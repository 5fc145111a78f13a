/*
 * Counts holds through the deleter of a null shared_ptr, which runs release_large at zero.
 */
#include "answer_memory.hpp"

#include "support/large_text.hpp"

namespace shell {

AnswerMemory::Hold AnswerMemory::hold() {
    holds_.fetch_add(1);
    return Hold(nullptr, [self = shared_from_this()](void*) {
        if (self->holds_.fetch_sub(1) == 1) support::release_large();
    });
}

}  // namespace shell
