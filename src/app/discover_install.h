#pragma once

namespace zelvora::app {

// The discover tab and the moments feed it opens; the friend remarks the
// moment cards keep are forgotten when a session ends.
void installDiscoverTab();

}  // namespace zelvora::app
