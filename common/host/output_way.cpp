/*
 * Decides by the first fact that matches, so the order of the tests matters.
 */
#include "output_way.h"

namespace pix::host {

OutputChoice ChooseOutputWay(const OutputFacts& facts) {
    if (!facts.exists) return {OutputWay::Replace};
    if (!facts.writable) return {OutputWay::Refuse, facts.notWritable};
    // Comes before the link test, so an input with two names is refused, not emptied.
    if (facts.isInput) return {OutputWay::Refuse, kExists};
    if (!facts.regular || facts.links > 1) return {OutputWay::InPlace};
    return {OutputWay::Replace};
}

bool FallsBackInPlace(Status refusal) {
    return refusal == kAccessDenied || refusal == kNotPermitted || refusal == kBusy || refusal == kReadOnlyFileSystem ||
           refusal == kNotSupported;
}

}  // namespace pix::host
