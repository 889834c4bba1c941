#pragma once

namespace platform {

// Lowers the calling thread's processor priority by 10 steps of nice and its disk priority to the
// lowest best-effort level: work beside the event loop takes longer on a busy machine, a request must not.
void YieldToTheEventLoop();

}  // namespace platform
