#include "platform/WebAddress.h"

#include <strings.h>

namespace platform {

bool IsWebAddress(const std::string& address)
{
    for (unsigned char c : address)
        if (c < 0x21 || c > 0x7E)
            return false;
    size_t rest;
    if (strncasecmp(address.c_str(), "http://", 7) == 0)
        rest = 7;
    else if (strncasecmp(address.c_str(), "https://", 8) == 0)
        rest = 8;
    else
        return false;
    // The host: the authority without its user part and its port.
    std::string authority = address.substr(rest, address.find_first_of("/?#", rest) - rest);
    size_t at = authority.rfind('@');
    std::string host = at == std::string::npos ? authority : authority.substr(at + 1);
    // The last non-digit must be a colon for a port to be cut, so "cam:8080" and "cam:" both
    // become "cam", while an all-digit host such as "8080" stays whole.
    size_t colon = host.find_last_not_of("0123456789");
    if (colon != std::string::npos && host[colon] == ':')
        host.resize(colon);
    return !host.empty();
}

} // namespace platform
