#pragma once

namespace larkspan {

// What became of an entry chosen in a window (PastePipeline::select).
enum class SelectOutcome {
    // Nothing of it could be put on the clipboard (a picture whose file is gone): nothing to
    // confirm.
    failed,
    // Put on the clipboard or queued on the paste stack, and no paste follows: the window shows
    // its own confirmation.
    copied,
    // The paste road took it over: the window closes for the paste, the user is being asked (or
    // stopped it), or a picture is being masked. The window confirms nothing.
    pasted,
};

} // namespace larkspan
