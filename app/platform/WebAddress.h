#ifndef RILO_APP_WEBADDRESS_H
#define RILO_APP_WEBADDRESS_H

// Addresses from a camera reach the desktop (its browser, a bookmark) only
// when they are web addresses; the page holds its links to the same rule.

#include <string>

namespace platform {

// "http://" or "https://" (either case) with a host, all in printable ASCII
// without spaces.
bool IsWebAddress(const std::string& address);

} // namespace platform

#endif
