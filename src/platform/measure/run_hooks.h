// Frame log and scripted keys for measuring the real program (see run_hooks.cpp).
#pragma once

#include "platform/backend.h"

namespace plat {
namespace detail {

// Around presenting a frame: whether the frame about to be presented (or an earlier one)
// had a lit pixel, looked at only while a frame log is being written.
bool BeforeFlip(Backend& b);
// Logs the presented frame and applies the scripted keys due after it.
void AfterFlip(bool lit);
// Closes the log and forgets the script, so that the environment is read again at the next
// presented frame (frames count from 0 again).
void ResetRunHooks();

}  // namespace detail
}  // namespace plat
