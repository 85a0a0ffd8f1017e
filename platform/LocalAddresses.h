#pragma once
// The machine's own IPv4 addresses, as the discovery binds its sockets to them.

#include "platform/Strings.h"

// The dotted text of every IPv4 address of every network interface that is not a loopback
// interface, in the order the system lists them; IPv6 addresses are left out. Empty when there is
// none or the list cannot be read. Any thread.
TStringList LocalIPv4Addresses();
